/*
 * Answers questions about running processes, listening ports, CPU load and memory from the text
 * files under /proc, and can kill a process. Listing and single lookup share one reader, which
 * leaves out dead processes and, when VK_PROCESS_SCOPE is set, those whose environment does not
 * carry the same value. CPU load needs two samples taken some time apart, which the caller then
 * compares. Processes may vanish between two reads, so missing files are ordinary here.
 */
#include "platform/services.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/fsutil.h"
#include "core/handle.h"
#include "core/text.h"

namespace platform {

namespace stdfs = std::filesystem;

// The defaults are filled in once, on the first call. The reference is mutable, so a caller can
// put another path in place for later users.
ServiceTools& service_tools() {
    static ServiceTools t = [] {
        ServiceTools d;
#if defined(__APPLE__)
        d.lsof = "/usr/sbin/lsof";
#else
        d.lsof = "lsof";
#endif
        return d;
    }();
    return t;
}

stdfs::path launch_agents_dir(const stdfs::path& home) { return home / "Library" / "LaunchAgents"; }

namespace {

using Dir = vk::unique_handle<DIR, ::closedir>;

std::optional<std::string> slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The state letter of /proc/<pid>/stat: after the last ')' (the name may hold one).
char proc_state(const std::string& stat) {
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return '?';
    // Skips the parenthesis and the blank after it: "7 (a) b) S 1" gives 'S'.
    return stat[close + 2];
}

// The start time of /proc/<pid>/stat (its 22nd field, in clock ticks after boot).
std::optional<std::uint64_t> proc_start_time(const std::string& stat) {
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    // The text after the name begins with field 3, so twenty reads end on field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(in >> field)) return std::nullopt;
    return vk::text::parse_decimal<std::uint64_t>(field);
}

// The inodes of the sockets listening on `port` in one of /proc/<pid>/net/tcp{,6}:
// "sl local_address rem_address st ... inode", the port in hex after the address, 0A = LISTEN.
bool listening_inodes(const stdfs::path& table, std::uint16_t port, std::vector<std::string>& out) {
    std::ifstream in(table);
    if (!in) return false;
    std::string line;
    // The first line holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
        if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
        auto colon = local.rfind(':');
        if (state != "0A" || colon == std::string::npos) continue;
        // The port is hexadecimal: "0100007F:1F90" matches 8080. The inode is stored in the form a
        // descriptor's link shows, so listens_on can compare the two as text.
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) out.push_back("socket:[" + inode + "]");
    }
    // True means that the table could be read, even if nothing in it listens on the port.
    return true;
}

// Without a scope every process counts. With one, a process whose environment cannot be read is
// left out.
bool in_scope(std::uint32_t pid, const char* scope) {
    if (!scope) return true;
    auto env = slurp("/proc/" + std::to_string(pid) + "/environ");
    if (!env) return false;
    const std::string want = std::string("VK_PROCESS_SCOPE=") + scope;
    std::size_t start = 0;
    while (start < env->size()) {
        auto end = env->find('\0', start);
        if (end == std::string::npos) end = env->size();
        // Compares the whole NUL-terminated entry, so scope "a" does not match a process of scope
        // "ab".
        if (env->compare(start, end - start, want) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::optional<ProcessInfo> read_process(std::uint32_t pid, const char* scope) {
    const stdfs::path dir = "/proc/" + std::to_string(pid);
    auto stat = slurp(dir / "stat");
    if (!stat || stat->empty()) return std::nullopt;
    const char st = proc_state(*stat);
    // Zombies and dead processes still have a stat file but no longer run, so they count as gone.
    if (st == 'Z' || st == 'X' || st == 'x') return std::nullopt;
    if (!in_scope(pid, scope)) return std::nullopt;
    ProcessInfo p;
    p.pid = pid;
    // Pids are reused; the start time tells this process from a later one with the same number.
    p.started = proc_start_time(*stat);
    if (auto comm = slurp(dir / "comm")) {
        p.name = *comm;
        if (!p.name.empty() && p.name.back() == '\n') p.name.pop_back();
    }
    std::error_code ec;
    auto exe = stdfs::read_symlink(dir / "exe", ec);
    if (!ec) {
        std::string e = exe.string();
        // The kernel marks an executable that was replaced after the start.
        const std::string deleted = " (deleted)";
        if (e.size() > deleted.size() && e.compare(e.size() - deleted.size(), deleted.size(), deleted) == 0)
            e.resize(e.size() - deleted.size());
        p.exe = e;
    }
    if (auto cmd = slurp(dir / "cmdline")) {
        while (!cmd->empty() && cmd->back() == '\0') cmd->pop_back();
        if (!cmd->empty()) {
            // Splits at the NULs and keeps empty arguments in between: "a", NUL, NUL, "b" gives
            // "a", "" and "b". This must come before the loop below, which turns the NULs into
            // blanks for the one-line form.
            for (std::size_t start = 0;;) {
                const auto end = cmd->find('\0', start);
                p.args.push_back(cmd->substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        for (auto& c : *cmd)
            if (c == '\0') c = ' ';
        p.cmdline = *cmd;
    }
    return p;
}

std::optional<std::uint32_t> parse_pid(const char* s) {
    if (!*s) return std::nullopt;
    std::uint64_t v = 0;
    for (const char* c = s; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(*c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the name is.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    const char* scope = std::getenv("VK_PROCESS_SCOPE");
    Dir d(::opendir("/proc"));
    if (!d) return out;
    while (dirent* e = ::readdir(d.get())) {
        auto pid = parse_pid(e->d_name);
        if (!pid) continue;
        // A process that ended since its directory entry was read yields nothing here and is
        // skipped.
        if (auto p = read_process(*pid, scope)) out.push_back(std::move(*p));
    }
    return out;
}

std::optional<ProcessInfo> find_process(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    return read_process(pid, std::getenv("VK_PROCESS_SCOPE"));
}

// True or false when the question could be settled, nothing when the tables or the descriptors
// cannot be read. The tables cover the process's whole network namespace, so a listening socket
// counts only if one of its own descriptors refers to it.
std::optional<bool> listens_on(std::uint32_t pid, std::uint16_t port) {
    if (pid == 0) return std::nullopt;
    const stdfs::path dir = "/proc/" + std::to_string(pid);
    std::vector<std::string> sockets;
    const bool v4 = listening_inodes(dir / "net" / "tcp", port, sockets);
    const bool v6 = listening_inodes(dir / "net" / "tcp6", port, sockets);
    if (!v4 && !v6) return std::nullopt;
    // Nobody listens on the port, so the answer is known without access to the descriptors.
    if (sockets.empty()) return false;
    Dir d(::opendir((dir / "fd").c_str()));
    if (!d) return std::nullopt;
    bool found = false;
    while (dirent* e = ::readdir(d.get())) {
        if (e->d_name[0] == '.') continue;
        char target[64];
        const std::string link = (dir / "fd" / e->d_name).string();
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // The descriptor may have been closed since it was listed. readlink adds no terminator, so
        // the line below does.
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::find(sockets.begin(), sockets.end(), target) != sockets.end()) {
            found = true;
            break;
        }
    }
    return found;
}

vk::status kill_process(std::uint32_t pid) {
    // For kill, 0 means the caller's own process group, and a number above INT32_MAX would turn
    // negative and could address a group or all processes.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return vk::fail(std::string("invalid pid"));
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return vk::fail(vk::fs::errno_text(errno));
    return {};
}

std::vector<CpuTimes> sample_cpus() {
    std::vector<CpuTimes> out;
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
        // "cpuN user nice system idle iowait irq softirq steal ..."; the aggregate "cpu " line is skipped.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream ss(line.substr(line.find(' ')));
        std::uint64_t v[8] = {};
        for (auto& x : v) ss >> x;
        // Waiting for input or output counts as idle. For "cpu0 10 0 5 80 5 0 0 0" idle is 85 and
        // the total 100, so 15 are busy.
        const std::uint64_t idle = v[3] + v[4];
        const std::uint64_t total = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
        out.push_back({total - idle, total});
    }
    return out;
}

// Averages the load of the CPUs found in both samples, paired by position. From busy 10 of 100 to
// busy 40 of 200 gives 30 percent.
double cpu_usage_between(const std::vector<CpuTimes>& a, const std::vector<CpuTimes>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The counters are unsigned, so one that ran backwards is taken as no change instead of
        // wrapping to a huge number.
        const double dt = b[i].total >= a[i].total ? double(b[i].total - a[i].total) : 0;
        const double db = b[i].busy >= a[i].busy ? double(b[i].busy - a[i].busy) : 0;
        sum += dt > 0 ? 100.0 * db / dt : 0;
    }
    double mean = sum / double(n);
    // Written as a negation so that a NaN also becomes 0.
    if (!(mean >= 0)) mean = 0;
    return mean > 100 ? 100 : mean;
}

MemoryFigures memory_figures() {
    MemoryFigures m;
    std::ifstream in("/proc/meminfo");
    std::uint64_t total = 0, available = 0;
    bool have_available = false;
    for (std::string key; in >> key;) {
        std::uint64_t kb = 0;
        in >> kb;
        // Drops the rest of the line, such as the unit, so the next read starts at a key.
        in.ignore(64, '\n');
        if (key == "MemTotal:") total = kb * 1024;
        if (key == "MemAvailable:") available = kb * 1024, have_available = true;
    }
    m.total_bytes = total;
    // Without a plausible available figure the used amount is 0, and the subtraction cannot wrap.
    m.used_bytes = have_available && available <= total ? total - available : 0;
    return m;
}

}  // namespace platform
