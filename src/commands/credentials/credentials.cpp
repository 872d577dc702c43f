/*
 * Passes reads, writes and removals to the platform's credential store, but only after
 * check_name() has accepted the name, so a refused name never reaches the store.
 */
#include "commands/credentials/credentials.h"

#include "platform/credentials.h"

namespace commands::credentials {

vk::status check_name(const std::string& name) {
    if (name == kUserToken) return {};
    return vk::fail("credential `" + name + "` is not one the application keeps");
}

vk::result<std::string> credential_store_read(const std::string& name) {
    if (auto ok = check_name(name); !ok) return vk::fail(ok.error());
    auto r = platform::credential_store().read(name);
    if (!r) return vk::fail(r.error());
    // A missing entry and a stored empty text look the same to the caller; only a failed read is
    // an error.
    return r->value_or("");
}

vk::status credential_store_write(const std::string& name, const std::string& secret) {
    if (auto ok = check_name(name); !ok) return ok;
    return platform::credential_store().write(name, secret);
}

vk::status credential_store_remove(const std::string& name) {
    if (auto ok = check_name(name); !ok) return ok;
    return platform::credential_store().remove(name);
}

}  // namespace commands::credentials
