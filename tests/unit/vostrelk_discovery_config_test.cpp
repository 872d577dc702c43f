// Discovery of the deployed tool and the vostrelk.json rules, in a private HOME.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/discovery.h"
#include "commands/vostrelk_sdk/models.h"
#include "commands/vostrelk_sdk/onboard.h"
#include "commands/vostrelk_sdk/provider.h"
#include "core/process.h"
#include "core/secrets.h"
#include "fake_tool.h"
#include "test_home.h"

namespace config = commands::vostrelk_sdk::config;
namespace discovery = commands::vostrelk_sdk::discovery;
namespace onboard = commands::vostrelk_sdk::onboard;
using testing_support::FakeTool;
using testing_support::TempHome;
namespace stdfs = std::filesystem;

namespace {

// Drives discovery and the configuration functions against a private home and compares the paths
// they return and the exact text they leave in vostrelk.json. FakeTool plants deployments,
// TempHome writes files, and its apply_to_process must come before the calls under test. Steps
// inside a test build on the files left by earlier steps, so their order matters. The exact file
// texts also tell whether a function wrote: a rewritten file comes back indented with sorted keys,
// an untouched one keeps its original spacing.
TEST(Discovery, NodeFoldersLayoutsAndFallbacks) {
    TempHome h;
    FakeTool tool(h);
    h.apply_to_process();
    EXPECT_FALSE(config::get_tools_dir());
    EXPECT_FALSE(discovery::resolve_shim_dir());
    const auto tools = h.home() / "revirizirer/tools";
    // Near misses: no hyphen, a capital letter, another name. "node-nobin" has the right kind of
    // name but gets no node file in the next line.
    for (const char* bad : {"node", "Node-x", "nodejs", "node-nobin"}) stdfs::create_directories(tools / bad / "bin");
    for (const char* bad : {"node", "Node-x", "nodejs"}) h.write(tools / bad / "bin/node", "");
    EXPECT_FALSE(discovery::find_deployed_node_dir());
    // The tools folder exists now, so there is a shim folder beside it even though no Node.js
    // folder qualifies.
    EXPECT_EQ(discovery::resolve_shim_dir(), std::pair(h.home() / "revirizirer/bin", false));
    // Without a deployed Node.js nothing is put in front of the effective path.
    EXPECT_EQ(discovery::build_env_path(), vk::proc::effective_path());

    // A linked "node-…" folder qualifies.
    auto real = tool.deploy_node(h.root() / "elsewhere");
    // deploy_node returns the bin folder, so its parent is what gets linked.
    stdfs::create_directory_symlink(real.parent_path(), tools / "node-linked");
    EXPECT_EQ(discovery::find_deployed_node_dir(), tools / "node-linked/bin");
    // The path goes through the link's name; it is not resolved to the real folder.
    EXPECT_EQ(discovery::build_env_path(), (tools / "node-linked/bin").string() + ":" + vk::proc::effective_path());

    // Global npm folder, then the npm layout, then the standalone layout wins.
    auto global = tool.deploy_tool(FakeTool::Layout::npm_global);
    // Earlier copies stay in place from here on, so each step proves which layout is preferred,
    // not merely that it is found.
    EXPECT_EQ(discovery::find_vostrelk_mjs(), global);
    auto npm = tool.deploy_tool(FakeTool::Layout::npm);
    EXPECT_EQ(discovery::find_vostrelk_mjs(), npm);
    auto standalone = tool.deploy_tool(FakeTool::Layout::standalone);
    EXPECT_EQ(discovery::find_vostrelk_mjs(), standalone);
    auto entry = discovery::find_vostrelk_entry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->node, tools / "node-linked/bin/node");

    // The install path decides when its tools folder exists.
    auto other = h.root() / "Data/revirizirer";
    // Deployed before the path is saved, because a path without a tools folder would not take
    // effect.
    tool.deploy_tool(FakeTool::Layout::npm, other);
    ASSERT_TRUE(config::save_install_path(other.string()));
    EXPECT_EQ(h.read(".vostrelk/install_config.json"), "{\n  \"install_path\": \"" + other.string() + "\"\n}");
    EXPECT_EQ(config::get_tools_dir(), other / "tools");
    // The configuration folder is open to its owner only.
    EXPECT_EQ(stdfs::status(h.home() / ".vostrelk").permissions() & stdfs::perms::all, stdfs::perms::owner_all);
    // The standalone copy in the home still exists and is the preferred layout, yet the npm copy
    // here is chosen: layouts are compared within one deployment, not across two.
    EXPECT_EQ(discovery::find_vostrelk_mjs(), other / "tools/vostrelk/node_modules/vostrelk/vostrelk.mjs");
    EXPECT_FALSE(discovery::find_deployed_node_dir());  // the other deployment has no Node.js of its own
    // A path that is not text counts as no path, and the default deployment in the home applies
    // again.
    h.write(".vostrelk/install_config.json", R"({"install_path": 5})");
    EXPECT_FALSE(config::read_install_path());
    EXPECT_EQ(config::get_tools_dir(), tools);
}

// Only a program that could run counts: relative elements, a folder named "node" and a
// file without execute permission are passed over.
TEST(Discovery, NodeOnPathSkipsRelativeElementsAndWhatCannotRun) {
    TempHome h;
    // A program that could run, placed in the folder the test makes current below. It would be
    // found if an empty, "." or relative PATH element were followed.
    h.write("node", "#!/bin/sh\n");
    stdfs::permissions(h.home() / "node", stdfs::perms::owner_all);
    stdfs::create_directories(h.root() / "a/node");
    h.write(h.root() / "b/node", "#!/bin/sh\n");
    stdfs::permissions(h.root() / "b/node", stdfs::perms::owner_read | stdfs::perms::owner_write);
    // The leading colon makes an empty element, which by POSIX custom means the current folder,
    // just like ".".
    h.vars["PATH"] = ":.:relative:" + (h.root() / "a").string() + ":" + (h.root() / "b").string() + ":" +
                     (h.root() / "bin").string();
    h.apply_to_process();
    ::chdir(h.home().c_str());
    // The last element, bin, holds no node yet, so nothing on this path qualifies.
    EXPECT_FALSE(discovery::find_node_on_path());
    h.write(h.root() / "bin/node", "#!/bin/sh\n");
    // The execute right is what sets this file apart from b/node.
    stdfs::permissions(h.root() / "bin/node", stdfs::perms::owner_all);
    EXPECT_EQ(discovery::find_node_on_path(), h.root() / "bin/node");
    ::chdir("/");
}

TEST(ConfigFile, GatewayKeysEdgeCases) {
    TempHome h;
    h.apply_to_process();
    const auto file = h.home() / ".vostrelk/vostrelk.json";
    // 18789 is the default, given here because there is no file yet.
    EXPECT_EQ(config::read_gateway_port(), 18789);
    ASSERT_TRUE(config::write_gateway_port(20000));
    EXPECT_EQ(h.read(file), "{\n  \"gateway\": {\n    \"port\": 20000\n  }\n}");
    // Text, a negative number, a fraction and a number above 65535, the highest port, all fall
    // back to the default instead of being converted.
    for (const char* bad : {R"("20000")", "-1", "18790.5", "70000"}) {
        h.write(file, std::string(R"({"gateway": {"port": )") + bad + "}}");
        EXPECT_EQ(config::read_gateway_port(), 18789) << bad;
    }
    h.write(file, R"({"b": 1, "a": {"d": 2, "c": 3}, "gateway": {"mode": ""}})");
    // The comparison below holds only if nothing was written, as a write would sort b behind a and
    // indent the text.
    ASSERT_TRUE(config::ensure_gateway_mode("local"));  // an empty text stays: no write
    EXPECT_EQ(h.read(file), R"({"b": 1, "a": {"d": 2, "c": 3}, "gateway": {"mode": ""}})");
    ASSERT_TRUE(config::ensure_local_device_auto_approve());
    // The first real write sorts and indents the whole document but keeps the other values, the
    // empty mode among them.
    EXPECT_EQ(h.read(file), R"({
  "a": {
    "c": 3,
    "d": 2
  },
  "b": 1,
  "gateway": {
    "controlUi": {
      "dangerouslyDisableDeviceAuth": true
    },
    "mode": ""
  }
})");
    // Unlike the empty text above, a null mode is filled in. The text "true" is not the boolean
    // and is replaced, and a token of white space counts as missing.
    h.write(
        file,
        R"({"gateway": {"mode": null, "controlUi": {"dangerouslyDisableDeviceAuth": "true"}, "auth": {"token": " \t "}}})");
    ASSERT_TRUE(config::ensure_gateway_mode("local"));
    ASSERT_TRUE(config::ensure_local_device_auto_approve());
    auto token = config::ensure_gateway_token();
    ASSERT_TRUE(token);
    // The token has the form of a version 4 UUID: hyphens at 8, 13, 18 and 23, the version digit 4
    // at index 14 and the variant digit 8, 9, a or b at index 19.
    ASSERT_EQ(token->size(), 36u);
    for (int i : {8, 13, 18, 23}) EXPECT_EQ((*token)[i], '-');
    EXPECT_EQ((*token)[14], '4');
    EXPECT_NE(std::string("89ab").find((*token)[19]), std::string::npos);
    auto doc = sorted_json::parse(h.read(file));
    EXPECT_EQ(doc["gateway"]["mode"], "local");
    EXPECT_EQ(doc["gateway"]["controlUi"]["dangerouslyDisableDeviceAuth"], true);
    // Reading gives back the token just made, so it was saved and not only returned.
    EXPECT_EQ(config::read_gateway_token().value(), *token);
    h.write(file, R"({"gateway": {"auth": {"token": " x "}}})");
    // Only a blank token is replaced; one with spaces around it is used exactly as it stands.
    EXPECT_EQ(config::ensure_gateway_token().value(), " x ");
    h.write(file, R"({"gateway": {}})");
    // Reading never makes a token; a missing one is an error.
    EXPECT_EQ(config::read_gateway_token().error(), "Gateway token not found in config");
}

// Each thread raises its own key in the shared document from 1 to 25. If an update did not cover
// reading and writing as one step, a thread could write back an old document and undo the others'
// keys.
TEST(ConfigFile, ManyThreadsLoseNoUpdate) {
    TempHome h;
    h.apply_to_process();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                ASSERT_TRUE(config::update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
                    doc["k" + std::to_string(t)] = i + 1;
                    return true;
                }));
        });
    for (auto& th : threads) th.join();
    auto doc = config::read_vostrelk_json();
    ASSERT_TRUE(doc);
    for (int t = 0; t < 8; ++t) EXPECT_EQ((*doc)["k" + std::to_string(t)], 25) << t;
}

// The parsed document is kept while the file is unchanged and read again after any change,
// whoever made it and however: a reader that went on answering the old document would lose
// the user's edit.
TEST(ConfigFile, KeptWhileUnchangedAndReadAgainAfterEveryChange) {
    TempHome h;
    h.apply_to_process();
    const auto dir = h.home() / ".vostrelk";
    const auto file = dir / "vostrelk.json";
    // -1 means a document without "v", -2 means no document could be read.
    auto value = [] {
        auto doc = config::read_vostrelk_json_shared();
        return doc ? (*doc)->value("v", -1) : -2;
    };
    h.write(file, R"({"v": 1})");
    auto first = config::read_vostrelk_json_shared();
    ASSERT_TRUE(first);
    // Compares addresses, not contents. As first keeps its document alive, an equal address means
    // the very same object.
    EXPECT_EQ(first->get(), config::read_vostrelk_json_shared()->get()) << "read again with nothing changed";

    // The changes run in list order on the same file, each starting from the state the one before
    // left.
    struct Change {
        const char* what;
        std::function<void()> make;
        int expect;
    };
    const auto elsewhere = h.root() / "dotfiles/vostrelk.json";
    const std::vector<Change> changes = {
        {"our own writer",
         [] {
             ASSERT_TRUE(config::write_vostrelk_json({{"v", 2}}));
         },
         2},
        {"rewritten in place, same length", [&] { h.write(file, R"({"v": 3})"); }, 3},
        {"replaced by a rename",
         [&] {
             h.write(dir / "new.json", R"({"v": 4})");
             // The new text is as long as the old one, so the file size cannot reveal this change.
             stdfs::rename(dir / "new.json", file);
         },
         4},
        {"removed", [&] { stdfs::remove(file); }, -2},
        {"the folder removed and made again",
         [&] {
             stdfs::remove_all(dir);
             h.write(file, R"({"v": 5})");
         },
         5},
        {"damaged", [&] { h.write(file, R"({"v": 6)"); }, -2},
        {"a link to a file in another folder",
         [&] {
             h.write(elsewhere, R"({"v": 7})");
             stdfs::remove(file);
             // The next change rewrites only the target and leaves this link as it is, so watching
             // the link alone would miss it.
             stdfs::create_symlink(elsewhere, file);
         },
         7},
        {"the link's target rewritten", [&] { h.write(elsewhere, R"({"v": 80})"); }, 80},
        {"a plain file again",
         [&] {
             // The link goes first; otherwise the write would pass through it and change the
             // target instead.
             stdfs::remove(file);
             h.write(file, R"({"v": 9})");
         },
         9},
    };
    for (const auto& c : changes) {
        // Reads twice to make sure a document is already kept when the change comes; without that
        // the read afterwards would prove nothing.
        EXPECT_EQ(value(), value()) << c.what;  // a reading before the change, kept
        c.make();
        EXPECT_EQ(value(), c.expect) << c.what;
    }
    // A failed reading tells a missing file from a damaged one, as an uncached one did.
    h.write(file, "{");
    EXPECT_NE(config::read_vostrelk_json().error().find("Failed to parse"), std::string::npos);
    stdfs::remove(file);
    EXPECT_NE(config::read_vostrelk_json().error().find("Failed to read"), std::string::npos);
    // The file was just removed: an update then starts from an empty document and creates it.
    ASSERT_TRUE(config::update_vostrelk_json([](sorted_json& doc) -> vk::result<bool> {
        doc["v"] = 10;
        return true;
    }));
    EXPECT_EQ(value(), 10);
}

// White space, query, fragment and trailing slashes go, and the address is cut at a path segment
// "openai" in any case. The segment must match whole and lie in the path: the host openai-east
// stays, although "/openai" also occurs in "//openai-east". Other paths such as /api/v2 are kept.
TEST(Provider, FoundryEndpointBase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  https://x.example.com/openai/deployments/d/chat/completions?api-version=2024 ", "https://x.example.com"},
        {"https://x.example.com/OpenAI/v1#frag", "https://x.example.com"},
        {"https://x.example.com///", "https://x.example.com"},
        {"https://openai-east.example.com", "https://openai-east.example.com"},
        {"https://openai-east.example.com/openai", "https://openai-east.example.com"},
        {"https://openai.example.com/api/v2/", "https://openai.example.com/api/v2"},
        {"   ", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(config::foundry_endpoint_base(in), want) << in;
}

TEST(Provider, BuiltinRulesAndRemover) {
    TempHome h;
    h.apply_to_process();
    const auto file = h.home() / ".vostrelk/vostrelk.json";
    // "builtin-platformX" only begins with the provider's name. It must not be taken for a model
    // of that provider, so the slash has to be part of the comparison.
    h.write(file, R"({"agents": {"defaults": {"model": {"primary": "builtin-platformX/a"}}},
 "models": {"providers": {"builtin-platform": {"models": [{"id": "old", "contextWindow": 5}]}}}})");
    // The empty model name leaves the model list alone, which is why contextWindow 5 survives. A
    // base address of spaces is stored as given; only an empty one, as in the next call, gets the
    // default.
    ASSERT_TRUE(config::write_provider_config_direct("builtin-platform", "k", "   ", "", false));
    auto doc = sorted_json::parse(h.read(file));
    // A reference into doc, valid only until doc is assigned again below.
    auto& rec = doc["models"]["providers"]["builtin-platform"];
    EXPECT_EQ(rec["baseUrl"], "   ");
    EXPECT_EQ(rec["models"][0]["contextWindow"], 5);
    EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "builtin-platformX/a");
    // Writing a provider also fills in the missing gateway mode.
    EXPECT_EQ(doc["gateway"]["mode"], "local");
    ASSERT_TRUE(config::write_provider_config_direct("builtin-platform", "k", "", "m2", false));
    doc = sorted_json::parse(h.read(file));
    EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "builtin-platformX/a");
    EXPECT_EQ(doc["models"]["providers"]["builtin-platform"]["baseUrl"],
              std::string(config::kAiGatewayDefaultOrigin) + "/v1");
    // Only the last argument differs in kind from the call before: with true the primary model is
    // replaced even though it belongs to another provider.
    ASSERT_TRUE(config::write_provider_config_direct("builtin-platform", "k", "", "m3", true));
    EXPECT_EQ(sorted_json::parse(h.read(file))["agents"]["defaults"]["model"]["primary"], "builtin-platform/m3");

    h.write(
        file,
        R"({"plugins": {"allow": ["builtin-platform", 1]}, "agents": {"defaults": {"model": {"primary": "builtin-platform/m"}}},
 "models": {"providers": {"builtin-platform": {}, "other": {}}}})");
    ASSERT_TRUE(config::remove_provider_config("builtin-platform"));
    // The provider, the primary model that names it and its plugin entry are gone. The number in
    // the allow list and the emptied model object stay.
    EXPECT_EQ(h.read(file), R"({
  "agents": {
    "defaults": {
      "model": {}
    }
  },
  "models": {
    "providers": {
      "other": {}
    }
  },
  "plugins": {
    "allow": [
      1
    ]
  }
})");
    // The bare name without a slash is not a model of the provider, so there is nothing to remove
    // and the file is not rewritten.
    const std::string untouched = R"({"agents": {"defaults": {"model": {"primary": "builtin-platform"}}}})";
    h.write(file, untouched);
    ASSERT_TRUE(config::remove_provider_config("builtin-platform"));
    EXPECT_EQ(h.read(file), untouched);
    // A damaged file is an error, not "removed", and stays as it was; a missing one has nothing to remove.
    for (const char* damaged : {"{", "{\"a\": 1, \"a\": 2}", "\xff"}) {
        h.write(file, damaged);
        auto r = config::remove_provider_config("builtin-platform");
        ASSERT_FALSE(r) << damaged;
        EXPECT_EQ(r.error().rfind("Failed to ", 0), 0u) << r.error();
        EXPECT_EQ(h.read(file), damaged);
    }
    stdfs::remove(file);
    EXPECT_TRUE(config::remove_provider_config("builtin-platform"));
    // Removing from a missing file must not create one.
    EXPECT_FALSE(stdfs::exists(file));
}

TEST(Onboard, MaskingAndTimingTest) {
    // The secret is masked as a whole argument and also inside a longer one, where the text around
    // it stays.
    EXPECT_EQ(vk::secrets::shown_command({"a", "--k", "s3cr3t", "xs3cr3tx"}, std::string("s3cr3t")), "a --k *** x***x");
    // "__none__" is masked even when no secret is passed.
    EXPECT_EQ(vk::secrets::shown_command({"a", "__none__"}, std::nullopt), "a ***");
    // Case does not matter. 1006 counts only as a number of its own, so 10061 and 21006 below do
    // not match, and "gateway" and "websocket" count only together.
    for (const char* yes : {"Gateway Closed", "code 1006", "(1006)", "ABNORMAL CLOSURE", "No close reason", "schtasks",
                            "service install failed", "gateway ... WebSocket"})
        EXPECT_TRUE(onboard::is_gateway_timing_error(yes)) << yes;
    for (const char* no : {"port 10061", "id 21006", "gateway down", "websocket only", ""})
        EXPECT_FALSE(onboard::is_gateway_timing_error(no)) << no;
}

}  // namespace
