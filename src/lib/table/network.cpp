// Commands of deploy sources and downloads.
#include "commands/network/network.h"

#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace net = commands::network;

// For results whose value is a record with to_json(), as in the file download, the hash check and
// the source choice. The other results in this table go through answer().
template <class T>
Answer record(const vk::result<T>& r) {
    if (!r) return err(json(r.error()));
    return ok(r->to_json());
}

constexpr Command kNetwork[] = {
    {"cancel_file_download", Kind::sync,
     [](const Call&) {
         // Takes no argument, so a caller cannot pick out a single download to cancel.
         net::cancel_file_downloads();
         return ok();
     }},
    {"reset_file_download_cancel", Kind::sync,
     [](const Call&) {
         net::reset_file_download_cancel();
         return ok();
     }},
    {"download_to_file", Kind::async,
     [](const Call& c) {
         auto url = c.arg<std::string>("url");
         std::string dest = c.arg<AbsolutePath>("destPath");
         // The hash is optional: without it an empty optional goes on, and the download has
         // nothing from the caller to compare with.
         auto sha = c.opt<std::string>("sha256");
         auto step = c.arg<std::uint32_t>("step");
         return record(net::download_to_file(c.app(), url, dest, sha, step));
     }},
    {"verify_local_file_hash", Kind::async,
     [](const Call& c) {
         // Plain text here, while the target of download_to_file is read as AbsolutePath.
         auto path = c.arg<std::string>("filePath");
         auto expected = c.arg<std::string>("expectedSha256");
         return record(net::verify_local_file_hash(path, expected));
     }},
    {"download_no_save", Kind::async,
     [](const Call& c) {
         auto url = c.arg<std::string>("url");
         auto step = c.arg<std::uint32_t>("step");
         // No limit is filled in when this is missing; download_no_save sees the empty optional.
         auto max = c.opt<std::uint64_t>("maxDurationSecs");
         return answer(net::download_no_save(c.app(), url, step, max));
     }},
    {"fetch_cdn_manifest", Kind::async,
     [](const Call& c) { return answer(net::fetch_cdn_manifest(c.arg<std::string>("url"))); }},
    {"select_best_deploy_source", Kind::async,
     [](const Call& c) {
         auto type = c.arg<std::string>("sourceType");
         auto raw = c.arg<json>("candidates");
         // read_candidates does not know which command it serves, so it is given the start of the
         // error text. Its complaints then read like those of other arguments: "invalid args
         // `candidates` for command `select_best_deploy_source`: " and the reason.
         auto candidates = net::read_candidates(raw, "invalid args `candidates` for command `" + c.command() + "`: ");
         // Converts an optional AbsolutePath to an optional text; an absent path stays absent and
         // does not become "".
         std::optional<std::string> npmrc = c.opt<AbsolutePath>("npmrcPath");
         (void)c.opt<std::uint64_t>("sampleBytes");  // accepted; the measured amount is fixed
         return record(net::select_best_deploy_source(c.app(), type, candidates, npmrc));
     }},
    {"test_network_speed", Kind::async,
     [](const Call& c) {
         auto url = c.arg<std::string>("url");
         // By its key this limit counts in milliseconds, whereas download_no_save takes seconds:
         // 5000 here matches 5 there.
         auto timeout = c.arg<std::uint64_t>("timeoutMs");
         (void)c.arg<std::uint64_t>("sampleBytes");  // required, but the measured amount is fixed
         // A missing list and an empty one are the same from here on: both reach the test as a
         // vector with no entries.
         auto fallbacks = c.opt<std::vector<std::string>>("fallbackUrls").value_or(std::vector<std::string>{});
         return ok(net::test_network_speed(c.app(), url, timeout, fallbacks).to_json());
     }},
    {"verify_api_key", Kind::async,
     [](const Call& c) {
         auto base = c.arg<std::string>("baseUrl");
         // Read with Keep::always, as the api keys of the bridge commands are.
         auto key = c.secret("apiKey", vk::secrets::Keep::always);
         auto model = c.arg<std::string>("modelId");
         return answer(net::verify_api_key(base, key, model));
     }},
};
}  // namespace

// The view covers the complete table, in the order written above.
std::span<const Command> network_commands() { return kNetwork; }

}  // namespace vk::ipc
