// SHA-256, the digest that checks downloaded and local files: the one digest type in its
// SHA-256 form, for the callers that stream a file through it.
#pragma once

#include <string>

#include "core/digest.h"

namespace vk::crypto {

class Sha256 : public Digest {
public:
    Sha256() : Digest(Algorithm::sha256) {}
    // 64 lowercase hexadecimal digits; the object is spent afterwards.
    std::string hex_digest() { return hex(); }
};

}  // namespace vk::crypto
