// Lays out the stand-in `vostrelk` tool (tests/fakes/tool) in a TempHome the way a
// deployment does, and reads back what it recorded. See tests/fakes/tool/README.md.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "test_home.h"

namespace testing_support {

class FakeTool {
public:
    enum class Layout { npm, standalone, npm_global };

    // Points the tool's state folder into the home (sets VK_FAKE_TOOL_DIR in its environment).
    explicit FakeTool(TempHome& home);

    // The deployment root: "{home}/revirizirer".
    stdfs::path default_root() const;
    // A private Node.js folder "tools/node-v{version}-darwin-x64/bin/node" linking to the machine's Node.js.
    stdfs::path deploy_node(const stdfs::path& root = {}, const std::string& version = "22.14.0") const;
    // The entry script (and its package.json) in the given layout; returns the script's path.
    stdfs::path deploy_tool(Layout layout = Layout::npm, const stdfs::path& root = {},
                            const std::string& version = "2026.1.15") const;
    // Node.js and the tool in the standard npm layout under the default root.
    void deploy() const;

    const stdfs::path& state_dir() const { return state_; }
    // Replaces the scenario file; `scenario` maps command lines to responses.
    void scenario(const json& scenario) const;
    // Every call recorded so far.
    std::vector<json> calls() const;
    // The argument lists of the calls.
    std::vector<std::vector<std::string>> argvs() const;

    // The machine's Node.js executable.
    static std::string machine_node();

private:
    TempHome& home_;
    stdfs::path state_;
};

}  // namespace testing_support
