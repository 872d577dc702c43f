// The environment check through ipc-runner: dependency answers for node, the tool and
// git, port suggestions, the platform and the deployed check.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "fake_tool.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using testing_support::call;
using testing_support::FakeTool;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// An executable script that prints `out` (or hangs when `out` is empty).
void script(const stdfs::path& p, const std::string& out) {
    // An ofstream does not create missing folders; it would fail without a sound and leave no
    // script.
    stdfs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the script is complete before
    // its mode is set and before anything runs it. The text goes between single quotes in the
    // shell line, so `out` must not contain one.
    std::ofstream(p) << "#!/bin/sh\n" << (out.empty() ? "sleep 30\n" : "printf '%s\\n' '" + out + "'\n");
    // Replaces the whole mode with 0744; without the owner's execute bit the script could not be
    // run.
    stdfs::permissions(p, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::others_read);
}

// Makes a separate run_ipc call per question, so scripts added to the home between two questions
// count for the second.
json dep(const TempHome& h, const std::string& name) {
    auto r = run_ipc(h, {call("check_dependency", {{"name", name}})});
    return r.answer("check_dependency")["ok"];
}

TEST(DetectIpc, NodeAnswersSpeakOfThePrivateNodeFirst) {
    struct Case {
        std::string private_v, path_v;  // "" private: none; "" path: the machine's own (v20)
        std::string expect;
    };
    // Between them the rows fence in the limits: v22.1.0 is too old for meets_requirement and
    // v22.14.0 is enough, while system_available is false for v18.20.4 and true for v22.1.0. The
    // first row keeps an outdated private node in the answer although the path has a newer one.
    // The last two are malformed: v+23.0 is reported but meets nothing, vv-1.0 counts as no node.
    std::vector<Case> cases = {
        {"v20.11.1", "v22.1.0",
         R"({"installed":true,"version":"v20.11.1","meets_requirement":false,"system_available":true})"},
        {"v22.14.0", "v18.20.4",
         R"({"installed":true,"version":"v22.14.0","meets_requirement":true,"system_available":false})"},
        {"", "v22.1.0", R"({"installed":true,"version":"v22.1.0","meets_requirement":false,"system_available":true})"},
        {"", "v18.20.4", R"({"installed":false,"version":null,"meets_requirement":false,"system_available":false})"},
        {"", "v+23.0", R"({"installed":true,"version":"v+23.0","meets_requirement":false,"system_available":true})"},
        {"", "vv-1.0", R"({"installed":false,"version":null,"meets_requirement":false,"system_available":false})"},
    };
    for (const auto& c : cases) {
        TempHome h;
        // The folder says v1 whatever the script prints, so the expected version can only come
        // from running the script.
        if (!c.private_v.empty()) script(h.home() / "revirizirer/tools/node-v1-darwin-x64/bin/node", c.private_v);
        script(h.root() / "pathbin/node", c.path_v);
        h.path_prefix = {(h.root() / "pathbin").string()};
        // Comparing the dumped text also pins the order of the keys and a null version, not just
        // the values.
        EXPECT_EQ(dep(h, "node").dump(), c.expect) << c.private_v << " " << c.path_v;
    }
}

TEST(DetectIpc, HangingNodeCountsAsNotRunning) {
    TempHome h;
    // Empty output makes this script sleep 30 seconds without printing, so the answer has to come
    // from the node on the path.
    script(h.home() / "revirizirer/tools/node-v22.0.0-darwin-x64/bin/node", "");
    script(h.root() / "pathbin/node", "v22.3.0");
    h.path_prefix = {(h.root() / "pathbin").string()};
    EXPECT_EQ(dep(h, "node").dump(),
              R"({"installed":true,"version":"v22.3.0","meets_requirement":false,"system_available":true})");
}

TEST(DetectIpc, ToolGitAndUnknownNames) {
    TempHome h;
    const std::string none = R"({"installed":false,"version":null,"meets_requirement":false})";
    // These run before any script or tool is put in place: two names in the wrong case, an empty
    // one, and the right name with nothing deployed. An unknown name gets the same plain "not
    // installed" answer, not an error.
    auto r = run_ipc(h, {call("check_dependency", {{"name", "Node"}}),
                         {{"wait", true}},
                         call("check_dependency", {{"name", "GIT"}}),
                         {{"wait", true}},
                         call("check_dependency", {{"name", ""}}),
                         {{"wait", true}},
                         call("check_dependency", {{"name", "vostrelk"}}),
                         {{"wait", true}},
                         call("is_vostrelk_deployed")});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.answer("check_dependency", i)["ok"].dump(), none) << i;
    EXPECT_EQ(r.answer("is_vostrelk_deployed")["ok"], false);

    script(h.root() / "pathbin/git", "git version 2.43.0 (Apple Git-146)");
    // The blanks around the number check that the version is trimmed: " 9.9.9 " must come back as
    // "9.9.9".
    script(h.root() / "pathbin/vostrelk", " 9.9.9 ");
    h.path_prefix = {(h.root() / "pathbin").string()};
    EXPECT_EQ(dep(h, "git").dump(), R"({"installed":true,"version":"2.43.0","meets_requirement":true})");
    EXPECT_EQ(dep(h, "vostrelk").dump(), R"({"installed":true,"version":"9.9.9","meets_requirement":true})");

    // The 9.9.9 script stays on the path, so the answer 2026.1.15 shows that the deployed tool
    // goes first.
    FakeTool tool(h);
    tool.deploy();
    EXPECT_EQ(dep(h, "vostrelk").dump(), R"({"installed":true,"version":"2026.1.15","meets_requirement":true})");
    // Read before the deployed check below, so the single call counted here belongs to the version
    // question alone.
    auto argv = tool.argvs();
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(argv[0], (std::vector<std::string>{"--version"}));
    auto r2 = run_ipc(h, {call("is_vostrelk_deployed")});
    EXPECT_EQ(r2.answer("is_vostrelk_deployed")["ok"], true);
}

// Returns a listening loopback socket that the caller must close, or -1 when the port cannot be
// taken. Port 0 lets the system pick a free one.
int listen_on(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// After a bind to port 0 only the socket itself knows its number; it comes in network byte order,
// hence ntohs.
int bound_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(DetectIpc, PortsAndPlatform) {
    TempHome h;
    int busy = listen_on(0);
    const int port = bound_port(busy);
    // May be -1 if something else holds 65535; the check and the close that depend on it are then
    // skipped.
    int top = listen_on(65535);
    auto r = run_ipc(h, {call("check_port_available", {{"port", port}}), call("check_port_available", {{"port", 0}}),
                         call("check_port_available", {{"port", 65535}}),
                         call("check_port_available", {{"port", 65536}}), call("detect_platform")});
    auto a0 = r.answer("check_port_available", 0)["ok"];
    EXPECT_EQ(a0["available"], false);
    EXPECT_GT(a0["suggested_port"].get<int>(), port);
    // The suggestion lies within the next hundred ports: for a busy 50000, from 50001 to 50100.
    EXPECT_LE(a0["suggested_port"].get<int>(), port + 100);
    EXPECT_EQ(r.answer("check_port_available", 1)["ok"].dump(), R"({"available":true,"suggested_port":0})");
    if (top >= 0) {
        // No port lies above 65535, so the busy port itself comes back as the suggestion, with
        // available false.
        EXPECT_EQ(r.answer("check_port_available", 2)["ok"].dump(), R"({"available":false,"suggested_port":65535})");
    }
    // 65536 does not fit in 16 bits and is answered with an error rather than wrapped round to 0.
    EXPECT_TRUE(r.answer("check_port_available", 3).contains("err"));
    auto p = r.answer("detect_platform")["ok"];
    EXPECT_EQ(p["os"], "macos");
    EXPECT_EQ(p["arch"], "x64");
    EXPECT_FALSE(p["os_version"].get<std::string>().empty());
    EXPECT_EQ(p.begin().key(), "os");
    ::close(busy);
    if (top >= 0) ::close(top);

    // The port just freed is available again and suggests itself.
    auto r2 = run_ipc(h, {call("check_port_available", {{"port", port}})});
    EXPECT_EQ(r2.answer("check_port_available")["ok"]["suggested_port"], port);
}

}  // namespace
