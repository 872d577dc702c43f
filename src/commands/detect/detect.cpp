/*
 * Answers the environment questions by running child processes, looking up deployed files and
 * trying to bind a loopback port. check_dependency() picks a probe by name and relies on
 * run_text(), which turns a failed child into an empty optional, so a failed probe becomes a
 * negative status instead of an error. The Node.js probe weighs the deployed copy and the one on
 * PATH separately, with major_version() deciding whether either is new enough.
 */
#include "commands/detect/detect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commands/vostrelk_sdk/discovery.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/os_version.h"

namespace commands::detect {

namespace {

namespace discovery = commands::vostrelk_sdk::discovery;

auto logger() { return vk::log::get("vostrelk_app_lib::commands::detect"); }

// The child's trimmed standard output when it exited with 0 in time.
std::optional<std::string> run_text(std::vector<std::string> argv, std::optional<std::string> path = std::nullopt) {
    vk::proc::Spec s;
    s.argv = std::move(argv);
    s.timeout = kChildTimeLimit;
    auto env = vk::proc::environment();
    if (path) vk::proc::env_set(env, "PATH", *path);
    s.env = std::move(env);
    auto r = vk::proc::run(s);
    // A child that could not start, ran out of time or exited with a failure gives the same empty
    // answer, so callers cannot tell these apart. Success without output gives an empty text
    // instead.
    if (!r || r->timed_out || !r->success()) return std::nullopt;
    return std::string(vk::text::trim_unicode(vk::text::utf8_lossy(r->out)));
}

// Tries a real bind and listen on 127.0.0.1. The socket closes when `sock` leaves scope, so the
// port is not held for the caller afterwards.
bool bindable(std::uint16_t port) {
    vk::unique_fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return false;
    const int fd = sock.get();
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
}

// The deployed copy is reported whenever it answers, even when too old; the one on PATH stands in
// only if it meets the minimum. With v20.1.0 deployed and v22.3.0 on PATH, the version is v20.1.0,
// meets_requirement is false and system_available is true.
DependencyStatus check_node() {
    std::optional<std::string> private_version;
    if (auto bin = discovery::find_deployed_node_dir()) {
        std::error_code ec;
        auto node = *bin / "node";
        if (std::filesystem::exists(node, ec)) private_version = run_text({node.string(), "-v"});
    }
    std::optional<std::string> system_text;
    if (auto node = discovery::find_node_on_path()) system_text = run_text({node->string(), "-v"});
    // A version text that cannot be read counts as major 0, which is below the minimum.
    const bool system_ok = system_text && major_version(*system_text).value_or(0) >= kMinNodeMajor;

    if (private_version)
        return {true, private_version, major_version(*private_version).value_or(0) >= kMinNodeMajor, system_ok};
    // meets_requirement stays false because it speaks for the deployed copy; a usable Node.js on
    // PATH shows in system_available.
    if (system_ok) return {true, system_text, false, true};
    return {false, std::nullopt, false, false};
}

}  // namespace

json DependencyStatus::to_json() const {
    json o;
    o["installed"] = installed;
    o["version"] = version ? json(*version) : json(nullptr);
    o["meets_requirement"] = meets_requirement;
    // The key is left out when unset, unlike version, which becomes null.
    if (system_available) o["system_available"] = *system_available;
    return o;
}

json PortAvailability::to_json() const { return json{{"available", available}, {"suggested_port", suggested_port}}; }

json PlatformInfo::to_json() const { return json{{"os", os}, {"arch", arch}, {"os_version", os_version}}; }

std::optional<std::uint32_t> major_version(const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    // Without a "." the whole rest is read. "v22.14.0" leaves "22" and gives 22, while "v22-rc.1"
    // leaves "22-rc" and gives nothing.
    s = s.substr(0, s.find('.'));
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value is at most 4294967295 before the next
        // multiplication and cannot wrap.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::string> git_version_number(const std::string& text) {
    std::string_view s = vk::text::trim(text);
    if (s.empty()) return std::nullopt;
    constexpr std::string_view prefix = "git version ";
    if (s.substr(0, prefix.size()) != prefix) return std::string(s);
    s.remove_prefix(prefix.size());
    s = s.substr(0, s.find_first_of(" \t"));
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

bool is_vostrelk_deployed() { return discovery::find_vostrelk_mjs().has_value(); }

PortAvailability check_port_available(std::uint16_t port) {
    if (bindable(port)) return {true, port};
    // Counts in 32 bits, so a high port ends the loop at 65535 instead of wrapping to 0. Port 8080
    // tries 8081 to 8180; port 65500 tries 65501 to 65535.
    for (std::uint32_t cand = port + 1u; cand <= 65535u && cand <= port + 100u; ++cand)
        if (bindable(static_cast<std::uint16_t>(cand))) return {false, static_cast<std::uint16_t>(cand)};
    // A suggestion equal to the requested port, with available false, means that no candidate was
    // free.
    return {false, port};
}

DependencyStatus check_dependency(const std::string& name) {
    if (name == "git") {
        auto t = run_text({"git", "--version"});
        if (!t) return {};
        // Any git that runs meets the requirement, even when no version can be read from its
        // output.
        return {true, git_version_number(*t), true, std::nullopt};
    }
    if (name == "vostrelk") {
        const std::string path = discovery::build_env_path();
        std::optional<std::string> t;
        if (auto e = discovery::find_vostrelk_entry()) {
            logger()->debug("[detect] 使用 node={} mjs={}", e->node.string(), e->script.string());
            t = run_text({e->node.string(), "--disable-warning=ExperimentalWarning", e->script.string(), "--version"},
                         path);
        } else {
            logger()->debug("[detect] node 或 vostrelk.mjs 未找到，回退到系统 PATH 的 vostrelk");
            t = run_text({"vostrelk", "--version"}, path);
        }
        if (!t) return {};
        return {true, *t, true, std::nullopt};
    }
    if (name == "node") return check_node();
    // An unknown name gets the same answer as a dependency that is not installed.
    return {};
}

PlatformInfo detect_platform() { return {"macos", "x64", platform::os_version()}; }

}  // namespace commands::detect
