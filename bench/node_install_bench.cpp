// Node.js install benchmark: silent_install_node of the real Node.js 22 archive built by
// tests/fakes/prepare.sh against `tar -xzf` of the same archive, each into an empty folder,
// printed as a ratio from one run.
//
//   node_install_bench [ARCHIVE]
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include "commands/install/node_install.h"
#include "lib/process.h"
#include "recording_app.h"

namespace stdfs = std::filesystem;

int main(int argc, char** argv) {
    stdfs::path archive = argc > 1 ? stdfs::path(argv[1])
                                   : stdfs::path(VK_FAKES_DIR) / ".cache" / "node-v22.14.0-darwin-x64.tar.gz";
    if (!stdfs::exists(archive)) {
        std::cerr << "no archive at " << archive << " (run tests/fakes/prepare.sh)\n";
        return 2;
    }
    std::random_device rd;
    const auto root = stdfs::temp_directory_path() / ("vk-node-bench-" + std::to_string(rd()));
    const auto ours = root / "ours", tar = root / "tar";
    stdfs::create_directories(ours);
    stdfs::create_directories(tar);
    using clock = std::chrono::steady_clock;

    testing_support::RecordingApp app;
    auto t0 = clock::now();
    auto r = commands::install::silent_install_node(app, archive.string(), ours.string());
    const double a = std::chrono::duration<double>(clock::now() - t0).count();
    if (!r || !r->success) {
        std::cerr << "silent_install_node failed: " << (r ? r->error.value_or("?") : r.error()) << "\n";
        return 1;
    }

    vk::proc::Spec s;
    s.argv = {"tar", "-xzf", archive.string(), "-C", tar.string()};
    t0 = clock::now();
    auto t = vk::proc::run(s);
    const double b = std::chrono::duration<double>(clock::now() - t0).count();
    if (!t || !t->success()) {
        std::cerr << "tar failed\n";
        return 1;
    }
    std::cout << "archive: " << archive << " (" << stdfs::file_size(archive) / (1024 * 1024) << " MiB)\n"
              << "silent_install_node: " << a << " s\n"
              << "tar -xzf:            " << b << " s\n"
              << "ratio (ours / tar):  " << a / b << "\n";
    std::error_code ec;
    stdfs::remove_all(root, ec);
    return 0;
}
