#include "fake_tool.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/process.h"

namespace testing_support {

FakeTool::FakeTool(TempHome& home) : home_(home), state_(home.root() / "fake-vostrelk") {
    stdfs::create_directories(state_);
    home_.vars["VK_FAKE_TOOL_DIR"] = state_.string();
}

stdfs::path FakeTool::default_root() const { return home_.home() / "revirizirer"; }

std::string FakeTool::machine_node() {
    // The search uses fixed folders and not the test's PATH. The fallback is not checked, so the
    // link made from it can dangle.
    auto n = vk::proc::which("node", "/usr/local/bin:/usr/bin:/bin");
    return n ? *n : "/usr/bin/node";
}

// An empty root means the default one. The result is the bin folder, not the node inside it.
stdfs::path FakeTool::deploy_node(const stdfs::path& root, const std::string& version) const {
    auto bin = (root.empty() ? default_root() : root) / "tools" / ("node-v" + version + "-darwin-x64") / "bin";
    stdfs::create_directories(bin);
    std::error_code ec;
    // Creating a link fails when the name is taken, so the old one goes first and a repeated
    // deployment works. Removing a link leaves its target alone.
    stdfs::remove(bin / "node", ec);
    stdfs::create_symlink(machine_node(), bin / "node");
    return bin;
}

// The global layout lies under the home and ignores the root. Node is not placed here; deploy()
// does both.
stdfs::path FakeTool::deploy_tool(Layout layout, const stdfs::path& root, const std::string& version) const {
    stdfs::path base = root.empty() ? default_root() : root;
    stdfs::path dir;
    switch (layout) {
        case Layout::npm:
            dir = base / "tools" / "vostrelk" / "node_modules" / "vostrelk";
            break;
        case Layout::standalone:
            dir = base / "tools" / "vostrelk" / "package";
            break;
        case Layout::npm_global:
            dir = home_.home() / ".npm-global" / "lib" / "node_modules" / "vostrelk";
            break;
    }
    stdfs::create_directories(dir);
    const stdfs::path src = stdfs::path(VK_FAKES_DIR) / "tool";
    // The entry script and the modules it imports (the gateway's among them).
    for (const auto& e : stdfs::directory_iterator(src))
        if (e.path().extension() == ".mjs")
            stdfs::copy_file(e.path(), dir / e.path().filename(), stdfs::copy_options::overwrite_existing);
    // The package file is rewritten instead of copied so that the installed tool claims the
    // requested version. Asking for 9.9.9 yields "version": "9.9.9", with the other fields kept.
    std::ifstream in(src / "package.json");
    auto pkg = json::parse(in);
    pkg["version"] = version;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // path is returned.
    std::ofstream(dir / "package.json") << pkg.dump(2);
    return dir / "vostrelk.mjs";
}

void FakeTool::deploy() const {
    deploy_node();
    deploy_tool();
}

void FakeTool::scenario(const json& scenario) const {
    std::ofstream(state_ / "scenario.json", std::ios::binary) << scenario.dump(2);
}

// The log is read afresh on each call, so a later call also sees newer lines. A missing file gives
// an empty list.
std::vector<json> FakeTool::calls() const {
    std::vector<json> out;
    std::ifstream in(state_ / "calls.jsonl");
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        try {
            out.push_back(json::parse(line));
        } catch (...) {
            // A broken line fails the test but does not stop the reading, so the remaining calls
            // are still returned.
            ADD_FAILURE() << "bad line in calls.jsonl: " << line;
        }
    }
    return out;
}

// This relies on each logged call holding "argv" as an array of strings, and keeps the order of
// the log.
std::vector<std::vector<std::string>> FakeTool::argvs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : calls()) out.push_back(c["argv"].get<std::vector<std::string>>());
    return out;
}

}  // namespace testing_support
