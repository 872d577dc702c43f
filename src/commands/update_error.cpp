/*
 * Maps each update error code to its fixed text, which to_json hands on as a plain JSON string.
 */
#include "commands/update_error.h"

namespace commands::update_error {

std::string UpdateError::code_text() const {
    switch (code) {
        case Code::network:
            return "NETWORK";
        case Code::io_error:
            return "IO_ERROR";
        case Code::aes_encrypt:
            return "AES_ENCRYPT";
        case Code::aes_decrypt:
            return "AES_DECRYPT";
        case Code::hash_mismatch:
            return "HASH_MISMATCH";
        case Code::installer_not_found:
            return "INSTALLER_NOT_FOUND";
        case Code::user_cancelled:
            return "USER_CANCELLED";
        case Code::install_failed:
            // The reason follows the colon directly: "TEAM_MISMATCH" gives
            // "INSTALL_FAILED:TEAM_MISMATCH".
            return "INSTALL_FAILED:" + detail;
        case Code::vinfo_not_configured:
            return "VINFO_NOT_CONFIGURED";
        case Code::invalid_response:
            return "INVALID_RESPONSE";
        case Code::json_error:
            return "JSON_ERROR";
        case Code::other:
            return "OTHER";
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
    // when a new code has no text.
    return "OTHER";
}

}  // namespace commands::update_error
