// The credential-store seam: one secret by name in the system's protected store. On macOS
// that is the login keychain; on Linux the session's secret service, and without one a
// store in memory that lasts as long as the process (nothing is ever written in the clear).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"

namespace platform {

// Thread-safe. The public methods check the name and log the operation (never the secret);
// the forms fill in the *_impl methods.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Nothing when the store holds no secret of that name.
    vk::result<std::optional<std::string>> read(const std::string& name);
    vk::status write(const std::string& name, const std::string& secret);
    // Removing a secret that is not there succeeds.
    vk::status remove(const std::string& name);

private:
    virtual vk::result<std::optional<std::string>> read_impl(const std::string& name) = 0;
    virtual vk::status write_impl(const std::string& name, const std::string& secret) = 0;
    virtual vk::status remove_impl(const std::string& name) = 0;
};

// Secrets held in this process only.
class MemoryCredentialStore : public CredentialStore {
protected:
    vk::result<std::optional<std::string>> read_impl(const std::string& name) override;
    vk::status write_impl(const std::string& name, const std::string& secret) override;
    vk::status remove_impl(const std::string& name) override;

private:
    std::mutex mu_;
    std::map<std::string, std::string> secrets_;
};

// The session's secret service. When none is reachable, or it fails, the store logs one
// warning and keeps the secrets in memory from then on, for the life of the process.
std::unique_ptr<CredentialStore> make_system_credential_store();

// The process's store: the system one unless a test has put its own in place.
CredentialStore& credential_store();
// Set before the first use (tests, the runner).
void set_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace platform
