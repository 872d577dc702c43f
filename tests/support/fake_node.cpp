/*
 * Lays out Node.js folders for tests and watches for npm processes that use a given prefix. One
 * layout links the machine's node beside a scripted npm, the other unpacks the real distribution
 * from the fixture archive. The process checks read command lines from /proc, and npm_ends_for()
 * repeats npm_runs_for() until the run is gone or time is up.
 */
#include "fake_node.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core/process.h"

namespace testing_support {

namespace stdfs = std::filesystem;

namespace {
const stdfs::path kRealNodeArchive = stdfs::path(VK_FAKES_DIR) / ".cache" / "node-v22.14.0-darwin-x64.tar.gz";
}

std::string system_node() {
    const char* p = std::getenv("PATH");
    // The fixed folders come last, so a node on PATH wins and an unset PATH can still find one.
    auto found = vk::proc::which("node", std::string(p ? p : "") + ":/usr/local/bin:/usr/bin");
    if (!found) throw std::runtime_error("no node on this machine");
    // Links are resolved so that the fake distribution points straight at the executable.
    return stdfs::canonical(*found).string();
}

stdfs::path make_fake_node_dist(const stdfs::path& parent, const std::string& name) {
    auto root = parent / name;
    stdfs::create_directories(root / "bin");
    stdfs::create_directories(root / "lib/node_modules/npm/bin");
    // Neither this link nor the copy below replaces an existing file. A second call with the same
    // parent and name throws.
    stdfs::create_symlink(system_node(), root / "bin/node");
    stdfs::copy_file(std::string(VK_FAKES_DIR) + "/npm/npm-cli.js", root / "lib/node_modules/npm/bin/npm-cli.js");
    return root / "bin/node";
}

bool real_node_present() { return stdfs::exists(kRealNodeArchive); }

stdfs::path unpack_real_node(const stdfs::path& parent) {
    if (!real_node_present()) return {};
    stdfs::create_directories(parent);
    auto r = vk::proc::run({.argv = {"tar", "-xzf", kRealNodeArchive.string(), "-C", parent.string()},
                            .timeout = std::chrono::minutes(5)});
    // A run that failed to start and one without an exit code both count as failures.
    if (!r || r->code.value_or(-1) != 0) return {};
    return parent / "node-v22.14.0-darwin-x64" / "bin" / "node";
}

// Arguments in /proc end with a zero byte, so the pattern includes the closing one. A search for
// /tmp/a therefore does not match a run with /tmp/ab.
bool npm_runs_for(const stdfs::path& prefix) {
    // The whole argument, so that the tool's own processes running from that folder do not count.
    const std::string arg = std::string("--prefix") + '\0' + prefix.string() + '\0';
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator("/proc", ec)) {
        // Entries that are not processes, or processes that have just ended, give an empty text
        // and match nothing.
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(arg) != std::string::npos) return true;
    }
    return false;
}

bool npm_ends_for(const stdfs::path& prefix) {
    // npm is ended as its parent goes or its run is cancelled; on a busy machine that can take a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (npm_runs_for(prefix) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop may have stopped on the time limit, so the state is looked up once more for the
    // answer.
    return !npm_runs_for(prefix);
}

}  // namespace testing_support
