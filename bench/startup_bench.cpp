// Start-up benchmark: time from process start to the page's first IPC call, and the
// resident memory of the whole process tree once the page has loaded, for the
// application and for a bare WebKitGTK window showing the same page. Needs a display:
//   xvfb-run -a build/bench/startup-bench [rounds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
    double first_ipc_ms = -1;
    double rss_mb = 0;
};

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

Sample run_once(const std::vector<std::string>& argv) {
    Sample s;
    auto home = fs::temp_directory_path() / ("vk-bench-" + std::to_string(getpid()) + "-" + std::to_string(bench_now_ns()));
    fs::create_directories(home);
    int out[2];
    if (pipe(out) != 0) return s;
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
    std::int64_t deadline = t0 + 30'000'000'000LL;
    while (bench_now_ns() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char tmp[512];
        ssize_t n = read(out[0], tmp, sizeof tmp);
        if (n <= 0) break;
        buf.append(tmp, static_cast<std::size_t>(n));
        auto at = buf.find("first_ipc ");
        if (at != std::string::npos && buf.find('\n', at) != std::string::npos) {
            s.first_ipc_ms = (std::stoll(buf.substr(at + 10)) - t0) / 1e6;
            break;
        }
    }
    // Let the page finish loading its images and styles before reading memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s.rss_mb = tree_rss_mb(pid);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    std::error_code ec;
    fs::remove_all(home, ec);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup-bench needs a display (run it under xvfb-run)\n");
        return 2;
    }
    int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::vector<double> app_ms, app_mb, bare_ms, bare_mb;
    for (int i = 0; i < rounds; ++i) {
        // Alternate so that warm caches favour neither side.
        auto a = run_once({VK_BENCH_APP});
        auto b = run_once({VK_BENCH_BARE, VK_UI_DIST});
        if (a.first_ipc_ms < 0 || b.first_ipc_ms < 0) {
            std::fprintf(stderr, "round %d: a program never made its first IPC call\n", i);
            return 1;
        }
        app_ms.push_back(a.first_ipc_ms);
        app_mb.push_back(a.rss_mb);
        bare_ms.push_back(b.first_ipc_ms);
        bare_mb.push_back(b.rss_mb);
    }
    double am = median(app_ms), bm = median(bare_ms), ar = median(app_mb), br = median(bare_mb);
    std::printf("median of %d runs            %14s %14s %8s\n", rounds, "application", "bare webview", "ratio");
    std::printf("%-28s %12.1f ms %12.1f ms %8.2f\n", "start to first IPC call", am, bm, am / bm);
    std::printf("%-28s %12.1f MB %12.1f MB %8.2f\n", "resident memory after load", ar, br, ar / br);
    return 0;
}
