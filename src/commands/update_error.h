// The one error of the application's own update chain and of the update-information
// request. The front end receives a fixed code text and chooses its own message; the
// detail stays in the back end (only INSTALL_FAILED carries its reason outwards).
#pragma once

#include <string>

#include "core/json.h"

namespace commands::update_error {

enum class Code {
    network,
    io_error,
    aes_encrypt,
    aes_decrypt,
    hash_mismatch,
    installer_not_found,
    user_cancelled,
    install_failed,
    vinfo_not_configured,
    invalid_response,
    json_error,
    other,
};

struct UpdateError {
    Code code = Code::other;
    // For diagnosis in the back end; the reason text for install_failed.
    std::string detail;
    // The computed digest of a hash mismatch (detail holds the expected one).
    std::string detail2;

    // The text the front end receives: the code, or "INSTALL_FAILED:" + reason.
    std::string code_text() const;
    json to_json() const { return code_text(); }
};

inline UpdateError make(Code c, std::string detail = {}) { return {c, std::move(detail), {}}; }
inline UpdateError install_failed(std::string reason) { return {Code::install_failed, std::move(reason), {}}; }

}  // namespace commands::update_error
