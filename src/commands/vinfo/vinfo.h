// The update-information request: the six values of the front end, enciphered with
// AES-128-ECB (PKCS#7) under the service's shared key and sent as Base64 over HTTP;
// the reply is deciphered the same way. Thread-safe: each call keeps its own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/update_error.h"
#include "core/json.h"
#include "core/result.h"

namespace commands::vinfo {

using commands::update_error::UpdateError;

#ifndef VK_VINFO_URL
#define VK_VINFO_URL "http://vinfo.rivoxen.com/api/vinfo"
#endif
#ifndef VK_VINFO_SECRET
#define VK_VINFO_SECRET ""
#endif

// The service address and key: VOSTRELK_VINFO_URL and VOSTRELK_VINFO_SECRET, else the
// build settings VK_VINFO_URL and VK_VINFO_SECRET. The key is never logged.
struct Settings {
    std::string url;
    std::string key;
};
Settings settings();
// 16 printable ASCII characters.
bool is_valid_key(const std::string& key);

// The key must be valid (is_valid_key).
std::string aes_ecb_encrypt(std::string_view plaintext, const std::string& key);
vk::result<std::string, UpdateError> aes_ecb_decrypt(std::string_view base64, const std::string& key);

struct VinfoRequest {
    std::string s, v;
    std::uint32_t a = 0, u = 0;
    std::string p, lang;
};

// {"status", "data"} with the release record written in full, or the error code.
vk::result<json, UpdateError> check_update_vinfo(const VinfoRequest& req);

}  // namespace commands::vinfo
