/*
 * Lists, adds, removes and configures chat channels through the SDK layer, and turns its status
 * output into JSON. One status probe feeds two answers: list_channels reduces the document to
 * rows, while get_channels_status passes it on whole. Names meet one of two checks: plain_channel
 * only refuses a leading "-" before a name goes to the SDK, and the stricter channel_name guards
 * names that become a config key or part of a shell command.
 */
#include "commands/channels_mgmt/channels_mgmt.h"

#include <fmt/format.h>
#include <locale.h>

#include <clocale>
#include <cwctype>
#include <type_traits>

#include "commands/shell_integration/shell_integration.h"
#include "commands/vostrelk_sdk/channels.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::channels_mgmt {

namespace sdk = commands::vostrelk_sdk;
namespace config = commands::vostrelk_sdk::config;

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::channels_mgmt"); }

// The tool would read a leading "-" as one of its own options.
vk::status plain_channel(const std::string& channel) {
    // The empty test comes first because front() on an empty string is undefined.
    if (!channel.empty() && channel.front() == '-') return vk::fail("invalid channel: " + channel);
    return {};
}

// Strict on type: a null pointer, a non-object, a missing key and a value such as 1 or "true" all
// count as false, so callers can pass the result of a failed lookup straight in.
template <typename J>
bool is_true(const J* o, const char* key) {
    if (!o || !o->is_object()) return false;
    auto it = o->find(key);
    return it != o->end() && it->is_boolean() && it->template get<bool>();
}

// Answers a pointer into `o`, not a copy, so it is valid only while `o` lives unchanged. A value
// that is not an object gives null instead of throwing, which lets channel_items probe documents
// of unexpected shape.
template <typename J>
const J* child(const J& o, const std::string& key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// Text before the first "{" is skipped, so lines the tool prints ahead of its document do not
// break the parse. J selects the parser: json keeps the key order, any other type goes through the
// bounded one.
template <typename J>
vk::result<J> json_in(const std::string& output) {
    const auto start = output.find('{');
    // Masking runs before the cut to 200, since a key cut in two might no longer be recognised as
    // one.
    if (start == std::string::npos)
        return vk::fail(fmt::format("No JSON object found in CLI output (len={}, first 200 chars={})", output.size(),
                                    vk::text::cut_utf8(vk::secrets::mask(output), 200)));
    const auto text = std::string_view(output).substr(start);
    if constexpr (std::is_same_v<J, json>) {
        // Answered to the page as the tool wrote it, keys in its order, however many channels.
        auto doc = vk::parse_ordered(text);
        if (!doc) return vk::fail("Failed to parse JSON: " + doc.error());
        return std::move(*doc);
    } else {
        auto doc = vk::parse_bounded<J>(text);
        if (!doc) return vk::fail("Failed to parse JSON: " + doc.error());
        return std::move(*doc);
    }
}

// Decodes one UTF-8 sequence at `i`; false for a broken one.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A byte that
    // matches no pattern, such as a stray 0x80, gives 0 and is refused below.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length is checked against the end of the text before any following byte is read.
    if (len == 0 || i + len > s.size()) return false;
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return true;
}

// Letters and digits in the Unicode sense. The classification comes from the built-in
// C.UTF-8 locale, whatever locale the process runs in; without it only ASCII counts.
bool alphanumeric(char32_t cp) {
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    // Created once, on the first non-ASCII character, and kept for the life of the process.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 && ::iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

}  // namespace

json ChannelItem::to_json() const {
    return json{{"account", account}, {"enabled", enabled}, {"id", id}, {"name", name}, {"status", status}};
}

vk::result<json> extract_json(const std::string& output) { return json_in<json>(output); }

// Tolerates partial documents: without a `channelMeta` array the list is empty, and missing
// `channels` or `channelAccounts` only leave the affected fields at their fallbacks.
std::vector<ChannelItem> channel_items(const sorted_json& status) {
    std::vector<ChannelItem> out;
    const sorted_json* meta = child(status, "channelMeta");
    if (!meta || !meta->is_array()) return out;
    const sorted_json* channels = child(status, "channels");
    const sorted_json* accounts = child(status, "channelAccounts");
    for (const auto& m : *meta) {
        const sorted_json* id = child(m, "id");
        // An entry without a non-empty string id is skipped, because the id is the key into the
        // other two sections.
        if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
        const std::string key = id->get<std::string>();
        const sorted_json* state = channels ? child(*channels, key) : nullptr;
        const bool configured = is_true(state, "configured");
        const bool running = is_true(state, "running");
        const bool connected = is_true(state, "connected");
        ChannelItem item;
        item.account = "default";
        // Only the first account in the list is shown; "default" stays when there is none or its
        // `accountId` is not a string.
        if (const sorted_json* list = accounts ? child(*accounts, key) : nullptr;
            list && list->is_array() && !list->empty()) {
            if (const sorted_json* a = child(list->front(), "accountId"); a && a->is_string())
                item.account = a->get<std::string>();
        }
        const sorted_json* label = child(m, "label");
        item.name = label && label->is_string() ? label->get<std::string>() : key;
        // The most advanced state wins: configured and running but not connected gives "running".
        item.status = connected ? "connected" : running ? "running" : configured ? "configured" : "unknown";
        // Follows `configured` alone, so a channel reported as running but not configured has
        // status "running" and enabled false.
        item.enabled = configured;
        item.id = key;
        out.push_back(std::move(item));
    }
    return out;
}

// The leading "-" is tested after trimming, so " -x" is refused as well. The loop steps by whole
// code points, which lets non-ASCII letters through.
vk::result<std::string> channel_name(const std::string& raw) {
    const std::string name(vk::text::trim_unicode(raw));
    if (name.empty() || name.front() == '-') return vk::fail("invalid channel name");
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        if (!next_code_point(name, i, cp)) return vk::fail("invalid channel name");
        if (!(alphanumeric(cp) || cp == '-' || cp == '_')) return vk::fail("invalid channel name");
    }
    return name;
}

vk::result<std::vector<ChannelItem>> list_channels() {
    logger()->info("[channels] list_channels called");
    auto out = sdk::channels::status_probe_json();
    if (!out) {
        logger()->warn("[channels] list_channels: status_probe_json 失败: {}", out.error());
        return vk::fail(out.error());
    }
    // Only the rows are answered, so the document needs no key order; the ordered type's linear
    // key lookups made a long status quadratic, in parsing it as well as in reading it.
    auto doc = json_in<sorted_json>(*out);
    // Bad output fails the whole call, whereas a readable document without channel entries answers
    // an empty list.
    if (!doc) return vk::fail(doc.error());
    return channel_items(*doc);
}

// Uses the order-preserving parser through extract_json, because the document itself is the
// answer.
vk::result<json> get_channels_status() {
    auto out = sdk::channels::status_probe_json();
    if (!out) return vk::fail(out.error());
    return extract_json(*out);
}

vk::result<std::string> add_channel(desktop::AppHandle& app, const std::string& channel,
                                    const std::vector<std::string>& flags) {
    logger()->info("[channels] add_channel: {}", channel);
    if (auto ok = plain_channel(channel); !ok) return vk::fail(ok.error());
    auto r = sdk::channels::add(app, channel, flags);
    if (!r) {
        // The tool may echo a credential flag back in its complaint.
        const auto masked = vk::secrets::mask_for_log(r.error(), sdk::channels::secret_values(flags));
        logger()->error("[channels] add_channel '{}' 失败: {}", channel, masked);
    }
    return r;
}

vk::result<bool> remove_channel(desktop::AppHandle& app, const std::string& channel) {
    logger()->info("[channels] remove_channel: {}", channel);
    if (auto ok = plain_channel(channel); !ok) return vk::fail(ok.error());
    auto r = sdk::channels::remove(app, channel);
    if (!r) {
        logger()->error("[channels] remove_channel '{}' 失败: {}", channel, r.error());
        return vk::fail(r.error());
    }
    return true;
}

vk::result<std::string> get_channel_logs(const std::string& channel, std::optional<std::uint32_t> lines) {
    if (auto ok = plain_channel(channel); !ok) return vk::fail(ok.error());
    auto out = sdk::channels::logs(channel, lines);
    if (!out) return out;
    // The tool prints as much log as it holds; the dialog gets its start and its latest lines.
    return vk::secrets::masked_ends(*out, kLogsAnswerBytes);
}

// Replaces the channel's whole entry and merges nothing, so keys missing from `value` are lost.
// Other channels keep theirs.
vk::status write_channel_config(const std::string& channel, const json& value) {
    logger()->info("[channels] write_channel_config: {}", channel);
    auto name = channel_name(channel);
    if (!name) return vk::fail(name.error());
    // A damaged file fails here and is left as it is, rather than replaced by one channel.
    return config::update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
        if (auto ok = config::require_object(doc); !ok) return vk::fail(ok.error());
        auto section = config::object_at(doc, "channels", "channels");
        // The dump and parse below convert the ordered `value` into the sorted type the config
        // document uses.
        if (!section) return vk::fail(section.error());
        (**section)[*name] = sorted_json::parse(value.dump());
        return true;
    });
}

// Needs channel_name rather than plain_channel, because the name is joined into the text of a
// command line.
vk::status launch_channel_login(const std::string& channel) {
    auto name = channel_name(channel);
    if (!name) return vk::fail(name.error());
    // The name rule leaves nothing the shell would interpret.
    return shell_integration::open_terminal_with_command("vostrelk channels login --channel " + *name);
}

}  // namespace commands::channels_mgmt
