// Start-up benchmark: time from process start to the first painted frame of the page and
// to its first IPC call, the longest main-loop stall until a second after that frame, and the
// resident memory of the whole process tree once the page has loaded, for the application, a
// bare WebKitGTK window showing the same page, and a bare window showing a page of one element
// (the floor the platform allows), in rotating rounds; and for the application the time until
// its home page takes a click (the device overlay gone), with what each step of the device
// start-up took as the application saw its commands. Every window runs isolated as the real-window tests run
// the application: a private home, the stand-in system tools first on PATH (the hardware tools
// answering a serial number, as a Mac does) and every outside service at the fake world.
// Needs a display and, as the tests have, a session bus with a keyring:
//   bash tests/support/with-display.sh tests/support/with-keyring.sh build/bench/startup-bench
//     (then) [--pairs N] [--warmup N] [--trace] [--app PROGRAM]
// --trace prints, for the application's first measured run, what it did before its first frame
// and every call of its start-up until 1.5 s after the home page became usable.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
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

// The fake world of the real-window tests, started once for the whole bench: the environment
// that points the application at its peers.
struct FakeWorld {
    pid_t pid = -1;
    int stdin_fd = -1;
    std::map<std::string, std::string> env;

    bool start() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(VK_FAKE_WORLD, VK_FAKE_WORLD, "--fakes", VK_FAKES_DIR, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_fd = in[1];
        // Its first line names the peers; it packs the stand-in tool first, which takes a while.
        std::string line;
        char c;
        std::int64_t deadline = bench_now_ns() + 120'000'000'000LL;
        while (bench_now_ns() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            if (read(out[0], &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        // The rest of its output is not read again; a closed pipe is only a lost line to it.
        close(out[0]);
        try {
            const auto hello = nlohmann::json::parse(line);
            for (const auto& [k, v] : hello.at("env").items()) env[k] = v.get<std::string>();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the fake world did not start: %s\n", e.what());
            return false;
        }
        if (env.empty()) std::fprintf(stderr, "the fake world named no addresses\n");
        return !env.empty();
    }
    void stop() {
        if (stdin_fd >= 0) close(stdin_fd);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
FakeWorld g_world;

// The environment of one window, as tests/e2e/support.mjs makes it: every per-user folder inside
// a fresh home, the stand-in tools first on PATH, no runtime folder, the fake world's addresses,
// and the process table confined to the home.
std::vector<std::string> isolated_env(const fs::path& root) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env.erase("XDG_RUNTIME_DIR");
    const char* dirs[][2] = {{"HOME", "home"},
                             {"XDG_DATA_HOME", "data"},
                             {"XDG_CONFIG_HOME", "config"},
                             {"XDG_CACHE_HOME", "cache"},
                             {"XDG_STATE_HOME", "state"},
                             {"FAKE_TOOLS_DIR", "tools"}};
    for (const auto& [var, dir] : dirs) {
        fs::create_directories(root / dir);
        env[var] = (root / dir).string();
    }
    env["PATH"] = std::string(VK_FAKES_DIR) + "/bin:/usr/local/bin:/usr/bin:/bin";
    env["VK_PROCESS_SCOPE"] = root.string();
    for (const auto& [k, v] : g_world.env) env[k] = v;
    // A Mac's hardware tools answer; here the serial number is enough for a device id.
    std::ofstream(root / "tools" / "ioreg.out") << "    \"IOPlatformSerialNumber\" = \"C02BENCH0001\"\n";
    std::ofstream(root / "tools" / "ioreg.code") << "0";
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// The application's commands as it reported them ("cmd <name> <arrived ns> <answered ns>"), in ms
// from the start of the run.
struct Call {
    std::string cmd;
    double start = -1, end = -1;
};
std::vector<Call> calls_of(const std::string& buf, std::int64_t t0) {
    std::vector<Call> out;
    std::istringstream lines(buf);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("cmd ", 0) != 0) continue;
        std::istringstream f(l.substr(4));
        Call c;
        long long a = 0, b = 0;
        if (!(f >> c.cmd >> a >> b)) continue;
        c.start = (a - t0) / 1e6;
        c.end = (b - t0) / 1e6;
        out.push_back(c);
    }
    return out;
}
const Call* first_call(const std::vector<Call>& calls, const std::string& cmd) {
    const Call* first = nullptr;
    for (const auto& c : calls)
        if (c.cmd == cmd && (!first || c.start < first->start)) first = &c;
    return first;
}

// A step the page did not make (or that never answered) in a run.
const double kNotMade = std::nan("");

// Indexes of a run's measures.
enum M : std::size_t {
    kFirstPaint,
    kFirstIpc,
    kRss,
    kStall,
    kLoopStart,
    kUsable,          // start to the usable home page (application only)
    kToFirstStep,     // first frame to the device start-up's first command (negative: asked before it)
    kPcid,            // generate_pcid, made to answered
    kCredential,      // credential_store_read
    kRegistration,    // get_client_device_id
    kToUsable,        // the last of those answered to the frame without the overlay
    kRemoteConfig,    // fetch_popup_config, when made in the 1.5 s after
    kRemoteConfigAt,  // when it was made, from the usable frame
    kCount
};

// One run of the given program; the application (want_usable) is also followed until its home page
// takes a click and 1.5 s beyond. Empty when the page never painted (or never became usable).
bench::Sample run_once(const std::vector<std::string>& argv, bool want_usable, bool trace = false) {
    auto root =
        fs::temp_directory_path() / ("vk-bench-" + std::to_string(getpid()) + "-" + std::to_string(bench_now_ns()));
    fs::create_directories(root);
    auto env_text = isolated_env(root);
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
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    std::string buf;
    double first_ipc = -1, first_paint = -1, stall = -1, loop_start = -1, usable = -1;
    bool calls_done = false;
    std::string route = "?";
    auto stamp = [&](const char* key) {
        auto at = buf.find(key);
        if (at == std::string::npos || buf.find('\n', at) == std::string::npos) return -1.0;
        return (std::stoll(buf.substr(at + std::strlen(key))) - t0) / 1e6;
    };
    auto done = [&] {
        return first_ipc >= 0 && first_paint >= 0 && stall >= 0 && (!want_usable || (usable >= 0 && calls_done));
    };
    std::int64_t deadline = t0 + 40'000'000'000LL;
    while (bench_now_ns() < deadline && !done()) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char tmp[4096];
        ssize_t n = read(out[0], tmp, sizeof tmp);
        if (n <= 0) break;
        buf.append(tmp, static_cast<std::size_t>(n));
        if (first_ipc < 0) first_ipc = stamp("first_ipc ");
        if (first_paint < 0) first_paint = stamp("first_paint ");
        if (usable < 0) usable = stamp("\nusable ");
        if (auto at = buf.find("calls_end "); !calls_done && at != std::string::npos)
            calls_done = buf.find('\n', at) != std::string::npos;
        if (auto at = buf.find("max_stall ");
            stall < 0 && at != std::string::npos && buf.find('\n', at) != std::string::npos)
            stall = std::stod(buf.substr(at + 10));
        if (auto at = buf.find("loop_start "); loop_start < 0 && at != std::string::npos)
            loop_start = std::stod(buf.substr(at + 11));
        if (auto at = buf.find("first_paint_route "); route == "?" && at != std::string::npos) {
            if (auto end = buf.find('\n', at); end != std::string::npos) route = buf.substr(at + 18, end - at - 18);
        }
    }
    // The stall is reported a second after the first frame; let the page finish loading its
    // images and styles for half a second more before reading memory.
    if (!want_usable) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double rss = tree_rss_mb(pid);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    std::error_code ec;
    fs::remove_all(root, ec);
    if (trace) {
        std::fprintf(stderr,
                     "-- trace (ms since start; main: us the handler held the main thread; cmd: arrived, answered)\n");
        std::istringstream lines(buf);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("main ", 0) == 0) std::fprintf(stderr, "   %s\n", l.c_str());
        for (const auto& c : calls_of(buf, t0))
            std::fprintf(stderr, "   cmd %-32s %9.1f %9.1f\n", c.cmd.c_str(), c.start, c.end);
        std::fprintf(stderr, "   first_ipc %.1f  first_paint %.1f  usable %.1f  max_stall %.1f\n", first_ipc,
                     first_paint, usable, stall);
    }
    if (!done()) return {};
    // A frame of another screen is not the frame being compared.
    if (route != "" && route != "#/") {
        std::fprintf(stderr, "%s painted the route '%s' first, not the home page\n", argv[0].c_str(), route.c_str());
        return {};
    }
    bench::Sample v(kCount, kNotMade);
    v[kFirstPaint] = first_paint;
    v[kFirstIpc] = first_ipc;
    v[kRss] = rss;
    v[kStall] = stall;
    v[kLoopStart] = loop_start;
    if (!want_usable) return v;
    v[kUsable] = usable;
    const auto calls = calls_of(buf, t0);
    const auto* pcid = first_call(calls, "generate_pcid");
    const auto* cred = first_call(calls, "credential_store_read");
    const auto* reg = first_call(calls, "get_client_device_id");
    auto took = [](const Call* c) { return c ? c->end - c->start : kNotMade; };
    if (pcid) v[kToFirstStep] = pcid->start - first_paint;
    v[kPcid] = took(pcid);
    v[kCredential] = took(cred);
    v[kRegistration] = took(reg);
    if (reg) v[kToUsable] = usable - reg->end;
    if (const auto* rc = first_call(calls, "fetch_popup_config")) {
        v[kRemoteConfig] = took(rc);
        v[kRemoteConfigAt] = rc->start - usable;
    }
    return v;
}

// The figure of a step over the runs that made it; says in how many of them it was made.
void print_step(const std::string& measure, const std::vector<bench::Sample>& runs, std::size_t m) {
    std::vector<double> made;
    for (const auto& r : runs)
        if (!std::isnan(r.at(m))) made.push_back(r.at(m));
    if (made.empty()) {
        std::printf("FIGURE %-57s not made in any of %zu runs\n", measure.c_str(), runs.size());
        std::fflush(stdout);
        return;
    }
    bench::print_figure(made.size() == runs.size() ? measure
                                                   : measure + " (made in " + std::to_string(made.size()) + " of " +
                                                         std::to_string(runs.size()) + ")",
                        made, "ms");
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup-bench needs a display (run it under tests/support/with-display.sh)\n");
        return 2;
    }
    auto po = bench::pair_options(argc, argv);
    // --app PROGRAM measures another build of the application (an earlier one kept for a before/after).
    std::string app_program = VK_BENCH_APP;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) g_trace = true;
        if (std::strcmp(argv[i], "--app") == 0 && i + 1 < argc) app_program = argv[++i];
    }
    po.pairs = std::max(po.pairs, 7);
    if (!g_world.start()) return 1;
    int app_runs = 0;
    auto samples = bench::run_pairs({{"application",
                                      [&] {
                                          // The first measured run (after the warm-up ones) is the one traced.
                                          const bool trace = g_trace && app_runs++ == po.warmup;
                                          return run_once({app_program}, true, trace);
                                      }},
                                     {"bare webview",
                                      [] {
                                          return run_once({VK_BENCH_BARE, VK_UI_DIST}, false);
                                      }},
                                     {"one-element page",
                                      [] {
                                          return run_once({VK_BENCH_BARE, "--one-element"}, false);
                                      }}},
                                    po);
    g_world.stop();
    const auto& app = samples[0];
    bench::print_ratio("start to usable home page / bare window's first frame", bench::column(app, kUsable),
                       bench::column(samples[1], kFirstPaint), "ms", 1.3);
    bench::print_ratio("start to first painted frame / bare WebKitGTK window", bench::column(app, kFirstPaint),
                       bench::column(samples[1], kFirstPaint), "ms", 1.1);
    bench::print_ratio("start to first painted frame / one-element page", bench::column(app, kFirstPaint),
                       bench::column(samples[2], kFirstPaint), "ms");
    bench::print_ratio("bare window, same page / one-element page", bench::column(samples[1], kFirstPaint),
                       bench::column(samples[2], kFirstPaint), "ms");
    bench::print_ratio("start to first IPC call / bare WebKitGTK window", bench::column(app, kFirstIpc),
                       bench::column(samples[1], kFirstIpc), "ms");
    bench::print_ratio("resident memory after load / bare WebKitGTK window", bench::column(app, kRss),
                       bench::column(samples[1], kRss), "MB", 1.1);
    bench::print_figure("longest main-loop stall, to first frame + 1 s", bench::column(app, kStall), "ms", 50);
    bench::print_figure("  the same in the bare window, same page", bench::column(samples[1], kStall), "ms");
    bench::print_ratio("start to the main loop's first turn / bare WebKitGTK window", bench::column(app, kLoopStart),
                       bench::column(samples[1], kLoopStart), "ms");
    // The device start-up, step by step, as the application saw its commands.
    std::vector<double> gap;
    for (const auto& r : app) gap.push_back(r[kUsable] - r[kFirstPaint]);
    bench::print_figure("first frame to usable home page", gap, "ms");
    print_step("  first frame to the device start-up's first command (< 0: before it)", app, kToFirstStep);
    print_step("  hardware identifier (generate_pcid)", app, kPcid);
    print_step("  stored sign-in (credential_store_read)", app, kCredential);
    print_step("  device registration (get_client_device_id)", app, kRegistration);
    print_step("  registration's answer to the frame without the overlay", app, kToUsable);
    print_step("  remote configuration (fetch_popup_config)", app, kRemoteConfig);
    print_step("    made after the usable frame by", app, kRemoteConfigAt);
    return 0;
}
