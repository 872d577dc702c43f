// The process table seam: names, executables and command lines of live processes, and the
// scope that keeps a test's view to the processes it started.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/process.h"
#include "platform/services.h"
#include "test_home.h"

namespace {

TEST(ProcessTable, ScopedSnapshotFindsOnlyOurChildAndKillsIt) {
    testing_support::TempHome h;
    const auto bin = h.root() / "revirizirer" / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file("/bin/sleep", bin / "node");
    const std::string scope = "scope-" + h.root().filename().string();

    auto env = vk::proc::environment();
    vk::proc::env_set(env, "VK_PROCESS_SCOPE", scope);
    vk::proc::Spec s;
    s.argv = {(bin / "node").string(), "300"};
    s.env = env;
    auto pid = vk::proc::spawn_detached(s);
    ASSERT_TRUE(pid) << pid.error();
    const auto upid = static_cast<std::uint32_t>(*pid);

    ::setenv("VK_PROCESS_SCOPE", scope.c_str(), 1);
    std::optional<platform::ProcessInfo> found;
    for (int i = 0; i < 200 && !(found = platform::find_process(upid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto all = platform::list_processes();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "node");
    EXPECT_EQ(found->exe, (bin / "node").string());
    EXPECT_EQ(found->cmdline, (bin / "node").string() + " 300");
    ASSERT_EQ(all.size(), 1u);  // nothing outside the scope, this test process included
    EXPECT_EQ(all[0].pid, upid);

    ::setenv("VK_PROCESS_SCOPE", "another", 1);
    EXPECT_FALSE(platform::find_process(upid));
    ::unsetenv("VK_PROCESS_SCOPE");
    EXPECT_TRUE(platform::find_process(static_cast<std::uint32_t>(::getpid())));

    EXPECT_TRUE(platform::kill_process(upid));
    bool gone = false;
    for (int i = 0; i < 200 && !(gone = !platform::find_process(upid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone);
    EXPECT_FALSE(platform::kill_process(0));
}

}  // namespace
