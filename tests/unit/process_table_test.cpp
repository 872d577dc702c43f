// The process table seam: names, executables and command lines of live processes, and the
// scope that keeps a test's view to the processes it started.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/process.h"
#include "env_var.h"
#include "platform/services.h"
#include "test_home.h"

namespace {

// Starts a copy of sleep inside its own scope, then looks for it under the matching scope, a
// different one and none, and kills it at the end.
TEST(ProcessTable, ScopedSnapshotFindsOnlyOurChildAndKillsIt) {
    testing_support::TempHome h;
    const auto bin = h.root() / "revirizirer" / "bin";
    std::filesystem::create_directories(bin);
    // Under the new name node, in a fresh folder, the copy has a name, path and command line that
    // can be compared exactly.
    std::filesystem::copy_file("/bin/sleep", bin / "node");
    const std::string scope = "scope-" + h.root().filename().string();

    auto env = vk::proc::environment();
    // The mark goes into the list handed to the child. This process takes the same scope further
    // down, after the child was started.
    vk::proc::env_set(env, "VK_PROCESS_SCOPE", scope);
    vk::proc::Spec s;
    s.argv = {(bin / "node").string(), "300"};
    s.env = env;
    auto pid = vk::proc::spawn_detached(s);
    ASSERT_TRUE(pid) << pid.error();
    const auto upid = static_cast<std::uint32_t>(*pid);

    using testing_support::EnvVar;
    const EnvVar in_scope("VK_PROCESS_SCOPE", scope);
    std::optional<platform::ProcessInfo> found;
    // The assignment inside the condition keeps the last answer, so the loop ends once the child
    // shows up, or after 200 tries of 10 ms, about two seconds.
    for (int i = 0; i < 200 && !(found = platform::find_process(upid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto all = platform::list_processes();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "node");
    EXPECT_EQ(found->exe, (bin / "node").string());
    EXPECT_EQ(found->cmdline, (bin / "node").string() + " 300");
    // Fatal on purpose: the next line indexes the first element, which an empty list does not
    // have.
    ASSERT_EQ(all.size(), 1u);  // nothing outside the scope, this test process included
    EXPECT_EQ(all[0].pid, upid);

    // Under a different scope the child found a moment ago must vanish, so a lookup by pid obeys
    // the scope just as the list does.
    const EnvVar other_scope("VK_PROCESS_SCOPE", "another");
    EXPECT_FALSE(platform::find_process(upid));
    const EnvVar no_scope("VK_PROCESS_SCOPE", nullptr);
    EXPECT_TRUE(platform::find_process(static_cast<std::uint32_t>(::getpid())));

    // No scope is in force by now, so when the loop below finds nothing, the process has ended and
    // is not merely hidden.
    EXPECT_TRUE(platform::kill_process(upid));
    bool gone = false;
    for (int i = 0; i < 200 && !(gone = !platform::find_process(upid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone);
    // For the system call kill, pid 0 means the caller's whole process group, so it must be
    // refused here and not passed on.
    EXPECT_FALSE(platform::kill_process(0));
}

// Whether a process still listens on a port, read without a tool, and the start mark that tells
// two processes with one pid apart: a listener of this process on IPv4 and on IPv6, another port,
// a closed listener, a process without sockets, and a pid that does not exist.
TEST(ProcessTable, ListeningSocketsAndStartMarks) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    // Gives back the descriptor and its port in host byte order, or -1 and 0 when the address
    // family cannot be used.
    auto listener = [](int family) {
        int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed storage fits both address kinds and leaves the port at 0, which lets the
        // system pick a free one in bind.
        sockaddr_storage a{};
        socklen_t len;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            len = sizeof *v6;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0) return std::pair{-1, 0};
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const auto port = family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port;
        return std::pair{fd, static_cast<int>(ntohs(port))};
    };
    auto [v4, port4] = listener(AF_INET);
    // IPv4 is required, while a machine without IPv6 merely skips that case and its close.
    ASSERT_GE(v4, 0);
    auto [v6, port6] = listener(AF_INET6);

    auto sleeper = vk::proc::spawn_detached(vk::proc::Spec{.argv = {"/bin/sleep", "300"}});
    ASSERT_TRUE(sleeper) << sleeper.error();
    const auto other = static_cast<std::uint32_t>(*sleeper);

    struct Case {
        const char* what;
        std::uint32_t pid;
        int port;
        // Empty means that there is no such process to ask, which differs from false, a process
        // that does not listen there.
        std::optional<bool> listens;
    };
    // The neighbouring port is one lower, for example 39999 for 40000; port 1 moves up to 2 so
    // that the case does not ask for port 0.
    std::vector<Case> cases = {{"IPv4 listener", self, port4, true},
                               {"another port", self, port4 == 1 ? 2 : port4 - 1, false},
                               {"another process", other, port4, false},
                               {"no such process", 0, port4, std::nullopt}};
    if (v6 >= 0) cases.push_back({"IPv6 listener", self, port6, true});
    for (const auto& c : cases)
        EXPECT_EQ(platform::listens_on(c.pid, static_cast<std::uint16_t>(c.port)), c.listens) << c.what;
    ::close(v4);
    EXPECT_EQ(platform::listens_on(self, static_cast<std::uint16_t>(port4)), false) << "closed";
    if (v6 >= 0) ::close(v6);

    const auto mine = platform::find_process(self);
    const auto its = platform::find_process(other);
    ASSERT_TRUE(mine && its);
    ASSERT_TRUE(mine->started && its->started);
    EXPECT_EQ(platform::find_process(self)->started, mine->started) << "the mark of one process stays";
    // Equal marks pass too, since two processes started close together may share one.
    EXPECT_LE(*mine->started, *its->started) << "the sleeper started after this test";
    EXPECT_TRUE(platform::kill_process(other));
}

}  // namespace
