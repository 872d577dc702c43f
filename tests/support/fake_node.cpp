#include "fake_node.h"

#include <cstdlib>
#include <stdexcept>

#include "core/process.h"

namespace testing_support {

namespace stdfs = std::filesystem;

std::string system_node() {
    const char* p = std::getenv("PATH");
    auto found = vk::proc::which("node", std::string(p ? p : "") + ":/usr/local/bin:/usr/bin");
    if (!found) throw std::runtime_error("no node on this machine");
    return stdfs::canonical(*found).string();
}

stdfs::path make_fake_node_dist(const stdfs::path& parent, const std::string& name) {
    auto root = parent / name;
    stdfs::create_directories(root / "bin");
    stdfs::create_directories(root / "lib/node_modules/npm/bin");
    stdfs::create_symlink(system_node(), root / "bin/node");
    stdfs::copy_file(std::string(VK_FAKES_DIR) + "/npm/npm-cli.js", root / "lib/node_modules/npm/bin/npm-cli.js");
    return root / "bin/node";
}

}  // namespace testing_support
