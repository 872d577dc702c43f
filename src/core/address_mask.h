// Addresses as they may be shown: in a log line, an event or an error text. A user name and
// password inside an address, or a key in its query, must not end up in any of those.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Every address ("scheme://...") inside `text` with its user information replaced by "***"
// and each query value by "***" (the names stay): "http://u:pw@host/p?token=abc&x=1" becomes
// "http://***@host/p?token=***&x=***". Text that holds no address comes back unchanged.
std::string mask_addresses(std::string_view text);
// The narrower mask for texts whose addresses the reader needs (answers, events): the user
// information and the query values under credential names only
// ("http://h/p?access_token=abc&page=2" becomes "http://h/p?access_token=***&page=2").
std::string mask_address_credentials(std::string_view text);
// An error about what the peer at `url` answered (a body that does not parse or lacks a field),
// naming that peer as addresses are shown: "<error> (<url masked>)". Several peers answer alike,
// and without the address nobody can tell whose answer it was.
std::string with_peer(std::string_view error, std::string_view url);
// The credentials those two masks would replace in `text`: the password (or lone user name) of
// each address and its query values under credential names, as written (still percent-encoded).
std::vector<std::string> address_credentials(std::string_view text);

}  // namespace vk
