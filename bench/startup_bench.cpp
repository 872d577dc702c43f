// Start-up benchmark: time from process start to the first painted frame of the page and
// to its first IPC call, the longest main-loop stall until a second after that frame, and the
// resident memory of the whole process tree once the page has loaded, for the application, a
// bare WebKitGTK window showing the same page, and a bare window showing a page of one element
// (the floor the platform allows), in rotating rounds. Needs a display:
//   xvfb-run -a build/bench/startup-bench [--pairs N] [--warmup N] [--trace]
// --trace prints, for the application's first measured run, what it did before its first frame.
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

bool g_trace = false;

// {first paint ms, first IPC ms, resident MB, longest stall ms, main loop's first turn ms}; empty
// when the page never painted.
bench::Sample run_once(const std::vector<std::string>& argv, bool trace = false) {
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
    double first_ipc = -1, first_paint = -1, stall = -1, loop_start = -1;
    std::string route = "?";
    auto stamp = [&](const char* key) {
        auto at = buf.find(key);
        if (at == std::string::npos || buf.find('\n', at) == std::string::npos) return -1.0;
        return (std::stoll(buf.substr(at + std::strlen(key))) - t0) / 1e6;
    };
    std::int64_t deadline = t0 + 30'000'000'000LL;
    while (bench_now_ns() < deadline && (first_ipc < 0 || first_paint < 0 || stall < 0)) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char tmp[512];
        ssize_t n = read(out[0], tmp, sizeof tmp);
        if (n <= 0) break;
        buf.append(tmp, static_cast<std::size_t>(n));
        if (first_ipc < 0) first_ipc = stamp("first_ipc ");
        if (first_paint < 0) first_paint = stamp("first_paint ");
        if (auto at = buf.find("max_stall "); stall < 0 && at != std::string::npos && buf.find('\n', at) != std::string::npos)
            stall = std::stod(buf.substr(at + 10));
        if (auto at = buf.find("loop_start "); loop_start < 0 && at != std::string::npos)
            loop_start = std::stod(buf.substr(at + 11));
        if (auto at = buf.find("first_paint_route "); route == "?" && at != std::string::npos) {
            if (auto end = buf.find('\n', at); end != std::string::npos) route = buf.substr(at + 18, end - at - 18);
        }
    }
    // The stall is reported a second after the first frame; let the page finish loading its
    // images and styles for half a second more before reading memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double rss = tree_rss_mb(pid);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    std::error_code ec;
    fs::remove_all(home, ec);
    if (trace) {
        std::fprintf(stderr, "-- trace (ms since start unless said; main: us the handler held the main thread)\n");
        std::istringstream lines(buf);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("main ", 0) == 0 || l.rfind("call ", 0) == 0 || l.rfind("page_first_paint ", 0) == 0)
                std::fprintf(stderr, "   %s\n", l.c_str());
        std::fprintf(stderr, "   first_ipc %.1f  first_paint %.1f  max_stall %.1f\n", first_ipc, first_paint, stall);
    }
    if (first_ipc < 0 || first_paint < 0 || stall < 0) return {};
    // A frame of another screen is not the frame being compared.
    if (route != "" && route != "#/") {
        std::fprintf(stderr, "%s painted the route '%s' first, not the home page\n", argv[0].c_str(), route.c_str());
        return {};
    }
    return {first_paint, first_ipc, rss, stall, loop_start};
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup-bench needs a display (run it under xvfb-run)\n");
        return 2;
    }
    auto po = bench::pair_options(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--trace") == 0) g_trace = true;
    po.pairs = std::max(po.pairs, 7);
    int app_runs = 0;
    auto samples = bench::run_pairs(
        {{"application",
          [&] {
              // The first measured run (after the warm-up ones) is the one traced.
              const bool trace = g_trace && app_runs++ == po.warmup;
              return run_once({VK_BENCH_APP}, trace);
          }},
         {"bare webview", [] { return run_once({VK_BENCH_BARE, VK_UI_DIST}); }},
         {"one-element page", [] { return run_once({VK_BENCH_BARE, "--one-element"}); }}},
        po);
    bench::print_ratio("start to first painted frame / bare WebKitGTK window", bench::column(samples[0], 0),
                       bench::column(samples[1], 0), "ms", 1.1);
    bench::print_ratio("start to first painted frame / one-element page", bench::column(samples[0], 0),
                       bench::column(samples[2], 0), "ms");
    bench::print_ratio("bare window, same page / one-element page", bench::column(samples[1], 0),
                       bench::column(samples[2], 0), "ms");
    bench::print_ratio("start to first IPC call / bare WebKitGTK window", bench::column(samples[0], 1),
                       bench::column(samples[1], 1), "ms");
    bench::print_ratio("resident memory after load / bare WebKitGTK window", bench::column(samples[0], 2),
                       bench::column(samples[1], 2), "MB", 1.1);
    bench::print_figure("longest main-loop stall, to first frame + 1 s", bench::column(samples[0], 3), "ms", 50);
    bench::print_figure("  the same in the bare window, same page", bench::column(samples[1], 3), "ms");
    bench::print_ratio("start to the main loop's first turn / bare WebKitGTK window", bench::column(samples[0], 4),
                       bench::column(samples[1], 4), "ms");
    return 0;
}
