// The secrets the application knows at this moment, and the one masking step that runs
// wherever text leaves the process: the error text of every answer, every event, every log
// line and everything handed to analytics. A peer or the tool may echo a key or a token in
// any text; this step replaces it there without every caller having to know which secret
// might turn up. Thread-safe; nothing here logs (it runs inside the log sink).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vk::secrets {

inline constexpr std::string_view kMask = "***";
// A shorter text is no credential anyone issues, and masking it would blank out ordinary words.
inline constexpr std::size_t kMinLength = 4;

// True when a field or flag name names a credential: its last word is token, secret, password,
// credential or authorization, or it is an API, access, secret, AES... key ("apiKey", "botToken",
// "app_secret", "--bot-token", "OPENAI_API_KEY", "encodingAESKey"), but not "maxTokens",
// "token_name", "providerKey" or "--token-file".
bool is_secret_name(std::string_view name);
// The values of credential flags in a process argument list: "--token V", "--bot-token=V", "-t V",
// and the credentials inside an address any other flag carries ("--webhook-url http://h/?access_token=V").
std::vector<std::string> flag_values(const std::vector<std::string>& flags);
// Every string under a credential name anywhere inside `doc` (an array under such a name too),
// and the credentials of the addresses under other names.
void collect(const json& doc, std::vector<std::string>& out);

// `text` with every known secret replaced by "***" (in every form it can take: whole, JSON-escaped,
// percent-encoded, the secret part of an "id:secret" pair) and the credentials of every address in
// it masked (vk::mask_address_credentials).
std::string mask(std::string_view text);
// `text` masked and then cut to its start and end as vk::text::keep_ends cuts it: a cut inside a key
// would leave a part of it that no mask knows. Only a margin more than is kept is masked, so a
// tool's megabytes of output cost little more than the bytes that are kept.
std::string masked_ends(std::string_view text, std::size_t max_bytes);
// The same, or nothing when `text` holds nothing to mask (saves the copy on the log path).
std::optional<std::string> masked(std::string_view text);
// Every string of `value` masked; nothing when it held nothing to mask. For events and error answers.
std::optional<json> masked_json(const json& value);
// The same for a success answer, which may exist to hand a credential to the page (the gateway
// token, a stored key): a string that is a known secret whole or sits under a credential name
// goes as it is; an echo inside any other text ("error": "bad key sk-...") is masked.
std::optional<json> masked_answer(const json& value);

// The masks for the secrets a caller holds itself (a tool run's key, a peer's credential), for
// texts written before the registry would see them or in a form of their own.
// `text` with every occurrence of `secret` replaced by `mask`; a secret shorter than kMinLength
// changes nothing.
std::string mask_value(std::string_view text, std::string_view secret, std::string_view mask = kMask);
// The same for each of `secrets` in turn.
std::string mask_values(std::string_view text, const std::vector<std::string>& secrets, std::string_view mask = kMask);
// `text` with each of `secrets` masked and every address in it masked whole (vk::mask_addresses):
// the form of a tool's command line and output in the log.
std::string mask_for_log(std::string_view text, const std::vector<std::string>& secrets);
// The arguments as logs and texts show them: one that is one of `secrets`, whole or after
// "--flag=", becomes "***" by its place, however short (searching text for a key of a letter or
// two would blank those letters in every word).
std::vector<std::string> shown_args(const std::vector<std::string>& args, const std::vector<std::string>& secrets);
// The arguments joined by blanks as shown_args shows them, every occurrence of the secret as "***"
// ("__none__" stands in for a missing secret).
std::string shown_command(const std::vector<std::string>& args, const std::optional<std::string>& secret);
// How a key is named in a log line: "****wxyz" (its last four characters) for keys of 20
// characters or more, otherwise "****".
std::string key_hint(std::string_view key);

// How long a remembered secret is known. A passing one (a sign-in token) is among a bounded few
// and the oldest is forgotten; the credential of a channel or a provider is kept for the rest of
// the process, whatever else is remembered after it.
enum class Keep { recent, always };
// A secret known from now on: a credential argument of a call, the user token once it was read
// or stored.
void remember(std::string_view secret, Keep keep = Keep::recent);

// Secrets of one call or one tool run, known while the object lives.
class Scope {
public:
    Scope() = default;
    explicit Scope(const std::vector<std::string>& secrets);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    void add(std::string_view secret);

private:
    std::uint64_t id_ = 0;
};

// A file whose credentials are read again when it changes (vk::fs::file_version),
// so a key the tool itself wrote is known before the tool echoes it. `extract` gets the text
// and answers nothing when it cannot read it (the file keeps the secrets it held before).
void watch_file(std::function<std::optional<std::filesystem::path>()> where,
                std::function<std::optional<std::vector<std::string>>(const std::string& text)> extract);
// Extracts the strings under credential names of a JSON text; nothing when it is no JSON.
std::optional<std::vector<std::string>> from_json_text(const std::string& text);
// Secrets another module holds (the bridge signing key); asked on every masking, so keep it cheap.
void add_source(std::function<std::vector<std::string>()> source);

}  // namespace vk::secrets
