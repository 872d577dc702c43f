// Message digests over OpenSSL: streaming (`update` as the bytes come, then `hex`) or one-shot.
//
//   vk::crypto::Digest d(vk::crypto::Algorithm::sha256);
//   d.update(chunk); ...; auto hex = d.hex();
//   auto id = vk::crypto::Digest::hex_of(vk::crypto::Algorithm::md5, input);
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vk::crypto {

enum class Algorithm { md5, sha256 };

class Digest {
public:
    explicit Digest(Algorithm a);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::string_view data);
    // The digest's bytes; the object is spent afterwards.
    std::string bytes();
    // Lowercase hexadecimal digits; the object is spent afterwards.
    std::string hex();

    static std::string bytes_of(Algorithm a, std::string_view data);
    static std::string hex_of(Algorithm a, std::string_view data);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace vk::crypto
