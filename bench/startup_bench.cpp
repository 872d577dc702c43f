// Start-up benchmark: time from process start to the first painted frame of the page and
// to its first IPC call, and the resident memory of the whole process tree once the page
// has loaded, for the application and for a bare WebKitGTK window showing the same page,
// in pairs. Needs a display:
//   xvfb-run -a build/bench/startup-bench [--pairs N] [--warmup N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "bench_pairs.h"

namespace fs = std::filesystem;

namespace {

// Resident memory of pid and all its descendants (WebKit's web and network processes).
double tree_rss_mb(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long> rss_kb;
    for (const auto& e : fs::directory_iterator("/proc")) {
        auto name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream st(e.path() / "status");
        std::string line;
        pid_t pid = std::stoi(name), pp = 0;
        long kb = 0;
        while (std::getline(st, line)) {
            if (line.rfind("PPid:", 0) == 0) pp = std::stoi(line.substr(5));
            if (line.rfind("VmRSS:", 0) == 0) kb = std::stol(line.substr(6));
        }
        parent[pid] = pp;
        rss_kb[pid] = kb;
    }
    long total = 0;
    for (const auto& [pid, kb] : rss_kb) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                total += kb;
                break;
            }
        }
    }
    return total / 1024.0;
}

// {first paint ms, first IPC ms, resident MB}; empty when the page never painted.
bench::Sample run_once(const std::vector<std::string>& argv) {
    auto home = fs::temp_directory_path() / ("vk-bench-" + std::to_string(getpid()) + "-" + std::to_string(bench_now_ns()));
    fs::create_directories(home);
    int out[2];
    if (pipe(out) != 0) return {};
    std::int64_t t0 = bench_now_ns();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        close(out[0]);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string buf;
    double first_ipc = -1, first_paint = -1;
    auto stamp = [&](const char* key) {
        auto at = buf.find(key);
        if (at == std::string::npos || buf.find('\n', at) == std::string::npos) return -1.0;
        return (std::stoll(buf.substr(at + std::strlen(key))) - t0) / 1e6;
    };
    std::int64_t deadline = t0 + 30'000'000'000LL;
    while (bench_now_ns() < deadline && (first_ipc < 0 || first_paint < 0)) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char tmp[512];
        ssize_t n = read(out[0], tmp, sizeof tmp);
        if (n <= 0) break;
        buf.append(tmp, static_cast<std::size_t>(n));
        if (first_ipc < 0) first_ipc = stamp("first_ipc ");
        if (first_paint < 0) first_paint = stamp("first_paint ");
    }
    // Let the page finish loading its images and styles before reading memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double rss = tree_rss_mb(pid);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    std::error_code ec;
    fs::remove_all(home, ec);
    if (first_ipc < 0 || first_paint < 0) return {};
    return {first_paint, first_ipc, rss};
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup-bench needs a display (run it under xvfb-run)\n");
        return 2;
    }
    auto po = bench::pair_options(argc, argv);
    po.pairs = std::max(po.pairs, 7);
    auto samples = bench::run_pairs({{"application", [] { return run_once({VK_BENCH_APP}); }},
                                     {"bare webview", [] { return run_once({VK_BENCH_BARE, VK_UI_DIST}); }}},
                                    po);
    bench::print_ratio("start to first painted frame / bare WebKitGTK window", bench::column(samples[0], 0),
                       bench::column(samples[1], 0), "ms", 1.1);
    bench::print_ratio("start to first IPC call / bare WebKitGTK window", bench::column(samples[0], 1),
                       bench::column(samples[1], 1), "ms");
    bench::print_ratio("resident memory after load / bare WebKitGTK window", bench::column(samples[0], 2),
                       bench::column(samples[1], 2), "MB", 1.1);
    return 0;
}
