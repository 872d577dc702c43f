// Streaming SHA-256 over OpenSSL, for checks of downloaded and local files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vk::crypto {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view data);
    // 64 lowercase hexadecimal digits; the object is spent afterwards.
    std::string hex_digest();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace vk::crypto
