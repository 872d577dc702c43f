// Addresses as they may be shown: in a log line, an event or an error text. A user name and
// password inside an address, or a key in its query, must not end up in any of those.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// Every address ("scheme://...") inside `text` with its user information replaced by "***"
// and each query value by "***" (the names stay): "http://u:pw@host/p?token=abc&x=1" becomes
// "http://***@host/p?token=***&x=***". Text that holds no address comes back unchanged.
std::string mask_addresses(std::string_view text);

}  // namespace vk
