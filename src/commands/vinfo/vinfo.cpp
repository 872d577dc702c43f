/*
 * Sends a small JSON request, encrypted and written as Base64, and turns the encrypted reply into
 * JSON with a fixed set of fields. check_update_vinfo drives the exchange: it reads the settings,
 * refuses a bad key, encrypts and posts the body, then decrypts and parses the answer. The block
 * cipher helper checks nothing itself; it relies on its callers for whole 16-byte blocks and on
 * is_valid_key for the key length. Failures carry a code for the stage that stopped:
 * configuration, JSON, network, HTTP status or decryption.
 */
#include "commands/vinfo/vinfo.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#include "commands/network/transfer.h"
#include "core/address_mask.h"
#include "core/handle.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::vinfo {

namespace {

using update_error::Code;

auto logger() { return vk::log::get("vostrelk_app_lib::commands::vinfo"); }

UpdateError decrypt_error(std::string detail) { return update_error::make(Code::aes_decrypt, std::move(detail)); }

// Every 16-byte block on its own, no padding added or removed (the callers do it).
std::string ecb(std::string_view in, const std::string& key, bool encrypt) {
    vk::unique_handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
    // AES-128 reads exactly 16 bytes through this bare pointer, whatever the string's size, so the
    // key must have passed is_valid_key.
    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      nullptr, encrypt ? 1 : 0);
    // OpenSSL pads by default; left on, encryption would add a second padding and decryption would
    // strip it before aes_ecb_decrypt can check it.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The spare block is room for the cipher's output; with whole blocks in and padding off, the
    // final call adds nothing and the result is as long as the input.
    std::string out(in.size() + 16, '\0');
    int n = 0, m = 0;
    EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    out.resize(static_cast<std::size_t>(n) + static_cast<std::size_t>(m));
    return out;
}

int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 with canonical padding; the checks EVP_DecodeBlock does not make.
vk::result<std::string> b64_decode(std::string_view s) {
    // Counting stops at three, enough to tell too much padding from the legal one or two; a
    // further '=' falls into the body and is reported as an invalid symbol.
    std::size_t pad = 0;
    while (pad < s.size() && pad < 3 && s[s.size() - 1 - pad] == '=') ++pad;
    const std::size_t body = s.size() - pad;
    for (std::size_t i = 0; i < body; ++i)
        if (b64_value(s[i]) < 0)
            return vk::fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(s[i])) + ", offset " +
                            std::to_string(i) + ".");
    if (s.size() % 4 != 0 || pad > 2) return vk::fail(std::string("Invalid padding"));
    // The last symbol's unused low bits must be zero, so each byte string has one accepted
    // spelling: "QUI=" gives "AB", while "QUJ=" is refused because J is 9 and 9 & 3 is 1. The
    // length check above leaves at least two body symbols here, so body - 1 is in range.
    if (pad > 0) {
        int last = b64_value(s[body - 1]);
        if ((pad == 1 && (last & 0x3)) || (pad == 2 && (last & 0xF)))
            return vk::fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(s[body - 1])) +
                            ", offset " + std::to_string(body - 1) + ".");
    }
    std::string out(s.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    if (n < 0) return vk::fail(std::string("Invalid input"));
    // EVP_DecodeBlock counts padding as zero bytes: "QUI=" returns 3, and taking off one leaves
    // the 2 real bytes.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// A variable set to an empty string counts as unset.
const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Reads one member of a strict record: absent gives the default, a wrong type is an error.
struct RecordReader {
    const sorted_json& obj;
    std::string error;
    // Null is a wrong type here, unlike in the opt_ readers, which turn both null and absent into
    // null.
    bool text(const char* key, json& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return out = "", true;
        if (!it->is_string()) return error = std::string("invalid type for `") + key + "`, expected a string", false;
        return out = it->get<std::string>(), true;
    }
    bool opt_text(const char* key, json& out) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return out = nullptr, true;
        if (!it->is_string()) return error = std::string("invalid type for `") + key + "`, expected a string", false;
        return out = it->get<std::string>(), true;
    }
    bool opt_u64(const char* key, json& out) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return out = nullptr, true;
        if (!it->is_number_unsigned())
            return error = std::string("invalid type for `") + key + "`, expected u64", false;
        return out = it->get<std::uint64_t>(), true;
    }
    bool i32(const char* key, json& out, bool required) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            if (required) return error = std::string("missing field `") + key + "`", false;
            return out = 0, true;
        }
        if (!it->is_number_integer()) return error = std::string("invalid type for `") + key + "`, expected i32", false;
        auto v = it->get<std::int64_t>();
        // A huge unsigned value would wrap when read as signed: 18446744073709551615 would become
        // -1 and pass the range check. Forcing INT64_MAX makes that check refuse it.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > 2147483647ULL) v = INT64_MAX;
        if (v < INT32_MIN || v > INT32_MAX)
            return error = std::string("invalid value for `") + key + "`, expected i32", false;
        return out = static_cast<std::int32_t>(v), true;
    }
};

// Copies known members only, so extra ones are dropped. The status number is required but not
// interpreted; absent or null data becomes null.
vk::result<json> read_response(const std::string& text) {
    auto doc = vk::parse_strict<sorted_json>(text);
    if (!doc) return vk::fail(doc.error());
    if (!doc->is_object()) return vk::fail(std::string("invalid type, expected struct VinfoRawResponse"));
    RecordReader top{*doc, {}};
    json out = json::object();
    json status;
    if (!top.i32("status", status, true)) return vk::fail(top.error);
    out["status"] = status;
    auto d = doc->find("data");
    if (d == doc->end() || d->is_null()) {
        out["data"] = nullptr;
        return out;
    }
    if (!d->is_object()) return vk::fail(std::string("invalid type for `data`, expected struct VinfoData"));
    RecordReader r{*d, {}};
    json data = json::object();
    // data[k] creates the member before the reader fills it, so a successful result has every
    // field, defaults included.
    for (const char* k : {"Version_number", "Version_description", "Pubdate", "Download_url", "Download_silent_url"})
        if (!r.text(k, data[k])) return vk::fail(r.error);
    if (!r.opt_u64("File_size_int", data["File_size_int"])) return vk::fail(r.error);
    if (!r.i32("available", data["available"], false)) return vk::fail(r.error);
    if (!r.opt_text("md5", data["md5"])) return vk::fail(r.error);
    out["data"] = data;
    return out;
}

}  // namespace

Settings settings() {
    return {env_or("VOSTRELK_VINFO_URL", VK_VINFO_URL), env_or("VOSTRELK_VINFO_SECRET", VK_VINFO_SECRET)};
}

bool is_valid_key(const std::string& key) {
    if (key.size() != 16) return false;
    // Bytes above 0x7f fail whether char is signed or not: they are negative in one case and above
    // 0x7e in the other.
    for (char c : key)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

std::string aes_ecb_encrypt(std::string_view plaintext, const std::string& key) {
    std::string padded(plaintext);
    // Padding is always added, 1 to 16 bytes each holding the count: 20 bytes gain twelve bytes of
    // value 12, and 16 bytes gain a whole block.
    const std::size_t n = 16 - padded.size() % 16;
    padded.append(n, static_cast<char>(n));
    std::string cipher = ecb(padded, key, true);
    // The extra byte is for the terminating NUL that EVP_EncodeBlock writes but does not count: 32
    // cipher bytes need 45 and yield 44 characters.
    std::string out(4 * ((cipher.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

vk::result<std::string, UpdateError> aes_ecb_decrypt(std::string_view base64, const std::string& key) {
    auto raw = b64_decode(vk::text::trim_unicode(base64));
    if (!raw) return vk::fail(decrypt_error("Base64 解码失败: " + raw.error()));
    // Refusing empty input here also guarantees that plain.back() below has a byte to read.
    if (raw->empty() || raw->size() % 16 != 0) return vk::fail(decrypt_error("密文长度无效（必须为 16 的倍数）"));
    std::string plain = ecb(*raw, key, false);
    const auto n = static_cast<unsigned char>(plain.back());
    if (n == 0 || n > 16 || n > plain.size()) return vk::fail(decrypt_error("PKCS7 填充无效"));
    // The last byte gives the count, and all the bytes it covers must repeat it: a final 12 needs
    // twelve 12s.
    for (std::size_t i = plain.size() - n; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != n) return vk::fail(decrypt_error("PKCS7 填充校验失败"));
    plain.resize(plain.size() - n);
    if (!vk::text::is_valid_utf8(plain)) return vk::fail(decrypt_error("UTF-8 解码失败: invalid utf-8 sequence"));
    return plain;
}

vk::result<json, UpdateError> check_update_vinfo(const VinfoRequest& req) {
    const Settings cfg = settings();
    if (!is_valid_key(cfg.key)) {
        // A missing or malformed key is a deployment fault: refuse before anything is sent.
        logger()->error("[vinfo] 未配置有效的 vinfo 密钥（需 16 个可打印 ASCII 字符）");
        return vk::fail(update_error::make(Code::vinfo_not_configured));
    }
    std::string body;
    // dump throws on strings that are not valid UTF-8; the catch turns that into an error code.
    try {
        body = json{{"s", req.s}, {"v", req.v}, {"a", req.a}, {"u", req.u}, {"p", req.p}, {"lang", req.lang}}.dump();
    } catch (const std::exception& e) {
        return vk::fail(update_error::make(Code::json_error, std::string("JSON 序列化失败: ") + e.what()));
    }
    logger()->info("[vinfo] 请求: url={}, body={}", vk::mask_addresses(cfg.url), body);
    const std::string cipher = aes_ecb_encrypt(body, cfg.key);
    // The service takes the bare Base64 text: nothing but the message itself goes with it.
    auto spec =
        commands::network::spec_for({.method = "POST", .url = cfg.url, .body = cipher, .only_own_headers = true});
    spec.shown_url = vk::mask_addresses(cfg.url);
    spec.total_timeout = std::chrono::seconds(15);
    // The HTTP status is judged below, where a non-success one becomes invalid_response with its
    // status line.
    spec.any_status = true;
    auto got = commands::network::transfer_to_memory(spec);
    if (!got) {
        // Both branches give the network code; only the message tells a failed connection from a
        // later failure.
        if (got.error().kind == commands::network::TransferFailure::connect)
            return vk::fail(update_error::make(Code::network, "请求 vinfo 失败: " + got.error().cause));
        return vk::fail(update_error::make(Code::network, "读取响应失败: " + got.error().cause));
    }
    const auto* r = &got->response;
    if (!r->is_success())
        return vk::fail(update_error::make(Code::invalid_response, "vinfo HTTP 错误: " + r->status_line()));
    auto plain = aes_ecb_decrypt(r->body, cfg.key);
    if (!plain) return vk::fail(plain.error());
    logger()->info("[vinfo] 响应: {}", *plain);
    auto parsed = read_response(*plain);
    if (!parsed) return vk::fail(update_error::make(Code::json_error, "响应 JSON 解析失败: " + parsed.error()));
    return *parsed;
}

}  // namespace commands::vinfo
