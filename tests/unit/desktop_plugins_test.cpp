/*
 * Exercises the desktop shell's side of the page bridge and its start-up helpers: framework
 * commands with their per-window grants, secret masking, window options, the autostart entry and
 * the single-instance socket. Command tests go through call_fw, which sends one command as a given
 * window and returns the answer, while a recording application keeps the events and window calls
 * to be checked afterwards. Autostart tests read back the file written under a temporary home.
 * Single-instance tests play both the running application and later launches, with threads where
 * one side has to wait for the other.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "core/secrets.h"
#include "desktop/event_names.h"
#include "desktop/page_log.h"
#include "desktop/plugins.h"
#include "desktop/single_instance.h"
#include "log_capture.h"
#include "recording_app.h"
#include "test_home.h"

using testing_support::RecordingApp;
using testing_support::RecordingWindow;

namespace {

// A new FrameworkCommands is made for each call, so anything that lasts between calls, such as an
// opened window, lives in app. The callback writes into a local variable, so the answer has to
// arrive before handle returns. For a refused command the returned value is the error text.
json call_fw(RecordingApp& app, const std::string& window, const std::string& cmd, const json& args,
             bool* ok = nullptr) {
    desktop::FrameworkCommands fw({}, desktop::GrantTable::app(), nullptr, nullptr);
    std::optional<vk::ipc::Answer> got;
    fw.handle(app, window, true, cmd, args, [&](const vk::ipc::Answer& a) { got = a; });
    EXPECT_TRUE(got) << cmd;
    if (ok) *ok = got && got->ok;
    return got ? got->value : json();
}

TEST(ShellOpen, OnlyWebMailAndTelephoneAddresses) {
    struct Case {
        const char* target;
        bool allowed;
    } cases[] = {{"https://example.com/a?b=1", true},
                 {"HTTP://example.com", true},
                 {"mailto:a@b.c", true},
                 {"tel:+123", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"http:example.com", false},
                 {"https://", false},
                 {"/usr/bin/xterm", false},
                 {"vostrelk://localhost/", false},
                 {"", false},
                 {"smb://host/share", false}};
    for (const auto& c : cases) EXPECT_EQ(desktop::shell_open_allowed(c.target), c.allowed) << c.target;
}

// Permission depends on the window that sends the command, not on the one it names. The main
// window exists from the start, while the popup has to be added.
TEST(FrameworkCommands, RefusedCommandsNeverReachTheWindow) {
    RecordingApp app;
    app.add_window("popup-window");
    bool ok = true;
    auto e = call_fw(app, "popup-window", "plugin:window.hide", {{"label", "main"}}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(e.get<std::string>().find("not allowed on window \"popup-window\""), std::string::npos);
    EXPECT_TRUE(std::static_pointer_cast<RecordingWindow>(app.get_window("main"))->calls().empty());

    call_fw(app, "popup-window", "plugin:window.close", {{"label", "main"}}, &ok);
    EXPECT_FALSE(ok) << "the popup closes itself only";
    EXPECT_TRUE(std::static_pointer_cast<RecordingWindow>(app.get_window("main"))->calls().empty());
    // Without a label the command applies to the sending window, so here the popup closes itself.
    call_fw(app, "popup-window", "plugin:window.close", json::object(), &ok);
    EXPECT_TRUE(ok);

    call_fw(app, "main", "plugin:window.hide", json::object(), &ok);
    EXPECT_TRUE(ok);
    call_fw(app, "main", "plugin:window.show", {{"label", "popup-window"}}, &ok);
    EXPECT_TRUE(ok);
    // The exact lists show that the refused commands left no trace: main saw its own hide, and the
    // popup its own close followed by the show that main asked for.
    EXPECT_EQ(std::static_pointer_cast<RecordingWindow>(app.get_window("main"))->calls(),
              (std::vector<std::string>{"hide"}));
    EXPECT_EQ(std::static_pointer_cast<RecordingWindow>(app.get_window("popup-window"))->calls(),
              (std::vector<std::string>{"close", "show"}));
}

TEST(FrameworkCommands, EventsFromThePageGoToTheApplicationHandle) {
    RecordingApp app;
    app.add_window("popup-window");
    bool ok = false;
    // An event sent without a payload is recorded with a null one.
    call_fw(app, "popup-window", "plugin:event.emit", {{"event", "popup-shown"}}, &ok);
    EXPECT_TRUE(ok);
    call_fw(app, "main", "plugin:event.emit_to", {{"target", "popup-window"}, {"event", "x"}, {"payload", {1, 2}}},
            &ok);
    EXPECT_TRUE(ok);
    auto ev = app.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].event, "popup-shown");
    EXPECT_TRUE(ev[0].payload.is_null());
    EXPECT_EQ(ev[1].target, "popup-window");
    EXPECT_EQ(ev[1].payload, json({1, 2}));
    // The event name must be a string, so a number is refused.
    call_fw(app, "main", "plugin:event.emit", {{"event", 5}}, &ok);
    EXPECT_FALSE(ok);
}

// What a page sends back through the bridge (a line for the log, an event for another window, a
// call the back end refuses) may quote a secret the page was shown before it was masked or typed
// itself; each road out masks it as the back end's own texts are.
TEST(FrameworkCommands, WhatThePageLogsEmitsOrIsRefusedCarriesNoKnownSecret) {
    // Three forms of one secret: the whole token, the part after the colon, and that part
    // percent-encoded, with / as %2F and + as %2B.
    const std::string secret = "102030:PAGEsec/ret+55", part = "PAGEsec/ret+55", encoded = "PAGEsec%2Fret%2B55";
    // Only the whole token is registered, so the mask has to recognise the other two forms by
    // itself.
    vk::secrets::remember(secret, vk::secrets::Keep::always);
    struct Case {
        const char* name;
        const char* window;
        std::string cmd;
        json args;
    };
    // One case for each way out of the bridge: the log, an event to the application, an event to
    // one window and the text of a refusal. Some secrets sit deep in nested objects or lists, so
    // masking must reach into the payload.
    const std::vector<Case> cases = {
        {"a line the main page logs",
         "main",
         "plugin:log.log",
         {{"level", "warn"}, {"message", "bad token " + secret + " / " + part}}},
        {"an event the popup sends",
         "popup-window",
         "plugin:event.emit",
         {{"event", "popup-shown"}, {"payload", {{"text", "half " + part}, {"list", {encoded}}}}}},
        {"an event sent to one window",
         "main",
         "plugin:event.emit_to",
         {{"target", "popup-window"}, {"event", "x"}, {"payload", {{"deep", {{"at", "/bot" + encoded + "/getMe"}}}}}}},
        {"an address the popup may not open", "popup-window", "plugin:shell.open", {{"path", "ftp://h/x?q=" + part}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingApp app;
        app.add_window("popup-window");
        testing_support::LogCapture log;
        const auto answer = call_fw(app, c.window, c.cmd, c.args);
        // Log, answer and event payloads are joined so that a leak in one of them fails the case.
        // Requiring *** as well keeps a case that produced no output from passing.
        std::string all = log.text() + answer.dump();
        for (const auto& e : app.events()) all += e.payload.dump();
        EXPECT_NE(all.find("***"), std::string::npos) << all;
        for (const auto& s : {secret, part, encoded}) EXPECT_EQ(all.find(s), std::string::npos) << s << " in " << all;
    }
    // The back end's own lines reach the pages' consoles through the same mask.
    RecordingApp app;
    // The sink forwards to app, a local of this test, so it is removed from the global logger
    // before app goes away.
    auto sink = desktop::make_page_log_sink(app);
    vk::log::add_sink(sink);
    vk::log::get("vostrelk_app_lib::commands::test")->warn("refused {} at /bot{}/getMe", part, encoded);
    vk::log::remove_sink(sink);
    const auto events = app.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, desktop::events::kLogRecord);
    // Only the secret is replaced; the /bot and /getMe around it stay readable.
    EXPECT_EQ(events.back().payload["message"], "refused *** at /bot***/getMe");
}

// The popup is created through the bridge and then queried from main, so the values must survive
// from the page's options to the window and back.
TEST(FrameworkCommands, WindowPlaceSizeAndFlagsAreRead) {
    RecordingApp app;
    bool ok = false;
    call_fw(app, "main", "plugin:webview.create_webview_window",
            {{"options",
              {{"label", "popup-window"},
               {"url", "index.html#/popup"},
               {"width", 360},
               {"height", 240},
               {"x", 904},
               {"y", 432},
               {"decorations", false},
               {"alwaysOnTop", true},
               {"focus", false},
               {"resizable", false}}}},
            &ok);
    ASSERT_TRUE(ok);
    // The label makes main ask about the popup instead of itself.
    const json popup = {{"label", "popup-window"}};
    struct Case {
        const char* cmd;
        json expected;
    };
    // Inner and outer values are expected to be equal, and the scale factor to be 1.0.
    for (const auto& c : std::vector<Case>{
             {"plugin:window.outer_position", {{"x", 904}, {"y", 432}}},
             {"plugin:window.inner_position", {{"x", 904}, {"y", 432}}},
             {"plugin:window.inner_size", {{"width", 360}, {"height", 240}}},
             {"plugin:window.outer_size", {{"width", 360}, {"height", 240}}},
             {"plugin:window.scale_factor", 1.0},
             {"plugin:window.is_always_on_top", true},
             {"plugin:window.is_decorated", false},
             {"plugin:window.is_resizable", false},
             {"plugin:window.is_focused", false},
             {"plugin:window.is_minimized", false},
             {"plugin:window.is_fullscreen", false},
         }) {
        EXPECT_EQ(call_fw(app, "main", c.cmd, popup, &ok), c.expected) << c.cmd;
        EXPECT_TRUE(ok) << c.cmd;
    }
    // The popup reads none of them about itself: its grants stop at its monitor.
    auto refused = call_fw(app, "popup-window", "plugin:window.outer_position", json::object(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(refused.get<std::string>().find("not allowed"), std::string::npos);
}

TEST(WindowOptions, ReadFromThePageStrictly) {
    // The relative page address is resolved against the application's origin, with its fragment
    // and the query inside that kept unchanged.
    auto c = desktop::window_config_from_options({{"label", "popup-window"},
                                                  {"url", "index.html#/popup?config=eyJ9"},
                                                  {"width", 360},
                                                  {"height", 240},
                                                  {"x", 904},
                                                  {"y", 432},
                                                  {"decorations", false},
                                                  {"transparent", true},
                                                  {"alwaysOnTop", true},
                                                  {"skipTaskbar", true},
                                                  {"focus", false},
                                                  {"resizable", false},
                                                  {"shadow", false}});
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->url, "vostrelk://localhost/index.html#/popup?config=eyJ9");
    EXPECT_EQ(c->x, 904);
    EXPECT_TRUE(c->transparent && c->always_on_top && c->skip_taskbar);
    EXPECT_FALSE(c->focus || c->decorations || c->resizable || c->shadow);

    // A full http address is not rewritten.
    auto ext = desktop::window_config_from_options({{"label", "chat-window"}, {"url", "http://127.0.0.1:18789/"}});
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->url, "http://127.0.0.1:18789/");

    // In turn: no label, a label with a space, a width given as text, a focus flag given as a
    // number, a negative height, and an array in place of an object. Wrong types are refused, not
    // converted.
    for (const auto& bad : {json{{"url", "index.html"}}, json{{"label", "a b"}}, json{{"label", "x"}, {"width", "300"}},
                            json{{"label", "x"}, {"focus", 1}}, json{{"label", "x"}, {"height", -1}}, json::array()})
        EXPECT_FALSE(desktop::window_config_from_options(bad)) << bad.dump();
}

TEST(AppUrl, OnlyOurOriginCounts) {
    EXPECT_TRUE(desktop::is_app_url("vostrelk://localhost/index.html"));
    EXPECT_TRUE(desktop::is_app_url("vostrelk://localhost/#/popup"));
    EXPECT_FALSE(desktop::is_app_url("vostrelk://localhost.evil.example/"));
    EXPECT_FALSE(desktop::is_app_url("vostrelk://localhost@evil/"));
    EXPECT_FALSE(desktop::is_app_url("http://127.0.0.1/"));
    EXPECT_EQ(desktop::resolve_app_url("/index.html"), "vostrelk://localhost/index.html");
    EXPECT_EQ(desktop::resolve_app_url("about:blank"), "about:blank");
}

// The entry goes to the configuration folder the session names, else to ~/.config.
TEST(Autostart, XdgEntryCarriesMinimizedAndGoesAway) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "XDG_CONFIG_HOME set" : "XDG_CONFIG_HOME empty");
        testing_support::TempHome h;
        // The override has to be in place before apply_to_process copies the variables into the
        // environment. An empty value counts as unset, so the entry is expected under .config in
        // the home.
        if (!named) h.vars["XDG_CONFIG_HOME"] = "";
        h.apply_to_process();
        const auto entry = (named ? h.root() / "config" : h.home() / ".config") / "autostart/com.example.app.desktop";
        auto a = desktop::make_xdg_autostart("com.example.app", "/opt/my app/vostrelk-app", {"--minimized"});
        EXPECT_EQ(a->is_enabled().value(), false);
        ASSERT_TRUE(a->enable());
        EXPECT_EQ(a->is_enabled().value(), true);
        auto text = h.read(entry);
        // The program and each argument are quoted separately; without quotes the space in "my
        // app" would split the path in two.
        EXPECT_NE(text.find("Exec=\"/opt/my app/vostrelk-app\" \"--minimized\"\n"), std::string::npos) << text;
        ASSERT_TRUE(a->disable());
        EXPECT_FALSE(std::filesystem::exists(entry));
        EXPECT_EQ(a->is_enabled().value(), false);
        EXPECT_TRUE(a->disable()) << "disabling twice is not an error";
    }
}

// What the entry's Exec line must hold for each application path: a reader undoes the key file's string
// escapes (\\ → \), then the argument quoting (\" → "), then the field codes (%% → %). An earlier form left
// `%` bare (read as a field code) and wrote \" (which the key file refuses as an unknown escape).
TEST(Autostart, EveryCharacterOfTheApplicationPathSurvivesTheExecLine) {
    // The raw strings show the bytes in the file. A double quote first becomes \" by argument
    // quoting, and the key file's escape then doubles the backslash, giving \\". A backslash goes
    // through both steps as well: one becomes two, then four. Text outside ASCII is left
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/my app/vostrelk-app", R"("/opt/my app/vostrelk-app")"},
        {"/opt/100%/app", R"("/opt/100%%/app")"},
        {"/opt/%u%f/app", R"("/opt/%%u%%f/app")"},
        {R"(/opt/a"b/app)", R"("/opt/a\\"b/app")"},
        {"/opt/$HOME/`id`/app", R"("/opt/\\$HOME/\\`id\\`/app")"},
        {R"(/opt/back\slash/app)", R"("/opt/back\\\\slash/app")"},
        {"/opt/中文/app", R"("/opt/中文/app")"},
    };
    for (const auto& [exe, quoted] : cases) {
        testing_support::TempHome h;
        h.apply_to_process();
        auto a = desktop::make_xdg_autostart("com.example.app", exe, {"--minimized"});
        ASSERT_TRUE(a->enable()) << exe;
        auto text = h.read(h.root() / "config/autostart/com.example.app.desktop");
        // The newlines on both sides pin the whole line, so extra text before or after it would
        // fail.
        EXPECT_NE(text.find("\nExec=" + quoted + " \"--minimized\"\n"), std::string::npos) << exe << "\n" << text;
    }
}

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst) {
    testing_support::TempHome h;
    auto sock = h.root() / "run" / "instance.sock";
    // Preset to the opposite of the expected answer, so the check proves that acquire sets it.
    bool told = true;
    auto first = desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, told);
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(told);
    // The second launch needs its own thread because acquire waits for the holder to take the
    // launch, which happens in accept_one below. Its result is an error even when the hand-over
    // worked; the flag tells that another instance was found.
    std::thread second([&] {
        bool t = false;
        auto r = desktop::SingleInstance::acquire(sock, {{"app", "--skip-npm-install"}, "/work"}, t);
        EXPECT_FALSE(r);
        EXPECT_TRUE(t);
    });
    auto launch = first->accept_one();
    second.join();
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args, (std::vector<std::string>{"app", "--skip-npm-install"}));
    EXPECT_EQ(launch->cwd, "/work");
}

TEST(SingleInstance, ALaunchDroppedByAnEndingInstanceTakesItsPlace) {
    testing_support::TempHome h;
    auto sock = h.root() / "instance.sock";
    bool told = false;
    // Held in an optional so that the instance can be ended at a chosen moment with reset.
    auto first = std::make_optional(desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, told));
    ASSERT_TRUE(*first) << first->error();
    bool second_told = true;
    std::optional<vk::result<desktop::SingleInstance>> second;
    std::thread launch([&] { second.emplace(desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, second_told)); });
    // The first instance ends with the launch waiting unread in its backlog.
    pollfd p{(*first)->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    first.reset();
    launch.join();
    // Nobody took the launch, so it must not report a hand-over but become the instance itself.
    EXPECT_FALSE(second_told);
    ASSERT_TRUE(*second) << second->error();
    // It is the instance now: the next launch is handed to it.
    std::thread third([&] {
        bool t = false;
        EXPECT_FALSE(desktop::SingleInstance::acquire(sock, {{"app", "again"}, "/"}, t));
        EXPECT_TRUE(t);
    });
    auto l = (*second)->accept_one();
    third.join();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->args, (std::vector<std::string>{"app", "again"}));
}

TEST(SingleInstance, AHolderThatNeverAnswersEndsTheLaunchWithWordsNotASecondInstance) {
    testing_support::TempHome h;
    auto sock = h.root() / "instance.sock";
    bool told = false;
    // The first instance is frozen: it holds the place and never reads a launch.
    auto frozen = desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, told);
    ASSERT_TRUE(frozen) << frozen.error();
    bool second_told = false;
    // The 200 ms limit keeps the test short. The flag is true because another instance holds the
    // place, yet the error differs from kHandedOver since the launch was never taken.
    auto second =
        desktop::SingleInstance::acquire(sock, {{"app", "again"}, "/"}, second_told, std::chrono::milliseconds(200));
    EXPECT_TRUE(second_told);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error(), desktop::SingleInstance::kHandedOver);
    EXPECT_NE(second.error().find("did not take the launch"), std::string::npos) << second.error();
}

TEST(SingleInstance, WhateverStandsBesideTheSocketThereIsOneInstanceOnly) {
    namespace stdfs = std::filesystem;
    const auto nothing = [](const stdfs::path&) {};
    // Each case puts something in the way before the first launch. listens says whether a socket
    // can still be opened, and usable whether the place can be held at all.
    struct Case {
        const char* name;
        std::string folder;  // of the socket, in the home
        std::function<void(const stdfs::path& sock)> leave;
        bool listens;        // whether the instance can still receive launches
        bool usable = true;  // whether the socket's folder can be made and locked at all
    } cases[] = {
        {"a folder at the socket path", ".", [](const stdfs::path& s) { stdfs::create_directories(s / "inside"); },
         false},
        {"a folder at a lock file's path", ".",
         [](const stdfs::path& s) { stdfs::create_directories(s.string() + ".lock/inside"); }, true},
        {"a dangling link at a lock file's path", ".",
         [](const stdfs::path& s) { stdfs::create_symlink("/nonexistent/x", s.string() + ".lock"); }, true},
        {"a folder too deep for a socket's address", std::string(120, 'd'), nothing, false},
        {"a file at the socket folder's path", "app-data",
         [](const stdfs::path& s) { std::ofstream(s.parent_path()) << "x"; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempHome h;
        // Normalising drops the "." component, so the parent path is spelled the way the error
        // message is expected to spell it. The 120-character folder makes the path longer than the
        // 108 bytes Linux allows in a Unix socket address.
        auto sock = (h.root() / c.folder / "instance.sock").lexically_normal();
        c.leave(sock);
        if (!c.usable) {
            ASSERT_TRUE(stdfs::is_regular_file(sock.parent_path()));
            // Nobody can hold the place: every launch is refused, naming the folder, and none runs.
            for (int launch = 0; launch < 2; ++launch) {
                // The second round shows that a refused launch leaves nothing behind that would
                // let the next one through.
                bool told = true;
                auto r = desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, told);
                ASSERT_FALSE(r);
                EXPECT_FALSE(told);
                EXPECT_NE(r.error().find("data folder " + sock.parent_path().string() + ": "), std::string::npos)
                    << r.error();
            }
            continue;
        }
        bool told = true;
        auto first = std::make_optional(desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, told));
        ASSERT_TRUE(*first) << first->error();
        EXPECT_FALSE(told);
        // A negative descriptor means there is no socket to receive launches.
        EXPECT_EQ((*first)->fd() >= 0, c.listens);  // without a socket it still holds the place
        bool second_told = false;
        // Even with no socket to connect to, a second launch must find the place taken and give
        // up.
        auto second =
            desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, second_told, std::chrono::milliseconds(200));
        EXPECT_FALSE(second);
        EXPECT_TRUE(second_told);
        // The place comes free with the instance.
        first.reset();
        bool third_told = true;
        auto third = desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, third_told);
        EXPECT_TRUE(third) << third.error();
        EXPECT_FALSE(third_told);
    }
}

TEST(SingleInstance, AHolderThatKeepsTricklingBytesEndsTheLaunchWithinItsLimit) {
    testing_support::TempHome h;
    auto sock = h.root() / "instance.sock";
    bool told = false;
    auto holder = desktop::SingleInstance::acquire(sock, {{"app"}, "/"}, told);
    ASSERT_TRUE(holder) << holder.error();
    // It reads the launch, then sends a byte now and then for far longer than the launch's limit
    // before it closes cleanly, as if it had taken the launch.
    std::atomic<bool> done{false};
    // The thread plays the holder by hand: it accepts the connection and reads until the launch
    // has finished sending. It then sends one byte about every 50 ms, at most 200 of them, or
    // roughly ten seconds. Each byte comes well inside the 200 ms limit, so a timeout restarted by
    // each read would not end the wait; only one limit for the whole exchange does.
    std::thread trickle([&] {
        pollfd p{holder->fd(), POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return;
        const vk::unique_fd connection = holder->accept_connection();
        const int c = connection.get();
        char buf[256];
        while (::recv(c, buf, sizeof(buf), 0) > 0) {
        }
        for (int i = 0; i < 200 && !done.load(); ++i) {
            // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that
            // would end the test process.
            if (::send(c, "x", 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    bool second_told = false;
    auto second =
        desktop::SingleInstance::acquire(sock, {{"app", "again"}, "/"}, second_told, std::chrono::milliseconds(200));
    // Stops the trickle early, so the join does not wait out the remaining bytes.
    done.store(true);
    trickle.join();
    EXPECT_TRUE(second_told);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("did not take the launch"), std::string::npos) << second.error();
}

TEST(SingleInstance, ALaunchTrickledByteByByteIsReadWithinOneLimit) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The client sends a few bytes of a launch and then nothing more, without closing.
    ASSERT_EQ(::send(pair[1], "{\"ar", 4, 0), 4);
    // read_launch takes over pair[0] through the unique_fd, so the test closes only pair[1]. The
    // peer stays open and silent, and the 100 ms limit is what ends the read.
    auto l = desktop::SingleInstance::read_launch(vk::unique_fd(pair[0]), std::chrono::milliseconds(100));
    EXPECT_FALSE(l);
    ::close(pair[1]);
    // A whole launch from a connection that closes is read as before.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string msg = R"({"args":["app","--x"],"cwd":"/w"})";
    // Shutting down the write side afterwards marks the end of the message, while pair[1] itself
    // stays open until the launch has been read.
    ASSERT_EQ(::send(pair[1], msg.data(), msg.size(), 0), static_cast<ssize_t>(msg.size()));
    ::shutdown(pair[1], SHUT_WR);
    l = desktop::SingleInstance::read_launch(vk::unique_fd(pair[0]));
    ::close(pair[1]);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->args, (std::vector<std::string>{"app", "--x"}));
}

TEST(SingleInstance, AStaleSocketFileIsTakenOver) {
    testing_support::TempHome h;
    // A crashed instance leaves its socket file behind with nobody listening.
    h.write("../instance.sock", "");
    bool told = true;
    // The launch is left empty because nobody will receive it. A file at the socket's path is no
    // proof of a running instance, so this launch must become the instance and report no
    // hand-over.
    auto r = desktop::SingleInstance::acquire(h.root() / "instance.sock", {}, told);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(told);
}

}  // namespace
