/*
 * Feeds data piecewise through an OpenSSL digest context: construction starts the digest, update
 * calls add bytes in order, and a single hex_digest call finishes it.
 */
#include "core/sha256.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "core/text.h"

namespace vk::crypto {

struct Sha256::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
};

// A throw here still destroys the finished ctx_ member, and EVP_MD_CTX_free accepts null.
Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) { EVP_DigestUpdate(ctx_->md, data.data(), data.size()); }

std::string Sha256::hex_digest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_->md, out, &len);
    return text::hex_lower(std::string_view(reinterpret_cast<const char*>(out), len));
}

}  // namespace vk::crypto
