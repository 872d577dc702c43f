/*
 * Runs real commands through vk::proc::run and checks what comes back: output, exit code or
 * signal, and the flags for a timeout or a cancel. Tests commonly take a Spec from sh(), set a
 * limit or callback on it and inspect the result. A run whose program could not start gives an
 * error in place of a result, whereas a program that ran and failed still gives one, so the result
 * is asserted before its fields are read. The last test covers the path override, which the
 * threads of the process share and which is therefore put back at the end.
 */
#include "core/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "core/fsutil.h"
#include "core/text.h"
#include "test_home.h"

using namespace std::chrono_literals;

namespace {

// The script stays one argument, so the shell itself parses its pipes, redirections and background
// jobs. The absolute path keeps the search path out of these tests.
vk::proc::Spec sh(const std::string& script) {
    vk::proc::Spec s;
    s.argv = {"/bin/sh", "-c", script};
    return s;
}

TEST(Process, LargeOutputOnBothPipesComesBackWhole) {
    // Both amounts are far beyond what a pipe holds. A runner that read standard error to its end
    // first would wait forever, because the child would be stuck writing its 5 MB to standard
    // output.
    auto s = sh("head -c 5000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2");
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->success());
    EXPECT_EQ(r->out.size(), 5'000'000u);
    EXPECT_EQ(r->err.size(), 3'000'000u);
}

TEST(Process, GrandchildHoldingPipesDoesNotHangTheRun) {
    // The subshell leaves sleep behind with both pipes open, so end of file does not arrive when
    // the shell exits. The result must still hold the shell's own code 3 and the line printed
    // before.
    auto s = sh("echo started; (sleep 30 &) ; exit 3");
    s.timeout = 60s;
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 3);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->out, "started\n");
}

// True once the file holds a complete line, polled to a generous deadline.
bool wait_for_line(const std::string& file) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto text = vk::fs::read_file(file);
        // The newline proves that the line is complete. Without this check a pid 4711 caught half
        // written as 47 would still parse as a number.
        if (text && !text->empty() && text->back() == '\n') return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(Process, TimeoutKillsTheWholeGroup) {
    testing_support::TempHome h;
    auto pidfile = (h.root() / "child.pid").string();
    // The shell writes the pid of its background sleep and then waits, so both the child and the
    // grandchild are alive when the limit strikes.
    auto s = sh("sleep 30 & echo $! > " + pidfile + "; wait");
    // The limit is short but only looked at once the grandchild is known to run.
    s.timeout = 200ms;
    bool seen = false;
    // Blocks the run until the pid file is complete; otherwise the 200 ms could pass before there
    // was a grandchild to kill.
    s.on_spawn = [&](int) { seen = wait_for_line(pidfile); };
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(r->timed_out);
    // A process ended by a signal has no exit code, so the code stays empty and the signal is
    // reported instead.
    EXPECT_FALSE(r->code.has_value());
    EXPECT_EQ(r->signal, SIGKILL);
    int child = std::stoi(h.read(pidfile));
    bool gone = false;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        // Signal 0 delivers nothing and just asks whether the pid exists. A killed grandchild
        // keeps its pid until it is reaped, hence the polling.
        gone = ::kill(child, 0) != 0;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the grandchild survived";
}

TEST(Process, CancelStopsTheChild) {
    auto s = sh("sleep 30");
    std::atomic<int> polls{0};
    // Says no three times and yes from the fourth poll on, so the run must keep asking while the
    // child sleeps. No timeout is set that could end it instead.
    s.cancel = [&] { return ++polls > 3; };
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->cancelled);
}

TEST(Process, LinesAreStreamedWithUnterminatedRest) {
    auto s = sh("printf 'a\\nb\\n'; printf 'e1\\n' >&2; printf 'tail'");
    std::vector<std::string> out, err;
    // The streams go into separate lists because the order between two pipes is not fixed; within
    // one pipe it is. Lines arrive without their newline, and the rest, tail, is handed over when
    // the stream ends.
    s.on_line = [&](const std::string& l, bool is_err) { (is_err ? err : out).push_back(l); };
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "tail"}));
    EXPECT_EQ(err, (std::vector<std::string>{"e1"}));
}

// A child that prints without newlines, or far more than anyone reads, must not grow us without end.
TEST(Process, LongLinesAndCapturesAreBounded) {
    auto s =
        sh("printf 'a\\n'; head -c 3000000 /dev/zero | tr '\\0' x; printf '\\nb\\n'; "
           "head -c 3000000 /dev/zero | tr '\\0' y >&2; printf 'end' >&2");
    // The two limits are independent: this one bounds a line given to on_line, the next one the
    // text kept in out and err.
    s.max_line = 1000;
    s.max_capture = 10000;
    std::vector<std::string> out, err;
    s.on_line = [&](const std::string& l, bool is_err) { (is_err ? err : out).push_back(l); };
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    const std::string mark(vk::text::kCutMark);
    // The long line arrives once, as its first 1000 characters and the mark. The remainder up to
    // the newline is dropped, and b follows as a line of its own.
    EXPECT_EQ(out, (std::vector<std::string>{"a", std::string(1000, 'x') + mark, "b"}));
    EXPECT_EQ(err, (std::vector<std::string>{std::string(1000, 'y') + mark}));
    // A capture of 10000 keeps 5000 characters from either end, with the mark on top: "a\n" and
    // 4998 x in front, then 4997 x and the three characters "\nb\n" behind.
    EXPECT_EQ(r->out, "a\n" + std::string(4998, 'x') + mark + std::string(4997, 'x') + "\nb\n");
    EXPECT_EQ(r->err, std::string(5000, 'y') + mark + std::string(4997, 'y') + "end");
}

TEST(Process, BareNamesResolveOnlyThroughAbsolutePathElements) {
    testing_support::TempHome h;
    h.write(h.root() / "bin/tool", "#!/bin/sh\necho found\n");
    std::filesystem::permissions(h.root() / "bin/tool", std::filesystem::perms::owner_all);
    // The list begins with an empty element, bin and a dot, which are passed over until the
    // absolute folder matches.
    EXPECT_EQ(vk::proc::which("tool", ":bin:.:" + (h.root() / "bin").string()), (h.root() / "bin/tool").string());
    // A relative or empty element never finds a file in the working folder.
    EXPECT_FALSE(vk::proc::which("tool", "bin:.:"));
    vk::proc::Spec s;
    s.argv = {"tool"};
    // The tool lies in the very folder the child would start in, so a search that honoured the dot
    // in PATH would find it and the run would succeed.
    s.cwd = (h.root() / "bin").string();
    s.env = std::vector<std::string>{"PATH=.:bin"};
    auto r = vk::proc::run(s);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("tool"), std::string::npos);
}

TEST(Process, StandardInputIsDelivered) {
    auto s = sh("cat");
    // cat ends at end of file, so the run must also close the input after the last byte.
    s.stdin_data = "line one\n";
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "line one\n");
}

TEST(Process, LargeInputIsFedWhileTheOutputIsDrained) {
    // cat fills its output pipe long before it has read all of this.
    std::string input(4 << 20, 'i');
    // A step of 4097 shifts the newline by one place in each successive 4096-byte block, so a lost
    // or swapped block shows up in the comparison.
    for (std::size_t k = 0; k < input.size(); k += 4097) input[k] = '\n';
    auto s = sh("cat");
    s.stdin_data = input;
    // Turns a deadlock between feeding and draining into a failed test instead of a hang.
    s.timeout = 120s;
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->timed_out);
    EXPECT_TRUE(r->success());
    EXPECT_EQ(r->out, input);
}

TEST(Process, TimeoutFiresForAChildThatNeverReadsItsInput) {
    // The first script leaves its input open but unread, so the pipe fills up; the second closes
    // it, so writing can fail. Neither may keep the limit from being applied.
    for (const char* script : {"sleep 30", "exec 0<&-; sleep 30"}) {
        auto s = sh(script);
        s.stdin_data = std::string(1 << 20, 'x');
        s.timeout = 500ms;
        auto r = vk::proc::run(s);
        ASSERT_TRUE(r) << script;
        EXPECT_TRUE(r->timed_out) << script;
        EXPECT_EQ(r->signal, SIGKILL) << script;
    }
}

// A program that cannot start fails the run with its name and the reason, whichever step failed,
// and leaves no child behind.
TEST(Process, AChildThatCannotStartFailsWithTheReason) {
    const testing_support::TempHome home;
    home.write("plain", "not a program");
    const auto plain = home.home() / "plain";
    struct Case {
        std::vector<std::string> argv;
        std::string cwd;
        std::string reason;
    };
    // One case each for a missing program, a file without execute permission and a missing working
    // folder. In the last one the error still names the program, although the folder is at fault.
    const std::vector<Case> cases = {
        {{"/no/such/program"}, "", "No such file"},
        {{plain.string()}, "", "Permission denied"},
        {{"/bin/true"}, (home.root() / "gone").string(), "No such file"},
    };
    for (const auto& c : cases) {
        vk::proc::Spec s;
        s.argv = c.argv;
        s.cwd = c.cwd;
        auto r = vk::proc::run(s);
        ASSERT_FALSE(r) << c.argv[0] << " in '" << c.cwd << "'";
        EXPECT_NE(r.error().find(c.argv[0]), std::string::npos) << r.error();
        EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
    }
    // With no children left waitpid fails with -1; an unreaped child would give its pid and a
    // running one 0.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left to reap";
}

// A child starts with nothing blocked, our handlers and our ignored SIGPIPE back at their
// defaults, and the thread that started it gets its own signal mask back.
TEST(Process, AChildStartsWithDefaultSignalsAndOursAreKept) {
    struct sigaction handler {};
    // A program start resets caught signals by itself, but blocked and ignored ones are inherited,
    // so those have to be undone for the child.
    handler.sa_handler = [](int) {};
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &before), 0);
    sigset_t blocked, mask_before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &mask_before), 0);

    // Here /proc/self is grep, which inherits the blocked and ignored sets through the shell.
    auto r = vk::proc::run(sh("grep -E '^Sig(Blk|Cgt|Ign)' /proc/self/status"));

    // Restoring the old mask also fetches the one the run left behind. Both restores come before
    // the assertions, so a failure does not leak changed signals into later tests.
    sigset_t mask_after;
    ::pthread_sigmask(SIG_SETMASK, &mask_before, &mask_after);
    ::sigaction(SIGUSR1, &before, nullptr);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->success()) << r->err;
    EXPECT_EQ(sigismember(&mask_after, SIGUSR2), 1) << "the starting thread's mask was not given back";
    EXPECT_EQ(sigismember(&mask_after, SIGTERM), 0);
    // The shell catches nothing before its script runs; the masks are hexadecimal bit sets.
    auto field = [&](const std::string& name) {
        const auto at = r->out.find(name + ":");
        return at == std::string::npos ? 0ull : std::stoull(r->out.substr(at + name.size() + 1), nullptr, 16);
    };
    // Signal n is bit n - 1: SIGPIPE, 13 on Linux, is 0x1000.
    const auto bit = [](int sig) { return 1ull << (sig - 1); };
    EXPECT_EQ(field("SigBlk"), 0ull) << r->out;
    EXPECT_EQ(field("SigIgn") & (bit(SIGPIPE) | bit(SIGUSR1)), 0ull) << r->out;
}

TEST(Process, PrependPathOverrideNeverLosesAConcurrentFolder) {
    // Empty when no override was set, a state that the end of the test restores by clearing and
    // not by setting an empty path.
    const auto before = vk::proc::path_override();
    vk::proc::set_path_override("/usr/bin:/bin");
    EXPECT_FALSE(vk::proc::prepend_path_override("/bin"));
    EXPECT_TRUE(vk::proc::prepend_path_override("/b"));  // "/bin" does not contain it as an element
    EXPECT_EQ(vk::proc::effective_path(), "/b:/usr/bin:/bin");

    std::vector<std::thread> threads;
    // Together the threads add 320 different folders. If reading the path and writing it back were
    // not one step, two threads could start from the same value and one folder would be lost.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([i] {
            for (int k = 0; k < 20; ++k)
                vk::proc::prepend_path_override("/t" + std::to_string(i) + "/" + std::to_string(k));
        });
    for (auto& t : threads) t.join();
    // The added colons let the first and last elements match like the others, and keep /t1/1 from
    // being found inside /t1/10.
    const auto path = ":" + vk::proc::effective_path() + ":";
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 20; ++k)
            EXPECT_NE(path.find(":/t" + std::to_string(i) + "/" + std::to_string(k) + ":"), std::string::npos)
                << i << k;
    // Although /usr begins an element already there, it is not one itself, so the first call adds
    // it and the second does not.
    EXPECT_TRUE(vk::proc::prepend_path_override("/usr"));
    EXPECT_FALSE(vk::proc::prepend_path_override("/usr"));
    if (before)
        vk::proc::set_path_override(*before);
    else
        vk::proc::clear_path_override();
}

}  // namespace
