/*
 * Wraps OpenSSL's EVP digest calls in a move-only object: the constructor sets up a context,
 * update() feeds it and bytes() closes it. The hex forms pass those raw bytes through
 * text::hex_lower, and the static forms run the sequence on a temporary.
 */
#include "core/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/handle.h"
#include "core/text.h"

namespace vk::crypto {

struct Digest::Ctx {
    unique_handle<EVP_MD_CTX, EVP_MD_CTX_free> md{EVP_MD_CTX_new()};
};

Digest::Digest(Algorithm a) : ctx_(std::make_unique<Ctx>()) {
    const EVP_MD* md = a == Algorithm::md5 ? EVP_md5() : EVP_sha256();
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md.get(), md, nullptr) != 1)
        throw std::runtime_error("digest unavailable");
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view data) { EVP_DigestUpdate(ctx_->md.get(), data.data(), data.size()); }

std::string Digest::bytes() {
    // Sized for the largest EVP digest; len then gives the real length, 16 bytes for MD5 or 32 for
    // SHA-256.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_->md.get(), out, &len);
    return std::string(reinterpret_cast<const char*>(out), len);
}

std::string Digest::hex() { return text::hex_lower(bytes()); }

std::string Digest::bytes_of(Algorithm a, std::string_view data) {
    Digest d(a);
    d.update(data);
    return d.bytes();
}

std::string Digest::hex_of(Algorithm a, std::string_view data) { return text::hex_lower(bytes_of(a, data)); }

}  // namespace vk::crypto
