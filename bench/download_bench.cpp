// Download benchmark: download_to_file (hash included) against `curl -o FILE URL && sha256sum
// FILE` on the same loopback peer, and the peak resident memory of a 512 MiB download against
// a 16 MiB one. Each download runs in a child process so its peak memory is its own.
//
//   download_bench [--big-mib N] [--small-mib N] [--dir DIR]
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

#include "commands/network/network.h"
#include "http_peer.h"
#include "lib/sha256.h"

namespace {

class QuietApp : public desktop::AppHandle {
public:
    vk::status emit(std::string_view, const desktop::json&) override { return {}; }
    vk::status emit_to(std::string_view, std::string_view, const desktop::json&) override { return {}; }
    std::shared_ptr<desktop::Window> get_window(std::string_view) override { return nullptr; }
    std::vector<std::string> window_labels() override { return {}; }
    void exit(int) override {}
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

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// Runs argv as a child; wall time and the child's peak resident set.
Run run(const std::vector<std::string>& argv) {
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
    Run out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.peak_kib = ru.ru_maxrss;
    out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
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

    auto ours_big = run({self, "--child", peer.url("/big"), file, big_sha});
    auto ours_small = run({self, "--child", peer.url("/small"), file, small_sha});
    auto theirs = run({"/bin/sh", "-c", "curl -s -o '" + file + "' '" + peer.url("/big") + "' && sha256sum '" + file +
                                            "' >/dev/null"});
    std::filesystem::remove(file);
    if (ours_big.status != 0 || ours_small.status != 0 || theirs.status != 0) {
        std::cerr << "a run failed: ours " << ours_big.status << "/" << ours_small.status << ", curl " << theirs.status
                  << "\n";
        return 1;
    }
    std::printf("download_to_file %llu MiB (hash included): %.2f s\n", static_cast<unsigned long long>(big_mib),
                ours_big.seconds);
    std::printf("curl -o + sha256sum %llu MiB:             %.2f s\n", static_cast<unsigned long long>(big_mib),
                theirs.seconds);
    std::printf("time ratio (download_to_file / curl+sha256sum): %.2f\n", ours_big.seconds / theirs.seconds);
    std::printf("peak RSS %llu MiB: %ld KiB, %llu MiB: %ld KiB\n", static_cast<unsigned long long>(big_mib),
                ours_big.peak_kib, static_cast<unsigned long long>(small_mib), ours_small.peak_kib);
    std::printf("memory ratio (peak RSS %llu MiB / %llu MiB): %.2f\n", static_cast<unsigned long long>(big_mib),
                static_cast<unsigned long long>(small_mib),
                static_cast<double>(ours_big.peak_kib) / static_cast<double>(ours_small.peak_kib));
    return 0;
}
