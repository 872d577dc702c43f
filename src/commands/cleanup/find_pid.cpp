#include "commands/cleanup/find_pid.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "commands/vostrelk_sdk/discovery.h"
#include "commands/vostrelk_sdk/gateway.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/services.h"

namespace commands::cleanup {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::cleanup"); }

namespace stdfs = std::filesystem;

// The text a listener gets that the socket listing does not name: on the target system the
// listing shows only the user's own sockets, so it is another user's program.
constexpr const char* kUnseenHolder = "其他用户的程序（进程不可见）";

stdfs::path resolved(const stdfs::path& p) {
    std::error_code ec;
    auto r = stdfs::weakly_canonical(p, ec);
    return ec ? p : r;
}

// Node.js runs the first argument after its options as the script: the gateway is the entry
// script there with "gateway" as its first argument. An option's value (the code of "-e")
// stands where a script would and so is no entry.
bool runs_gateway_command(const std::vector<std::string>& args, const std::vector<stdfs::path>& entries) {
    std::size_t i = 1;
    while (i < args.size() && !args[i].empty() && args[i][0] == '-') ++i;
    if (i + 1 >= args.size() || args[i + 1] != "gateway") return false;
    for (const auto& e : entries)
        if (stdfs::path(args[i]) == e || resolved(args[i]) == e) return true;
    return false;
}

// The deployed Node.js running the deployed entry script's gateway command. The deployed
// Node.js may be a link: the process table names what it resolves to.
bool is_deployed_gateway(const platform::ProcessInfo& p) {
    auto entry = vostrelk_sdk::discovery::find_vostrelk_entry();
    if (!entry || p.args.empty()) return false;
    const stdfs::path node = resolved(entry->node);
    if (resolved(p.exe ? stdfs::path(*p.exe) : stdfs::path(p.args[0])) != node) return false;
    return runs_gateway_command(p.args, {entry->script, resolved(entry->script)});
}

std::optional<std::uint32_t> reported_gateway_pid() {
    auto r = vostrelk_sdk::gateway::run_subcmd_with_args({"gateway", "status"});
    if (!r || !r->second) return std::nullopt;
    return parse_reported_gateway_pid(r->first);
}
}  // namespace

bool port_accepts(std::uint16_t port, std::chrono::milliseconds limit) {
    vk::unique_fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!sock) return false;
    const int fd = sock.get();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
            int soerr = 0;
            socklen_t len = sizeof soerr;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0;
        }
    }
    return ok;
}

std::optional<std::uint32_t> parse_reported_gateway_pid(std::string_view status_output) {
    static const std::regex pid_re(R"(\bpid[\s:=]+([0-9]{1,10})\b)", std::regex::icase);
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(status_output.begin(), status_output.end(), m, pid_re)) return std::nullopt;
    return vk::text::parse_decimal<std::uint32_t>(
        std::string_view(&*m[1].first, static_cast<std::size_t>(m[1].length())));
}

std::optional<std::uint32_t> parse_first_pid(std::string_view listing) {
    auto nl = listing.find('\n');
    std::string_view first = listing.substr(0, nl);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    first = vk::text::trim_unicode(first);
    return vk::text::parse_decimal<std::uint32_t>(first);
}

std::optional<std::uint32_t> find_pid_on_port(std::uint16_t port) {
    vk::proc::Spec s;
    s.argv = {platform::service_tools().lsof, "-ti", ":" + std::to_string(port), "-sTCP:LISTEN"};
    auto r = vk::proc::run(s);
    if (!r) {
        logger()->warn("[find-pid] lsof failed to execute: {}", r.error());
        return std::nullopt;
    }
    const std::string out = vk::text::utf8_lossy(r->out);
    const std::string err = vk::text::utf8_lossy(r->err);
    const std::string code = r->code ? std::to_string(*r->code) : "signal " + std::to_string(r->signal.value_or(0));
    logger()->info("[find-pid] lsof port={}, exit={}, stdout='{}', stderr='{}'", port, code,
                   vk::text::trim_unicode(out), vk::text::trim_unicode(err));
    return parse_first_pid(out);
}

bool is_tool_process(const platform::ProcessInfo& p) {
    if (is_deployed_gateway(p)) return true;
    const auto reported = reported_gateway_pid();
    logger()->info("[find-pid] pid={} is not the deployed gateway command; the tool reports its gateway as {}", p.pid,
                   reported ? std::to_string(*reported) : std::string("none"));
    return reported == p.pid;
}

std::string PortHolder::describe() const {
    if (!pid) return name.empty() ? kUnseenHolder : vk::text::utf8_lossy(name);
    const std::string id = "PID " + std::to_string(*pid);
    return name.empty() ? id : vk::text::utf8_lossy(name) + " (" + id + ")";
}

std::optional<PortHolder> find_port_holder(std::uint16_t port) {
    PortHolder h;
    auto pid = find_pid_on_port(port);
    if (!pid) {
        if (!port_accepts(port, std::chrono::milliseconds(2000))) return std::nullopt;
        // A listener that came up after the listing had looked (a gateway just starting) is
        // named by a second one; only a listener still unnamed then is another user's.
        pid = find_pid_on_port(port);
    }
    if (pid) {
        h.pid = *pid;
        if (auto proc = platform::find_process(*pid)) {
            h.name = proc->name;
            h.ours = is_tool_process(*proc);
        }
    }
    logger()->info("[find-pid] port={} holder={} ours={}", port, h.describe(), h.ours);
    return h;
}

}  // namespace commands::cleanup
