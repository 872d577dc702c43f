// Files the user keeps elsewhere and links into place (a dotfiles checkout, a shared
// configuration): the commands that rewrite vostrelk.json and .npmrc keep the link and write
// the file it points at, atomically in that file's own folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "http_peer.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using testing_support::call;
using testing_support::HttpPeer;
using testing_support::PeerReply;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

std::vector<std::string> names_in(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The pid of a process that has already ended: a temporary file named after it was left by a
// writer that died before its rename.
pid_t ended_pid() {
    pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
}

struct LinkedFile {
    const char* name;
    stdfs::path link;    // relative to HOME
    const char* target;  // what the link holds
    stdfs::path real;    // where the content lives, relative to HOME
    std::string before;
    // A further link on the way, relative to HOME, and what it holds.
    std::optional<std::pair<stdfs::path, std::string>> hop;
    // The call that rewrites the file, given the peer and the link's absolute path.
    std::function<json(const HttpPeer&, const stdfs::path&)> rewrite;
    std::function<void(const std::string& text, const HttpPeer&)> check;
};

std::vector<LinkedFile> cases() {
    auto provider = [](const HttpPeer&, const stdfs::path&) {
        return call("write_provider_config_direct", {{"providerKey", "builtin-platform"},
                                                     {"apiKey", "sk-linked"},
                                                     {"endpoint", "https://gw.example.com/v1"},
                                                     {"modelId", "m1"},
                                                     {"port", 20000}});
    };
    auto npm = [](const HttpPeer& peer, const stdfs::path& link) {
        return call("select_best_deploy_source",
                    {{"sourceType", "npm"},
                     {"candidates", json::array({{{"url", peer.url("/s")}, {"eventId", 9}, {"sampleUrl", ""}}})},
                     {"sampleBytes", 1},
                     {"npmrcPath", link.string()}});
    };
    auto config_written = [](const std::string& text, const HttpPeer&) {
        auto doc = json::parse(text);
        EXPECT_EQ(doc["keep"], 1);
        EXPECT_EQ(doc["models"]["providers"]["builtin-platform"]["apiKey"], "sk-linked");
    };
    auto registry_written = [](const std::string& text, const HttpPeer& peer) {
        EXPECT_EQ(text, "always-auth=true\nregistry=" + peer.url("/s") + "\n");
    };
    const std::string npmrc = "registry=https://old/\nalways-auth=true\n";
    return {
        {"config_absolute_link", ".vostrelk/vostrelk.json", "", "dotfiles/vostrelk.json", R"({"keep": 1})",
         std::nullopt, provider, config_written},
        {"config_relative_link", ".vostrelk/vostrelk.json", "../dotfiles/vostrelk.json", "dotfiles/vostrelk.json",
         R"({"keep": 1})", std::nullopt, provider, config_written},
        {"npmrc_chain_of_links", "proj/.npmrc", "../links/npmrc", "shared/npmrc", npmrc,
         std::pair{stdfs::path("links/npmrc"), std::string("../shared/npmrc")}, npm, registry_written},
    };
}

TEST(LinkedFilesIpc, RewritingKeepsTheLinkAndWritesItsTargetInPlace) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        TempHome h;
        HttpPeer peer;
        peer.route("/s", PeerReply{.body = "x"});
        h.write(c.real, c.before);
        const stdfs::path link = h.home() / c.link;
        stdfs::create_directories(link.parent_path());
        if (c.hop) {
            stdfs::create_directories((h.home() / c.hop->first).parent_path());
            stdfs::create_symlink(c.hop->second, h.home() / c.hop->first);
        }
        stdfs::create_symlink(*c.target ? stdfs::path(c.target) : h.home() / c.real, link);
        // A writer of the target that died before its rename left its temporary file there.
        const stdfs::path real = h.home() / c.real;
        const std::string leftover = "." + real.filename().string() + ".tmp" + std::to_string(ended_pid()) + "-7";
        std::ofstream(real.parent_path() / leftover) << "half";

        auto r = run_ipc(h, {c.rewrite(peer, link)});
        ASSERT_FALSE(r.lines.empty()) << r.stderr_text;
        const auto& answer = r.lines.back();
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();

        EXPECT_TRUE(stdfs::is_symlink(link));
        EXPECT_EQ(stdfs::read_symlink(link), *c.target ? stdfs::path(c.target) : h.home() / c.real);
        EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(real)));
        c.check(h.read(c.real), peer);
        // No temporary file is left in either folder, and the dead writer's one is gone.
        EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{real.filename().string()});
        auto beside_link = names_in(link.parent_path());
        std::erase_if(beside_link, [](const std::string& n) { return n.find(".tmp") == std::string::npos; });
        EXPECT_TRUE(beside_link.empty()) << testing::PrintToString(beside_link);
    }
}

// A link whose target folder is gone cannot be written through: the command says so and the
// link stays as it was rather than becoming a plain file.
TEST(LinkedFilesIpc, LinkIntoAMissingFolderFailsAndStaysALink) {
    TempHome h;
    const stdfs::path link = h.home() / ".vostrelk/vostrelk.json";
    stdfs::create_directories(link.parent_path());
    stdfs::create_symlink(h.home() / "unmounted/vostrelk.json", link);
    auto r = run_ipc(h, {call("write_provider_config_direct", {{"providerKey", "builtin-platform"},
                                                               {"apiKey", "sk-linked"},
                                                               {"endpoint", "https://gw.example.com/v1"},
                                                               {"modelId", "m1"},
                                                               {"port", 20000}})});
    auto a = r.answer("write_provider_config_direct");
    ASSERT_TRUE(a.contains("err")) << a.dump();
    EXPECT_TRUE(stdfs::is_symlink(link));
    EXPECT_FALSE(stdfs::exists(h.home() / "unmounted"));
}

}  // namespace
