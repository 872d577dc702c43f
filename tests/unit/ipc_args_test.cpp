/*
 * Checks how a command's JSON arguments become typed values or exact error texts, and how the
 * dispatcher finds a command by name and runs it. The argument tests build a Call directly; most
 * dispatcher tests use a small table whose handlers report back through globals, and the last two
 * look at the application's real table. Answers arrive through callbacks that store them in a
 * Collector under its lock, since async handlers finish on other threads. A test that starts slow
 * calls must release them and wait for their end before its Collector is destroyed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/runtime.h"
#include "lib/ipc.h"
#include "recording_app.h"
#include "test_home.h"

using vk::ipc::Call;

namespace {

// json_text is parsed as JSON before it reaches the reader, so 1.0 stays a floating point value
// and a quoted 5 stays a string. The reason is left empty for accepted values.
struct IntCase {
    const char* json_text;
    bool accepted;
    const char* reason;  // the text after "invalid args `port` for command `t`: "
};

class U16Reader : public ::testing::TestWithParam<IntCase> {};

TEST_P(U16Reader, AcceptsOnlyExactIntegersInRange) {
    testing_support::RecordingApp app;
    auto c = GetParam();
    Call call(app, "t", json{{"port", json::parse(c.json_text)}});
    if (c.accepted) {
        EXPECT_EQ(call.arg<std::uint16_t>("port"), json::parse(c.json_text).get<std::uint16_t>());
    } else {
        try {
            (void)call.arg<std::uint16_t>("port");
            // FAIL returns from the test without throwing, so the catch below sees only what the
            // reader throws.
            FAIL() << "accepted " << c.json_text;
        } catch (const vk::ipc::ArgError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("invalid args `port` for command `t`: ") + c.reason);
        }
    }
}

// 0 and 65535 are the two ends of the range. 70000 has to be refused and not cut to 16 bits, which
// would give 4464, and 1.0 is refused although it is a whole number.
INSTANTIATE_TEST_SUITE_P(Cases, U16Reader,
                         ::testing::Values(IntCase{"0", true, ""}, IntCase{"65535", true, ""},
                                           IntCase{"18789", true, ""},
                                           IntCase{"1.5", false, "invalid type: floating point `1.5`, expected u16"},
                                           IntCase{"1.0", false, "invalid type: floating point `1.0`, expected u16"},
                                           IntCase{"-1", false, "invalid value: integer `-1`, expected u16"},
                                           IntCase{"70000", false, "invalid value: integer `70000`, expected u16"},
                                           IntCase{"\"5\"", false, "invalid type: string \"5\", expected u16"},
                                           IntCase{"true", false, "invalid type: boolean `true`, expected u16"},
                                           IntCase{"null", false, "invalid type: null, expected u16"}),
                         [](const auto& i) {
                             // The names of parameterized tests must be unique and may hold only
                             // letters, digits and underscores, so the JSON text cannot be used as
                             // it stands.
                             return std::string(i.param.accepted ? "accepts_" : "refuses_") +
                                    testing_support::case_name(i.param.json_text);
                         });

TEST(ArgReader, MissingRequiredKeyNamesCommandAndKey) {
    testing_support::RecordingApp app;
    Call call(app, "set_app_setting", json{{"key", "close_to_tray"}});
    try {
        (void)call.arg<bool>("value");
        FAIL();
    } catch (const vk::ipc::ArgError& e) {
        EXPECT_STREQ(e.what(),
                     "invalid args `value` for command `set_app_setting`: command set_app_setting missing required key "
                     "value");
    }
}

TEST(ArgReader, OptionalAcceptsAbsentAndNullButNotWrongType) {
    testing_support::RecordingApp app;
    // A null and an absent key both read as no value. A value of the wrong type still throws, so a
    // caller's mistake is not taken for a left-out option.
    Call call(app, "download_to_file", json{{"sha256", nullptr}, {"step", 2}, {"bad", 3}});
    EXPECT_FALSE(call.opt<std::string>("sha256").has_value());
    EXPECT_FALSE(call.opt<std::string>("absent").has_value());
    EXPECT_THROW((void)call.opt<std::string>("bad"), vk::ipc::ArgError);
    EXPECT_EQ(call.opt<std::uint32_t>("step"), 2u);
}

TEST(ArgReader, TextArgumentRefusesNumberAndListChecksEachElement) {
    testing_support::RecordingApp app;
    Call call(app, "update_tray_menu", json{{"showText", 5}, {"flags", json::array({"a", 1})}});
    try {
        (void)call.arg<std::string>("showText");
        FAIL();
    } catch (const vk::ipc::ArgError& e) {
        EXPECT_STREQ(e.what(),
                     "invalid args `showText` for command `update_tray_menu`: invalid type: integer `5`, "
                     "expected a string");
    }
    // The first element is a string and the second a number; one bad element refuses the whole
    // list.
    EXPECT_THROW((void)call.arg<std::vector<std::string>>("flags"), vk::ipc::ArgError);
}

// A table of our own so the dispatcher's rules are tested apart from the real commands.
std::atomic<bool> g_release{false};
// Counts slow calls that have started and is not lowered when they end. While g_release is false
// none can end, so a count of 2 then means that both are running at once.
std::atomic<int> g_slow_running{0};
std::thread::id g_sync_thread;

// The handlers capture nothing, which is why they share state with the tests through the globals
// above.
const vk::ipc::Command kTestTable[] = {
    {"echo", vk::ipc::Kind::sync,
     [](const Call& c) {
         g_sync_thread = std::this_thread::get_id();
         return vk::ipc::ok(c.arg<std::string>("text"));
     }},
    {"slow", vk::ipc::Kind::async,
     [](const Call&) {
         ++g_slow_running;
         while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
         return vk::ipc::ok("done");
     }},
    {"throws", vk::ipc::Kind::sync, [](const Call&) -> vk::ipc::Answer { throw std::runtime_error("boom"); }},
};

// Gathers the answers in the order in which they arrive. The callbacks from for_cmd keep a pointer
// to this object, so it must outlive every call that holds one.
struct Collector {
    std::mutex mu;
    std::vector<std::pair<std::string, vk::ipc::Answer>> got;
    std::function<void(vk::ipc::Answer)> for_cmd(const std::string& name) {
        return [this, name](vk::ipc::Answer a) {
            std::lock_guard lk(mu);
            got.emplace_back(name, std::move(a));
        };
    }
    std::size_t count() {
        std::lock_guard lk(mu);
        return got.size();
    }
};

TEST(Dispatcher, MatchesNamesExactly) {
    vk::ipc::Dispatcher d(kTestTable);
    testing_support::RecordingApp app;
    Collector col;
    // Near misses in case, a trailing blank, an empty name and a mere prefix: none may find echo.
    for (const char* name : {"Echo", "echo ", "", "ECHO", "ech"})
        EXPECT_FALSE(d.dispatch(app, {name, json::object(), "main", col.for_cmd(name)})) << name;
    // For an unknown name dispatch returns false and does not call the callback, so the caller has
    // to send the answer itself.
    EXPECT_EQ(col.count(), 0u);
    EXPECT_EQ(vk::ipc::not_found_text("Echo"), "Command Echo not found");
}

TEST(Dispatcher, SyncRunsOnCallerWhileSlowAsyncCallsOverlap) {
    // The globals outlast a single test, so both are set back before any slow call starts.
    g_release = false;
    g_slow_running = 0;
    vk::ipc::Dispatcher d(kTestTable);
    testing_support::RecordingApp app;
    Collector col;
    // Whatever the test's end, the slow calls are let go and have ended before the collector goes.
    struct ReleaseSlowCalls {
        // Declared after the collector, this object is destroyed before it, also when a failed
        // ASSERT leaves the test early.
        ~ReleaseSlowCalls() {
            g_release = true;
            testing_support::wait_for_background_tasks();
        }
    } release;
    ASSERT_TRUE(d.dispatch(app, {"slow", json::object(), "main", col.for_cmd("slow")}));
    ASSERT_TRUE(d.dispatch(app, {"slow", json::object(), "main", col.for_cmd("slow")}));
    ASSERT_TRUE(d.dispatch(app, {"echo", json{{"text", "hi"}}, "main", col.for_cmd("echo")}));
    // The sync answer is there at once, on this thread, while both slow calls still run.
    ASSERT_EQ(col.count(), 1u);
    // Reading got without the lock is fine here: both slow handlers still wait for g_release, so
    // nothing else can be adding an answer.
    EXPECT_EQ(col.got[0].first, "echo");
    EXPECT_EQ(col.got[0].second.value, "hi");
    EXPECT_EQ(g_sync_thread, std::this_thread::get_id());
    // Workers may take a while to start, so this polls for up to about 10 seconds (2000 times 5
    // ms) rather than expecting both at once.
    for (int i = 0; i < 2000 && g_slow_running < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_slow_running.load(), 2);
    g_release = true;
    for (int i = 0; i < 2000 && col.count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(col.count(), 3u);
}

TEST(Dispatcher, ArgumentErrorAndEscapedExceptionBecomeErrorAnswers) {
    vk::ipc::Dispatcher d(kTestTable);
    testing_support::RecordingApp app;
    Collector col;
    ASSERT_TRUE(d.dispatch(app, {"echo", json{{"text", 1}}, "main", col.for_cmd("echo")}));
    ASSERT_TRUE(d.dispatch(app, {"throws", json::object(), "main", col.for_cmd("throws")}));
    // Both commands are sync, so their answers are already in, in the order of the calls. Bad
    // arguments and an exception from a handler each count as a command that was found: dispatch
    // returns true and the callback gets an answer with ok false.
    ASSERT_EQ(col.count(), 2u);
    EXPECT_FALSE(col.got[0].second.ok);
    EXPECT_EQ(col.got[0].second.value,
              "invalid args `text` for command `echo`: invalid type: integer `1`, expected a string");
    EXPECT_FALSE(col.got[1].second.ok);
}

TEST(Dispatcher, AppTableHasUniqueNames) {
    auto t = vk::ipc::Dispatcher::app().table();
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_STRNE(t[i - 1].name, t[i].name);
    EXPECT_NE(vk::ipc::Dispatcher::app().find("greet"), nullptr);
}

// These run tools, read the credential store, start the system opener or parse the tool's
// configuration (whose size is the user's), and the page calls several of them while the window
// starts or a page shows: on the UI main thread they would hold its frames.
TEST(Dispatcher, CommandsThatCanOutlastAFrameAnswerFromAWorker) {
    const auto& d = vk::ipc::Dispatcher::app();
    for (const char* name : {"generate_pcid", "get_device_id", "token_has_stored_token", "token_save_token",
                             "token_clear_token", "check_dependency", "open_directory", "is_skill_installed"}) {
        const auto* c = d.find(name);
        ASSERT_NE(c, nullptr) << name;
        // Only the table's entry is read; none of these commands is run here.
        EXPECT_EQ(c->kind, vk::ipc::Kind::async) << name;
    }
}

}  // namespace
