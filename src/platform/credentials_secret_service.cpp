// The Linux form of the credential store: the session's secret service through libsecret.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "core/handle.h"
#include "core/logging.h"
#include "platform/credentials.h"
#include "platform/glib_handle.h"
#include "platform/system.h"

namespace platform {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::platform::credentials"); }

// Items are found by the application and the secret's name, as a keychain item is by its
// service and account.
const SecretSchema* schema() {
    static const SecretSchema s = {"com.rivoxen.vostrelktool.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

using PasswordPtr = vk::unique_handle<gchar, secret_password_free>;

class SecretServiceStore : public MemoryCredentialStore {
private:
    vk::result<std::optional<std::string>> read_impl(const std::string& name) override {
        std::lock_guard lk(mu_);
        if (in_memory()) return MemoryCredentialStore::read_impl(name);
        GError* raw = nullptr;
        PasswordPtr secret(secret_password_lookup_sync(schema(), nullptr, &raw, "service", kAppIdentifier, "account",
                                                       name.c_str(), nullptr));
        GErrorPtr error(raw);
        if (error) {
            fall_back(error->message);
            return MemoryCredentialStore::read_impl(name);
        }
        if (!secret) return std::optional<std::string>();
        return std::optional<std::string>(std::string(secret.get()));
    }

    vk::status write_impl(const std::string& name, const std::string& secret) override {
        std::lock_guard lk(mu_);
        if (in_memory()) return MemoryCredentialStore::write_impl(name, secret);
        const std::string label = "VostrelkTool: " + name;
        GError* raw = nullptr;
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &raw,
                                   "service", kAppIdentifier, "account", name.c_str(), nullptr);
        GErrorPtr error(raw);
        if (error) {
            fall_back(error->message);
            return MemoryCredentialStore::write_impl(name, secret);
        }
        return {};
    }

    vk::status remove_impl(const std::string& name) override {
        std::lock_guard lk(mu_);
        if (in_memory()) return MemoryCredentialStore::remove_impl(name);
        GError* raw = nullptr;
        // False without an error means there was nothing to remove.
        secret_password_clear_sync(schema(), nullptr, &raw, "service", kAppIdentifier, "account", name.c_str(),
                                   nullptr);
        GErrorPtr error(raw);
        if (error) {
            fall_back(error->message);
            return MemoryCredentialStore::remove_impl(name);
        }
        return {};
    }

    bool in_memory() {
        if (memory_only_) return true;
        // A bus GLib would start itself through X11 outlives the application: that counts as none.
        if (!session_bus_configured()) fall_back("no session bus is configured");
        return memory_only_;
    }

    // Once the service has failed, every later call stays in memory, so a read sees the last write.
    void fall_back(const std::string& why) {
        memory_only_ = true;
        logger()->warn(
            "[credentials] the system secret service is not available ({}); secrets are kept in memory "
            "until the application ends",
            why);
    }

    std::mutex mu_;
    bool memory_only_ = false;
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace platform
