/*
 * Checks which commands a window may call, and from which origin, by asking grant tables and
 * comparing their answers. Two tests query the application's own table, `GrantTable::app()`: one
 * runs a list of single questions, the other compares the popup window's whole list of commands.
 * The other two build small tables from hand-written capabilities, so the matching rules are
 * tested apart from what the application grants. A change to the application's grants therefore
 * shows up in the first pair, a change to the rules possibly in both.
 */
#include "desktop/grants.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_home.h"

namespace {

// One question to the table and its expected answer; the first three fields are passed to
// `check()` in this order.
struct GrantCase {
    const char* command;
    // Matched as a plain label: the rows include an empty one and `main*`, and both must be
    // refused.
    const char* window;
    // False stands for a call from outside the application; such rows get `_from_outside` in their
    // test name.
    bool local;
    bool allowed;
};

class AppGrants : public ::testing::TestWithParam<GrantCase> {};

// A refusal must also name the command in its error text, whichever of window, origin or command
// caused it.
TEST_P(AppGrants, HoldPerWindow) {
    auto c = GetParam();
    auto r = desktop::GrantTable::app().check(c.command, c.window, c.local);
    // The cast reduces the result to granted or refused, so that it compares with the plain flag
    // of the row.
    EXPECT_EQ(static_cast<bool>(r), c.allowed) << c.command << " on " << c.window;
    if (!r) {
        EXPECT_NE(r.error().find(c.command), std::string::npos);
    }
}

// Several rows differ in one input to show that it decides. `plugin:window.set_title` is granted
// on `main` locally, refused on `main` from outside, and refused on `popup-window` locally.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppGrants,
    ::testing::Values(
        // The main window: defaults plus the extra window, shell and webview permissions.
        GrantCase{"plugin:window.set_title", "main", true, true}, GrantCase{"plugin:window.hide", "main", true, true},
        GrantCase{"plugin:window.start_dragging", "main", true, true},
        GrantCase{"plugin:webview.create_webview_window", "main", true, true},
        GrantCase{"plugin:app.version", "main", true, true}, GrantCase{"plugin:dialog.open", "main", true, true},
        GrantCase{"plugin:autostart.enable", "main", true, true}, GrantCase{"plugin:log.log", "main", true, true},
        GrantCase{"plugin:shell.open", "main", true, true}, GrantCase{"plugin:event.unlisten", "main", true, true},
        GrantCase{"plugin:window.set_size", "main", true, false},
        GrantCase{"plugin:window.set_always_on_top", "main", true, false},
        GrantCase{"plugin:shell.execute", "main", true, false},
        GrantCase{"plugin:window.set_title", "main", false, false},
        // The popup window: six framework commands only.
        GrantCase{"plugin:event.emit", "popup-window", true, true},
        GrantCase{"plugin:event.listen", "popup-window", true, true},
        GrantCase{"plugin:shell.open", "popup-window", true, true},
        GrantCase{"plugin:window.close", "popup-window", true, true},
        GrantCase{"plugin:window.current_monitor", "popup-window", true, true},
        GrantCase{"plugin:window.start_dragging", "popup-window", true, true},
        GrantCase{"plugin:window.set_title", "popup-window", true, false},
        GrantCase{"plugin:app.bundle_type", "popup-window", true, false},
        GrantCase{"plugin:webview.create_webview_window", "popup-window", true, false},
        GrantCase{"plugin:event.unlisten", "popup-window", true, false},
        // The credential commands belong to the main window alone.
        GrantCase{"credential_store_read", "main", true, true},
        GrantCase{"credential_store_remove", "main", true, true},
        GrantCase{"credential_store_read", "popup-window", true, false},
        GrantCase{"credential_store_write", "popup-window", true, false},
        GrantCase{"credential_store_write", "login", true, false},
        // Application commands: the main window runs all of them, the popup window what its page
        // calls and nothing that changes anything, every other window none.
        GrantCase{"cleanup_vostrelk", "main", true, true}, GrantCase{"open_terminal_with_command", "main", true, true},
        GrantCase{"token_save_token", "main", true, true},
        GrantCase{"write_provider_config_direct", "main", true, true},
        GrantCase{"cleanup_vostrelk", "main", false, false}, GrantCase{"get_cached_pcid", "popup-window", true, true},
        GrantCase{"detect_platform", "popup-window", true, true},
        GrantCase{"plugin:app.version", "popup-window", true, true},
        GrantCase{"plugin:app.name", "popup-window", true, false},
        GrantCase{"plugin:app.identifier", "popup-window", true, false},
        GrantCase{"cleanup_vostrelk", "popup-window", true, false},
        GrantCase{"open_terminal_with_command", "popup-window", true, false},
        GrantCase{"token_save_token", "popup-window", true, false},
        GrantCase{"write_provider_config_direct", "popup-window", true, false},
        GrantCase{"greet", "popup-window", true, false}, GrantCase{"generate_pcid", "login", true, false},
        GrantCase{"cleanup_vostrelk", "no-such-window", true, false}, GrantCase{"cleanup_vostrelk", "", true, false},
        // Windows outside the table and look-alike labels get nothing.
        GrantCase{"plugin:event.emit", "login", true, false},
        GrantCase{"plugin:shell.open", "chat-window", true, false}, GrantCase{"plugin:event.emit", "Main", true, false},
        GrantCase{"plugin:event.emit", "main*", true, false},
        GrantCase{"plugin:window.show", "popup-window-2", true, false}),
    [](const auto& info) {
        const auto& c = info.param;
        // googletest needs a unique name for each row. `cleanup_vostrelk` on `main` appears with
        // both origins, so without the suffix two rows would share a name. The second argument
        // gives the row with the empty window label a readable name.
        return testing_support::case_name(c.command) + "_on_" + testing_support::case_name(c.window, "no_window") +
               (c.local ? "" : "_from_outside");
    });

// Equality also catches a grant too many, which the single rows above would miss unless one of
// them asked for that very command.
TEST(AppGrants, PopupHoldsExactlyWhatItsPageCalls) {
    auto got = desktop::GrantTable::app().allowed("popup-window");
    // Keep this list in sorted order: only `got` is sorted before the comparison, so an entry out
    // of place fails the test even when both hold the same commands.
    std::vector<std::string> want = {"detect_platform",
                                     "generate_pcid",
                                     "get_cached_pcid",
                                     "get_union_id_cmd",
                                     "is_devtools_enabled",
                                     "plugin:app.version",
                                     "plugin:event.emit",
                                     "plugin:event.listen",
                                     "plugin:shell.open",
                                     "plugin:window.close",
                                     "plugin:window.current_monitor",
                                     "plugin:window.start_dragging"};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST(GrantTable, EveryAppCommandLeavesFrameworkCommandsToTheirGrants) {
    // Capability `a` lists no commands and sets the last field; `b` lists one command and leaves
    // that field at its default. What window `one` may call thus comes from the flag alone.
    std::vector<desktop::Capability> caps = {{"a", "one", true, {}, true}, {"b", "two", true, {"named"}}};
    desktop::GrantTable t(caps);
    EXPECT_TRUE(t.check("anything", "one", true));
    EXPECT_TRUE(t.check("named", "one", true));
    // The flag does not reach `plugin:` commands; such a command would have to be listed by name.
    EXPECT_FALSE(t.check("plugin:x.y", "one", true));
    EXPECT_TRUE(t.check("named", "two", true));
    EXPECT_FALSE(t.check("anything", "two", true));
    // Pins the whole message, including the quotes around the window label.
    EXPECT_EQ(t.check("anything", "two", true).error(),
              "anything not allowed on window \"two\", no capability grants it");
}

TEST(GrantTable, AnyMatchingGrantAllowsAndRemoteGrantsIgnoreTheOrigin) {
    // `a` and `b` differ only in their window, so a question about `two` must look past `a`, which
    // lists the same command. `c` has the third field false, which opens it to calls that are not
    // local.
    std::vector<desktop::Capability> caps = {
        {"a", "one", true, {"plugin:x.y"}}, {"b", "two", true, {"plugin:x.y"}}, {"c", "three", false, {"plugin:x.y"}}};
    desktop::GrantTable t(caps);
    EXPECT_TRUE(t.check("plugin:x.y", "one", true));
    EXPECT_TRUE(t.check("plugin:x.y", "two", true));
    // Same command and window as the line before; only the origin changes, and `b` is limited to
    // local calls.
    EXPECT_FALSE(t.check("plugin:x.y", "two", false));
    EXPECT_TRUE(t.check("plugin:x.y", "three", false));
    // Commands match by their full name: `plugin:x.y` does not cover its neighbour `plugin:x.z`.
    EXPECT_FALSE(t.check("plugin:x.z", "one", true));
}

}  // namespace
