// The credential commands through the real dispatcher, against the runner's in-memory store.
#include <gtest/gtest.h>

#include "test_home.h"

using namespace testing_support;

namespace {

// The only credential name these tests expect to be accepted. It serves as the whole argument
// object for reads and removes, and as the base for writes.
const json kToken = {{"name", "vostrelk_user_token"}};

// Works on a copy, so the shared constant never carries a secret into a read or remove call.
json with_secret(const std::string& secret) {
    auto a = kToken;
    a["secret"] = secret;
    return a;
}

// The window is set on the call itself, beside its arguments, so a popup call differs from a
// permitted one only in its sender.
json from_popup(json c) {
    c["window"] = "popup-window";
    return c;
}

TEST(CredentialsIpc, WriteReadRemoveAndMissingReadsEmpty) {
    TempHome h;
    // Order matters: answers are looked up by command and zero-based occurrence, so reads 0, 1 and
    // 2 show the store before the write, after it and after the first remove.
    auto r = run_ipc(
        h, in_turn({call("credential_store_read", kToken), call("credential_store_write", with_secret("tk-runner-1")),
                    call("credential_store_read", kToken), call("credential_store_remove", kToken),
                    call("credential_store_read", kToken), call("credential_store_remove", kToken)}));
    EXPECT_EQ(r.answer("credential_store_read", 0)["ok"], "");
    EXPECT_EQ(r.answer("credential_store_write")["ok"], nullptr);
    EXPECT_EQ(r.answer("credential_store_read", 1)["ok"], "tk-runner-1");
    EXPECT_EQ(r.answer("credential_store_remove", 0)["ok"], nullptr);
    EXPECT_EQ(r.answer("credential_store_read", 2)["ok"], "");
    // Removing an entry that is already gone still counts as success.
    EXPECT_EQ(r.answer("credential_store_remove", 1)["ok"], nullptr);
    EXPECT_NE(r.stderr_text.find("[credentials] stored vostrelk_user_token"), std::string::npos);
    // The log may name the credential but must not contain its secret.
    EXPECT_EQ(r.stderr_text.find("tk-runner-1"), std::string::npos);
}

TEST(CredentialsIpc, OtherNamesAndThePopupWindowAreRefused) {
    TempHome h;
    // Refused calls count as occurrences too: write 0 stores tk-main, write 1 has the unknown name
    // and write 2 comes from the popup.
    auto r = run_ipc(h, in_turn({call("credential_store_write", with_secret("tk-main")),
                                 call("credential_store_read", {{"name", "login_password"}}),
                                 call("credential_store_write", {{"name", "other"}, {"secret", "x"}}),
                                 from_popup(call("credential_store_read", kToken)),
                                 from_popup(call("credential_store_write", with_secret("tk-popup"))),
                                 from_popup(call("credential_store_remove", kToken)),
                                 call("credential_store_read", kToken), call("credential_store_read")}));
    EXPECT_EQ(r.answer("credential_store_read", 0)["err"],
              "credential `login_password` is not one the application keeps");
    EXPECT_EQ(r.answer("credential_store_write", 1)["err"], "credential `other` is not one the application keeps");
    // The name is an accepted one here, so the refusal comes from the window alone.
    EXPECT_EQ(r.answer("credential_store_read", 1)["err"],
              "credential_store_read not allowed on window \"popup-window\", no capability grants it");
    EXPECT_EQ(r.answer("credential_store_write", 2)["err"],
              "credential_store_write not allowed on window \"popup-window\", no capability grants it");
    EXPECT_EQ(r.answer("credential_store_remove", 0)["err"],
              "credential_store_remove not allowed on window \"popup-window\", no capability grants it");
    // Nothing the popup sent reached the store.
    EXPECT_EQ(r.answer("credential_store_read", 2)["ok"], "tk-main");
    // Leaving the name out altogether gives an argument error, distinct from the one for an
    // unknown name.
    EXPECT_EQ(r.answer("credential_store_read", 3)["err"],
              "invalid args `name` for command `credential_store_read`: command credential_store_read missing "
              "required key name");
}

}  // namespace
