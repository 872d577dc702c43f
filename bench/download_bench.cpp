// Download benchmark: download_to_file (SHA-256 included) of a loopback body against the
// peer's best form, `curl URL | tee FILE | openssl dgst -sha256`, and its usual form,
// `curl -o FILE URL && sha256sum FILE`; and the peak resident memory of a big download
// against a small one. Each download runs in a child process so its peak memory is its own.
//
//   download_bench [--big-mib N] [--small-mib N] [--dir DIR] [--pairs N] [--warmup N]
//   download_bench --child URL DEST SHA256      (internal)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "commands/network/network.h"
#include "core/sha256.h"
#include "http_peer.h"

namespace {

class QuietApp : public desktop::AppHandle {
public:
    std::shared_ptr<desktop::Window> get_window(std::string_view) override { return nullptr; }
    std::vector<std::string> window_labels() override { return {}; }
    void exit(int) override {}

protected:
    vk::status broadcast(std::string_view, const json&) override { return {}; }
    vk::status send_to(std::string_view, std::string_view, const json&) override { return {}; }
};

int child(const std::string& url, const std::string& dest, const std::string& sha) {
    QuietApp app;
    auto r = commands::network::download_to_file(app, url, dest, sha, 1);
    if (!r) {
        std::cerr << "download failed: " << r.error() << "\n";
        return 1;
    }
    return r->verified ? 0 : 2;
}

// Runs argv as a child: {wall seconds, peak resident KiB}; empty when it failed.
bench::Sample run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int st = 0;
    rusage ru{};
    ::wait4(pid, &st, 0, &ru);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "%s: %s %d\n", argv.back().c_str(), WIFEXITED(st) ? "exit status" : "signal",
                     WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st));
        return {};
    }
    return {secs, static_cast<double>(ru.ru_maxrss)};
}

std::string pattern_sha(std::uint64_t size) {
    vk::crypto::Sha256 h;
    const std::uint64_t step = 4 << 20;
    for (std::uint64_t off = 0; off < size; off += step)
        h.update(testing_support::pattern_bytes(std::min(step, size - off), off));
    return h.hex_digest();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3], argv[4]);
    const auto po = bench::pair_options(argc, argv);

    std::uint64_t big_mib = 512, small_mib = 16;
    std::string dir = std::filesystem::temp_directory_path() / "vk-download-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--big-mib") big_mib = std::stoull(argv[i + 1]);
        if (k == "--small-mib") small_mib = std::stoull(argv[i + 1]);
        if (k == "--dir") dir = argv[i + 1];
    }
    std::filesystem::create_directories(dir);
    const std::uint64_t big = big_mib << 20, small = small_mib << 20;

    testing_support::HttpPeer peer;
    peer.route("/big", testing_support::PeerReply{.generated_size = big, .chunk_bytes = 256 * 1024});
    peer.route("/small", testing_support::PeerReply{.generated_size = small, .chunk_bytes = 256 * 1024});
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    const std::string big_sha = pattern_sha(big), small_sha = pattern_sha(small);
    const std::string file = dir + "/bench.bin";
    auto fresh = [&](bench::Sample s) {
        std::filesystem::remove(file);  // outside the timing: each run writes a new file
        return s;
    };
    auto shell = [&](const std::string& script) { return fresh(run({"/bin/bash", "-c", script})); };
    const std::string q_file = "'" + file + "'", q_big = "'" + peer.url("/big") + "'";
    // The hash goes to a file so the pipeline fails when any part of it does.
    const std::string digest = dir + "/digest.txt";

    auto samples = bench::run_pairs(
        {
            {"download_to_file big",
             [&] {
                 return fresh(run({self, "--child", peer.url("/big"), file, big_sha}));
             }},
            {"curl | tee | openssl",
             [&] {
                 return shell("set -o pipefail; curl -sf " + q_big + " | tee " + q_file +
                              " | openssl dgst -sha256 > '" + digest + "' && grep -q " + big_sha + " '" + digest + "'");
             }},
            {"curl -o && sha256sum",
             [&] { return shell("curl -sf -o " + q_file + " " + q_big + " && sha256sum " + q_file + " >/dev/null"); }},
            {"download_to_file small",
             [&] {
                 return fresh(run({self, "--child", peer.url("/small"), file, small_sha}));
             }},
        },
        po);
    std::filesystem::remove(digest);
    const std::string mib = std::to_string(big_mib) + " MiB";
    bench::print_ratio("download " + mib + " + SHA-256 / curl|tee|openssl dgst", bench::column(samples[0]),
                       bench::column(samples[1]), "s", 0.6);
    bench::print_ratio("download " + mib + " + SHA-256 / curl -o && sha256sum", bench::column(samples[0]),
                       bench::column(samples[2]), "s");
    bench::print_ratio("download peak RSS " + mib + " / " + std::to_string(small_mib) + " MiB",
                       bench::column(samples[0], 1), bench::column(samples[3], 1), "KiB", 1.05);
    return 0;
}
