// The credential commands' name rule and the credential store's forms.
#include "commands/credentials/credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "env_var.h"
#include "log_capture.h"
#include "platform/credentials.h"
#include "recording_credentials.h"

namespace {

namespace cred = commands::credentials;
using testing_support::RecordingCredentialStore;

// The credential store is process-wide, so each test installs its own and TearDown takes it out
// again; otherwise a later test would run against this one. The fixture keeps a shared pointer in
// order to inject failures and read the recorded calls.
class CredentialCommands : public ::testing::Test {
protected:
    void SetUp() override { platform::set_credential_store(store); }
    void TearDown() override { platform::set_credential_store(nullptr); }
    std::shared_ptr<RecordingCredentialStore> store = std::make_shared<RecordingCredentialStore>();
};

// A token that was never written, or was removed, reads as an empty string and not as an error.
// The second write replaces the first, and removing twice succeeds both times.
TEST_F(CredentialCommands, WriteReadRemoveAndMissingReadsEmpty) {
    EXPECT_EQ(cred::credential_store_read(cred::kUserToken).value(), "");
    ASSERT_TRUE(cred::credential_store_write(cred::kUserToken, "tk-1"));
    ASSERT_TRUE(cred::credential_store_write(cred::kUserToken, "tk-2"));
    EXPECT_EQ(cred::credential_store_read(cred::kUserToken).value(), "tk-2");
    ASSERT_TRUE(cred::credential_store_remove(cred::kUserToken));
    ASSERT_TRUE(cred::credential_store_remove(cred::kUserToken));
    EXPECT_EQ(cred::credential_store_read(cred::kUserToken).value(), "");
}

TEST_F(CredentialCommands, OnlyTheUserTokenIsReachable) {
    // Near misses of the accepted name: other case, a space at either end, a path suffix. The
    // 21-byte entry is the 19-character name, a NUL and an x; a comparison that stopped at the NUL
    // would accept it.
    const std::string names[] = {"",
                                 "login",
                                 "VOSTRELK_USER_TOKEN",
                                 "vostrelk_user_token ",
                                 " vostrelk_user_token",
                                 std::string("vostrelk_user_token\0x", 21),
                                 "vostrelk_user_token/../x"};
    for (const auto& name : names) {
        EXPECT_FALSE(cred::credential_store_read(name)) << name;
        EXPECT_FALSE(cred::credential_store_write(name, "s")) << name;
        auto r = cred::credential_store_remove(name);
        ASSERT_FALSE(r) << name;
        EXPECT_NE(r.error().find("not one the application keeps"), std::string::npos);
    }
    // The name is checked before the store is touched, so refused calls leave no record.
    EXPECT_TRUE(store->calls().empty());
}

TEST_F(CredentialCommands, AFailingStoreIsAnErrorAndTheSecretStaysOutOfTheLog) {
    testing_support::LogCapture log;
    ASSERT_TRUE(cred::credential_store_write(cred::kUserToken, "tk-secret-9"));
    // The failure is set after one good write, so the calls below fail in the store and not on the
    // name.
    store->fail_with("the keyring is locked");
    EXPECT_EQ(cred::credential_store_read(cred::kUserToken).error(), "the keyring is locked");
    EXPECT_FALSE(cred::credential_store_write(cred::kUserToken, "tk-secret-10"));
    EXPECT_FALSE(cred::credential_store_remove(cred::kUserToken));
    EXPECT_TRUE(log.has("reading vostrelk_user_token failed: the keyring is locked"));
    // The shared prefix covers both tk-secret-9 and tk-secret-10.
    EXPECT_EQ(log.text().find("tk-secret"), std::string::npos);
    using C = RecordingCredentialStore::CallRecord;
    // Failing calls are recorded too, which shows that each command reached the store once and was
    // not retried.
    EXPECT_EQ(store->calls(), (std::vector<C>{{"write", cred::kUserToken},
                                              {"read", cred::kUserToken},
                                              {"write", cred::kUserToken},
                                              {"remove", cred::kUserToken}}));
}

// The explicit length 3 keeps the NUL inside the secret. The read afterwards succeeds with an
// empty optional: an absent entry is not an error, and the refused write stored nothing.
TEST(CredentialStore, RefusesANulInTheSecret) {
    platform::MemoryCredentialStore s;
    EXPECT_FALSE(s.write("a", std::string("x\0y", 3)));
    EXPECT_FALSE(s.read("a").value().has_value());
}

using testing_support::EnvVar;

// The text in what contains spaces and cannot serve as a test name, so the suffix is chosen below
// by whether bus is null.
struct NoServiceCase {
    const char* what;
    const char* bus;
};

class SystemStoreWithoutService : public ::testing::TestWithParam<NoServiceCase> {};

// XDG_RUNTIME_DIR is overridden as well because D-Bus clients can find a session bus through that
// folder when no address is given. The store must then still write, read and remove for the life
// of the process.
TEST_P(SystemStoreWithoutService, KeepsSecretsInMemoryWithOneWarning) {
    EnvVar bus("DBUS_SESSION_BUS_ADDRESS", GetParam().bus);
    EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
    testing_support::LogCapture log;
    auto s = platform::make_system_credential_store();
    EXPECT_FALSE(s->read("n").value().has_value());
    ASSERT_TRUE(s->write("n", "tk-in-memory"));
    EXPECT_EQ(s->read("n").value(), "tk-in-memory");
    ASSERT_TRUE(s->remove("n"));
    EXPECT_FALSE(s->read("n").value().has_value());
    const auto text = log.text();
    const std::string warning = "the system secret service is not available";
    const auto first = text.find(warning);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching again from just past the first hit proves there is a single warning, although the
    // store was used five times.
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("tk-in-memory"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemStoreWithoutService,
    ::testing::Values(NoServiceCase{"no session bus", nullptr},
                      NoServiceCase{"a bus nobody serves", "unix:path=/nonexistent/vk-test-bus-socket"}),
    [](const auto& info) { return info.param.bus ? std::string("unserved_bus") : std::string("no_bus"); });

}  // namespace
