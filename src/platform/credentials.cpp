/*
 * Puts one checked and logged layer over the different stores, and holds the store the process
 * uses. A public call checks the name, hands the work to the virtual *_impl method and logs the
 * outcome by name only. Secrets that pass through are registered for masking. The map-backed form
 * here also serves as the fallback of the secret-service form.
 */
#include "platform/credentials.h"

#include "core/logging.h"
#include "core/secrets.h"

namespace platform {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::platform::credentials"); }

// A secret store keys on C strings: a NUL would silently cut the name or the secret.
vk::status check_name(const std::string& name) {
    if (name.empty()) return vk::fail("the credential name is empty");
    if (name.find('\0') != std::string::npos) return vk::fail("the credential name holds a NUL character");
    return {};
}

// Guards the pointer below, not the work done on the store, which has its own locking.
std::mutex g_mu;
std::shared_ptr<CredentialStore> g_store;

}  // namespace

vk::result<std::optional<std::string>> CredentialStore::read(const std::string& name) {
    if (auto ok = check_name(name); !ok) return vk::fail(ok.error());
    auto r = read_impl(name);
    // A stored secret is masked wherever a peer or the tool echoes it later.
    if (r && *r) vk::secrets::remember(**r);
    // Three outcomes are told apart: a failure, a secret found, and a successful read that found
    // none.
    if (!r)
        logger()->warn("[credentials] reading {} failed: {}", name, r.error());
    else
        logger()->info("[credentials] read {}: {}", name, r->has_value() ? "found" : "none stored");
    return r;
}

vk::status CredentialStore::write(const std::string& name, const std::string& secret) {
    if (auto ok = check_name(name); !ok) return ok;
    if (secret.find('\0') != std::string::npos) return vk::fail("the secret holds a NUL character");
    // Registered before the store is called, so the secret is already known for masking if the
    // write fails and its error is logged.
    vk::secrets::remember(secret);
    auto r = write_impl(name, secret);
    if (!r)
        logger()->warn("[credentials] storing {} failed: {}", name, r.error());
    else
        logger()->info("[credentials] stored {}", name);
    return r;
}

vk::status CredentialStore::remove(const std::string& name) {
    if (auto ok = check_name(name); !ok) return ok;
    auto r = remove_impl(name);
    if (!r)
        logger()->warn("[credentials] removing {} failed: {}", name, r.error());
    else
        logger()->info("[credentials] removed {}", name);
    return r;
}

vk::result<std::optional<std::string>> MemoryCredentialStore::read_impl(const std::string& name) {
    // This mutex is separate from the one in SecretServiceStore, which calls these methods while
    // holding its own; sharing one would deadlock.
    std::lock_guard lk(mu_);
    auto it = secrets_.find(name);
    if (it == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

vk::status MemoryCredentialStore::write_impl(const std::string& name, const std::string& secret) {
    std::lock_guard lk(mu_);
    secrets_[name] = secret;
    return {};
}

vk::status MemoryCredentialStore::remove_impl(const std::string& name) {
    std::lock_guard lk(mu_);
    // Erasing a missing key does nothing, which makes removal of an unknown name succeed.
    secrets_.erase(name);
    return {};
}

// Creates the system store on first use, under the lock, so that two threads cannot create two.
// The reference is valid only while g_store keeps that store, hence the rule to replace it before
// the first use.
CredentialStore& credential_store() {
    std::lock_guard lk(g_mu);
    if (!g_store) g_store = make_system_credential_store();
    return *g_store;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lk(g_mu);
    g_store = std::move(store);
}

}  // namespace platform
