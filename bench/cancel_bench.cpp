// Cancel latency: from the answer of cancel_file_download and cancel_npm_install (through
// ipc-runner, in a fresh HOME) and from a cancelled extraction's cancel to the answer of
// the cancelled work, and whether anything half-made was left behind.
//
//   cancel_bench [--pairs N] [--warmup N]
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "bench_pairs.h"
#include "commands/install/node_install.h"
#include "core/extract.h"
#include "core/process.h"
#include "http_peer.h"
#include "recording_app.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using namespace testing_support;
using clock_type = std::chrono::steady_clock;

namespace {

// Each of three lambdas runs one job, cancels it midway and returns two numbers: milliseconds
// until the work answered, then 1 or 0 for leftovers. Two jobs send a command script to a child
// ipc-runner and take both moments from the stamps on its output lines; the third calls the
// extractor in this process and cancels it from a second thread. An empty Sample says the job did
// not end as cancelled, which makes bench::run_pairs try again. main unpacks Node.js once
// beforehand for the npm job.
const stdfs::path kCache = stdfs::path(VK_FAKES_DIR) / ".cache";

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ipc-runner with every output line stamped as it arrives.
struct StampedRun {
    std::vector<std::pair<clock_type::time_point, json>> lines;
    // The first line with this cmd wins, so a script must send each command it measures only once.
    std::optional<clock_type::time_point> answered(const std::string& cmd) const {
        for (const auto& [t, j] : lines)
            if (j.value("cmd", "") == cmd) return t;
        return std::nullopt;
    }
    json answer(const std::string& cmd) const {
        for (const auto& [t, j] : lines)
            if (j.value("cmd", "") == cmd) return j;
        return {};
    }
};

StampedRun run_stamped(const TempHome& h, const std::vector<json>& input) {
    StampedRun out;
    std::mutex mu;
    std::string in;
    for (const auto& j : input) in += j.dump() + "\n";
    vk::proc::Spec s;
    s.argv = {VK_IPC_RUNNER};
    s.env = h.env();
    s.cwd = h.home().string();
    s.stdin_data = in;
    s.timeout = std::chrono::seconds(120);
    s.capture = false;
    s.on_line = [&](const std::string& line, bool is_err) {
        if (is_err) return;
        // Stamped before the lock and the parse, so that neither adds to the measured latency.
        auto t = clock_type::now();
        std::lock_guard lk(mu);
        try {
            out.lines.emplace_back(t, json::parse(line));
        } catch (...) {
        }
    };
    (void)vk::proc::run(s);
    // The run's own result is ignored: a runner that failed or timed out shows as a missing
    // answer, which latency() turns into an empty sample.
    return out;
}

// A latency and whether the cancelled work left something behind (1) or not (0).
bench::Sample latency(const StampedRun& r, const std::string& cancel, const std::string& work, bool left_something) {
    auto c = r.answered(cancel), w = r.answered(work);
    // Missing answers are tested first, because value() throws on the null that answer() gives for
    // them. Work that finished before the cancel reached it has no "cancelled" error and is
    // refused too.
    if (!c || !w || r.answer(work).value("err", json()) != "cancelled") {
        std::cerr << work << " was not cancelled: " << r.answer(work).dump() << "\n";
        return {};
    }
    return {ms_between(*c, *w), left_something ? 1.0 : 0.0};
}

// A folder never created counts as empty; any entry in it, even a subfolder, counts as a leftover.
bool folder_has_files(const stdfs::path& dir) {
    std::error_code ec;
    return stdfs::exists(dir, ec) && !stdfs::is_empty(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    const auto po = bench::pair_options(argc, argv);
    const auto archive = kCache / "node-v22.14.0-darwin-x64.tar.gz";
    if (!stdfs::exists(archive)) {
        std::cerr << "run tests/fakes/prepare.sh first\n";
        return 2;
    }
    // Holds the unpacked Node.js that the npm runs start through node->path, so it has to outlive
    // them all.
    TempHome shared;
    const auto tools = shared.root() / "tools";
    RecordingApp app;
    auto node = commands::install::silent_install_node(app, archive.string(), tools.string());
    if (!node || !node->success) {
        std::cerr << "Node.js could not be unpacked\n";
        return 1;
    }

    // A body trickled for minutes: the cancel always lands mid-transfer, with the writer
    // and the hasher busy.
    HttpPeer cdn;
    // 8 GiB in 256 KiB chunks is 32,768 chunks; at 1 ms apiece that is some 33 s of pauses alone,
    // far beyond the moment of the cancel.
    cdn.route("/big", PeerReply{.generated_size = std::uint64_t{8} << 30,
                                .chunk_bytes = 256 * 1024,
                                .chunk_interval = std::chrono::milliseconds(1)});

    auto download = [&]() -> bench::Sample {
        TempHome h;
        const auto dir = h.root() / "dl";
        // Waiting for a progress event, then 200 ms more, puts the cancel inside a running
        // transfer. The reset comes last, after wait(), so as not to undo the cancel while the
        // download is still ending.
        auto r =
            run_stamped(h, {call("download_to_file", {{"url", cdn.url("/big")},
                                                      {"destPath", (dir / "big.bin").string()},
                                                      {"sha256", std::string(64, 'a')},
                                                      {"step", 2}}),
                            {{"wait_for_event", "deploy:progress"}, {"payload", json::object()}, {"timeout_ms", 20000}},
                            {{"sleep", 200}},
                            call("cancel_file_download"),
                            wait(),
                            call("reset_file_download_cancel")});
        return latency(r, "cancel_file_download", "download_to_file", folder_has_files(dir));
    };
    auto npm = [&]() -> bench::Sample {
        TempHome h;
        HttpPeer registry;  // answers the package document's head, then goes silent
        registry.route("/vostrelk",
                       PeerReply{.body = std::string(4096, ' '), .content_type = "application/json", .stall_after = 0});
        const auto inst = h.home() / "inst";
        auto r = run_stamped(
            h,
            {call("install_vostrelk_via_npm_progress", {{"installDir", inst.string()},
                                                        {"nodePath", node->path},
                                                        {"version", "2026.1.15"},
                                                        {"registry", registry.url("/")}}),
             {{"wait_for_event", "deploy:npm-progress"}, {"payload", {{"stage", "resolving"}}}, {"timeout_ms", 20000}},
             {{"sleep", 300}},
             call("cancel_npm_install"),
             wait(),
             call("reset_npm_install_cancel")});
        return latency(r, "cancel_npm_install", "install_vostrelk_via_npm_progress",
                       stdfs::exists(inst / "node_modules"));
    };
    auto extraction = [&]() -> bench::Sample {
        TempHome h;
        const auto into = h.root() / "into";
        stdfs::create_directories(into);
        std::atomic<bool> stop{false};
        // Not atomic: it is written before stop is set and read only after join(), which orders
        // the two threads.
        clock_type::time_point asked;
        std::thread canceller([&] {
            // If the archive unpacks in under 150 ms there is nothing to cancel; extract_file then
            // succeeds and the sample is refused below.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            asked = clock_type::now();
            stop = true;
        });
        auto r = vk::extract::extract_file(archive.string(), into.string(),
                                           {.format = vk::extract::Format::tar,
                                            .compression = vk::extract::Compression::gzip,
                                            .cancel = [&] { return stop.load(); }});
        // Taken before join(), so that the wait for the thread is not counted.
        const auto done = clock_type::now();
        canceller.join();
        if (r || r.error().message != "cancelled") {
            std::cerr << "the extraction was not cancelled\n";
            return {};
        }
        // A file still at the private mode it is created with was cut off while being written.
        bool partial = false;
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(into, ec);
             !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
            // lstat judges a symbolic link itself, not its target. A file already given its final
            // mode, such as 0644, is taken as complete.
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0600)
                partial = true;
        }
        return {ms_between(asked, done), partial ? 1.0 : 0.0};
    };

    auto samples = bench::run_pairs(
        {{"cancel_file_download", download}, {"cancel_npm_install", npm}, {"extraction", extraction}}, po);
    // Same order as the sides above: samples[i] belongs to the i-th side however run_pairs rotates
    // them.
    const char* names[] = {"cancel_file_download -> download_to_file answer",
                           "cancel_npm_install -> npm install answer", "extraction cancel -> extract_file answer"};
    for (std::size_t i = 0; i < 3; ++i) {
        // The goal binds the slowest run: four runs at 50 ms and one at 210 ms print MISSED.
        bench::print_figure(names[i], bench::column(samples[i]), "ms", 200);
        int left = 0;
        for (double v : bench::column(samples[i], 1)) left += v > 0;
        std::printf("CHECK  %-57s %s (%d of %zu runs left a partial file)\n", names[i],
                    left == 0 ? "nothing left" : "PARTIAL LEFT", left, samples[i].size());
    }
    // Missed goals and leftovers are told only in the printed lines; the exit status stays 0.
    return 0;
}
