// The front end's secrets in the system credential store. Only the names below may be
// reached, so a page can never read another credential of the user's.
#pragma once

#include <string>

#include "core/result.h"

namespace commands::credentials {

inline constexpr const char* kUserToken = "vostrelk_user_token";

// Error for a name outside the allowed ones.
vk::status check_name(const std::string& name);

// An empty text when nothing is stored.
vk::result<std::string> credential_store_read(const std::string& name);
vk::status credential_store_write(const std::string& name, const std::string& secret);
vk::status credential_store_remove(const std::string& name);

}  // namespace commands::credentials
