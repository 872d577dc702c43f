#include <gtest/gtest.h>

#include <csignal>

#include "lib/process.h"
#include "test_home.h"

using namespace std::chrono_literals;

namespace {

vk::proc::Spec sh(const std::string& script) {
    vk::proc::Spec s;
    s.argv = {"/bin/sh", "-c", script};
    return s;
}

TEST(Process, LargeOutputOnBothPipesComesBackWhole) {
    auto s = sh("head -c 5000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2");
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->success());
    EXPECT_EQ(r->out.size(), 5'000'000u);
    EXPECT_EQ(r->err.size(), 3'000'000u);
}

TEST(Process, GrandchildHoldingPipesDoesNotHangTheRun) {
    auto s = sh("echo started; (sleep 30 &) ; exit 3");
    s.timeout = 60s;
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 3);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->out, "started\n");
}

TEST(Process, TimeoutKillsTheWholeGroup) {
    testing_support::TempHome h;
    auto pidfile = (h.root() / "child.pid").string();
    auto s = sh("sleep 30 & echo $! > " + pidfile + "; wait");
    s.timeout = 300ms;
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->code.has_value());
    EXPECT_EQ(r->signal, SIGKILL);
    int child = std::stoi(h.read(pidfile));
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(child, 0) != 0;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the grandchild survived";
}

TEST(Process, CancelStopsTheChild) {
    auto s = sh("sleep 30");
    std::atomic<int> polls{0};
    s.cancel = [&] { return ++polls > 3; };
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->cancelled);
}

TEST(Process, LinesAreStreamedWithUnterminatedRest) {
    auto s = sh("printf 'a\\nb\\n'; printf 'e1\\n' >&2; printf 'tail'");
    std::vector<std::string> out, err;
    s.on_line = [&](const std::string& l, bool is_err) { (is_err ? err : out).push_back(l); };
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "tail"}));
    EXPECT_EQ(err, (std::vector<std::string>{"e1"}));
}

TEST(Process, BareNamesResolveOnlyThroughAbsolutePathElements) {
    testing_support::TempHome h;
    h.write(h.root() / "bin/tool", "#!/bin/sh\necho found\n");
    std::filesystem::permissions(h.root() / "bin/tool", std::filesystem::perms::owner_all);
    EXPECT_EQ(vk::proc::which("tool", ":bin:.:" + (h.root() / "bin").string()), (h.root() / "bin/tool").string());
    // A relative or empty element never finds a file in the working folder.
    EXPECT_FALSE(vk::proc::which("tool", "bin:.:"));
    vk::proc::Spec s;
    s.argv = {"tool"};
    s.cwd = (h.root() / "bin").string();
    s.env = std::vector<std::string>{"PATH=.:bin"};
    auto r = vk::proc::run(s);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("tool"), std::string::npos);
}

TEST(Process, StandardInputIsDelivered) {
    auto s = sh("cat");
    s.stdin_data = "line one\n";
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "line one\n");
}

}  // namespace
