/*
 * Builds the home a gateway test runs in and clears up its processes afterwards. The constructor
 * writes a chosen port into the configuration, tests then steer the gateway through files in the
 * tool's state folder, and pids of processes started here gather in started_ until the destructor
 * kills those still alive. Whether a process lives is read from /proc, and the log helpers at the
 * end turn a runner's output into lists that can be compared.
 */
#include "gateway_world.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/process.h"

namespace testing_support {

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the port is not reserved and should be bound soon.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ADD_FAILURE() << "no free port";
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

bool port_open(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

GatewayWorld::GatewayWorld(bool deploy) : port(free_port()) {
    home.vars["VK_PROCESS_SCOPE"] = home.root().string();
    if (deploy) tool.deploy();
    home.write(".vostrelk/vostrelk.json", json{{"gateway", {{"port", port}}}}.dump(2));
}

GatewayWorld::~GatewayWorld() {
    std::vector<int> pids = started_;
    // The pid file can still be read here, because the members, and with them the home's folder,
    // are destroyed after this body.
    if (int g = gateway_pid()) pids.push_back(g);
    for (int p : pids)
        if (alive(p)) ::kill(p, SIGKILL);
}

void GatewayWorld::gateway_mode(const json& mode) const {
    std::ofstream(tool.state_dir() / "gateway.json") << mode.dump();
}

int GatewayWorld::gateway_pid() const {
    std::ifstream in(tool.state_dir() / "gateway.pid");
    int pid = 0;
    in >> pid;
    // A missing file or text that does not start with a number leaves 0, which the destructor
    // takes as no gateway.
    return pid;
}

namespace {
// A /proc file of a process that may end while it is read: the read then fails (ESRCH), which an
// istreambuf_iterator would throw out of the test process; here it is the text read so far.
std::string read_proc_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}
}  // namespace

int GatewayWorld::start_process(const std::vector<std::string>& argv) {
    vk::proc::Spec s;
    s.argv = argv;
    s.env = home.env();
    auto r = vk::proc::spawn_detached(s);
    if (!r) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << r.error();
        return 0;
    }
    // Recorded before the wait below, so the destructor also ends a process whose environment
    // never shows the scope.
    started_.push_back(*r);
    // The process table shows the new program once exec has happened.
    for (int i = 0; i < 200; ++i) {
        // At most 200 tries 10 ms apart, about two seconds; after that the pid is returned all the
        // same.
        const std::string text = read_proc_file("/proc/" + std::to_string(*r) + "/environ");
        if (text.find("VK_PROCESS_SCOPE=") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return *r;
}

bool GatewayWorld::alive(int pid) {
    if (pid <= 0) return false;
    const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain some, so the last one counts.
    // In "42 (a) b) S 1" it is at index 8 and the state S at 10. A zombie (Z) has ended and merely
    // waits to be reaped, so it is not alive.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<std::string> log_keys(const IpcRun& r) {
    std::vector<std::string> out;
    for (const auto& e : r.events("deploy:log"))
        out.push_back(e.contains("i18n_key") ? e["i18n_key"].get<std::string>() : "=" + e["line"].get<std::string>());
    return out;
}

bool in_order(const std::vector<std::string>& have, const std::vector<std::string>& want) {
    std::size_t i = 0;
    // One pass is enough: with have {a, x, b} and want {a, b}, i goes 1, 1, 2. A key wanted twice
    // must occur twice, and an empty want holds at once.
    for (const auto& h : have)
        if (i < want.size() && h == want[i]) ++i;
    return i == want.size();
}

}  // namespace testing_support
