// Node.js install benchmark: silent_install_node of the real Node.js 22 archive built by
// tests/fakes/prepare.sh against the peer's best forms, `bsdtar -xf` and
// `tar -I pigz -xf`, and the usual `tar -xzf`, each into an empty folder, in pairs.
//
//   node_install_bench [ARCHIVE] [--pairs N] [--warmup N]
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include "bench_pairs.h"
#include "commands/install/node_install.h"
#include "core/process.h"
#include "recording_app.h"

namespace stdfs = std::filesystem;

int main(int argc, char** argv) {
    const auto po = bench::pair_options(argc, argv);
    stdfs::path archive =
        argc > 1 ? stdfs::path(argv[1]) : stdfs::path(VK_FAKES_DIR) / ".cache" / "node-v22.14.0-darwin-x64.tar.gz";
    if (!stdfs::exists(archive)) {
        std::cerr << "no archive at " << archive << " (run tests/fakes/prepare.sh)\n";
        return 2;
    }
    std::random_device rd;
    const auto root = stdfs::temp_directory_path() / ("vk-node-bench-" + std::to_string(rd()));
    const auto into = root / "into";
    using clock = std::chrono::steady_clock;
    // Every run starts from an empty folder and leaves nothing for the next one.
    auto timed = [&](auto&& body) -> bench::Sample {
        std::error_code ec;
        stdfs::remove_all(into, ec);
        stdfs::create_directories(into);
        const auto t0 = clock::now();
        const bool ok = body();
        const double secs = std::chrono::duration<double>(clock::now() - t0).count();
        stdfs::remove_all(into, ec);
        if (!ok) return {};
        return {secs};
    };
    auto tool = [&](std::vector<std::string> argv) {
        return [&, argv] {
            return timed([&] {
                vk::proc::Spec s;
                s.argv = argv;
                auto t = vk::proc::run(s);
                return t && t->success();
            });
        };
    };
    testing_support::RecordingApp app;
    const std::string a = archive.string(), d = into.string();
    auto samples = bench::run_pairs(
        {
            {"silent_install_node",
             [&] {
                 return timed([&] {
                     auto r = commands::install::silent_install_node(app, a, d);
                     if (!r || !r->success) std::cerr << "silent_install_node failed\n";
                     return r && r->success;
                 });
             }},
            {"bsdtar -xf", tool({"bsdtar", "-xf", a, "-C", d})},
            {"tar -I pigz -xf", tool({"tar", "-I", "pigz", "-xf", a, "-C", d})},
            {"tar -xzf", tool({"tar", "-xzf", a, "-C", d})},
        },
        po);
    std::error_code ec;
    stdfs::remove_all(root, ec);
    const std::string what = "Node.js install (" + std::to_string(stdfs::file_size(archive) >> 20) + " MiB .tar.gz)";
    bench::print_ratio(what + " / bsdtar -xf", bench::column(samples[0]), bench::column(samples[1]), "s", 0.9);
    bench::print_ratio(what + " / tar -I pigz -xf", bench::column(samples[0]), bench::column(samples[2]), "s");
    bench::print_ratio(what + " / tar -xzf", bench::column(samples[0]), bench::column(samples[3]), "s");
    return 0;
}
