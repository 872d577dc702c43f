// The stored gateway key ("token_service.json") and the process-wide runtime state.
#include <filesystem>
#include <limits>

#include "commands/token_service/token_service.h"
#include "commands/vostrelk_sdk/provider.h"
#include "core/fsutil.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "platform/system.h"

namespace commands::token_service {

namespace stdfs = std::filesystem;

namespace {

// Fetched by name on each call, so no logger is held in a static of this file.
auto logger() { return vk::log::get("vostrelk_app_lib::commands::token_service"); }

// An id member: null, or an integer that fits a signed 64-bit value.
bool read_id(const sorted_json& v, std::optional<std::int64_t>& out) {
    // Null is accepted and leaves `out` untouched, so in a fresh record it reads the same as a
    // missing member.
    if (v.is_null()) return true;
    if (v.is_number_unsigned()) {
        // Checked before the signed branch because is_number_integer is true for unsigned numbers
        // too. 9223372036854775807 passes; 9223372036854775808 is refused here instead of turning
        // negative in the cast.
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(v.get<std::uint64_t>());
        return true;
    }
    // Refuses strings, booleans and fractions; 5.0 is a floating-point number to the parser and
    // fails as well.
    if (!v.is_number_integer()) return false;
    out = v.get<std::int64_t>();
    return true;
}
bool read_text(const sorted_json& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

// Guarded by runtime_state_mutex(); with_runtime_state takes that lock around each use.
RuntimeTokenState g_state;

// The stored gateway key is masked wherever a peer echoes it.
const bool kStoredKeyWatched = [] {
    vk::secrets::watch_file(
        []() -> std::optional<stdfs::path> {
            // Builds the path itself instead of calling token_file_path, which would create the
            // data folder as a side effect.
            auto dir = platform::app_data_dir();
            if (!dir.is_absolute()) return std::nullopt;
            return dir / "token_service.json";
        },
        [](const std::string& text) -> std::optional<std::vector<std::string>> {
            auto s = parse_token_storage(text);
            // A text that does not parse gives nothing, while a valid record without a key gives
            // an empty list, so the two cases stay distinct.
            if (!s) return std::nullopt;
            if (!s->newapi_token) return std::vector<std::string>{};
            return std::vector<std::string>{*s->newapi_token};
        });
    return true;
}();

}  // namespace

std::mutex& runtime_state_mutex() {
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    // The mutex is not recursive: a callback inside with_runtime_state must not call
    // with_runtime_state or get_runtime_user_id.
    static std::mutex m;
    return m;
}
RuntimeTokenState& runtime_state_unlocked() { return g_state; }

vk::result<std::string> token_file_path() {
    auto dir = platform::app_data_dir();
    // Without a home the data folder would be relative to the working folder.
    if (!dir.is_absolute()) return vk::fail(std::string("无法获取应用数据目录: no home directory"));
    if (auto r = vk::fs::create_dirs(dir); !r) return vk::fail("无法创建数据目录: " + r.error());
    return (dir / "token_service.json").string();
}

// All or nothing: one known member of the wrong type rejects the whole document. Unknown keys are
// ignored, and an empty object gives the empty record.
std::optional<TokenStorage> parse_token_storage(const std::string& text) {
    auto doc = vk::parse_strict<sorted_json>(text);
    if (!doc) return std::nullopt;
    TokenStorage s;
    if (doc->is_object()) {
        for (const auto& [k, v] : doc->items()) {
            bool good = true;
            if (k == "newapi_token")
                good = read_text(v, s.newapi_token);
            else if (k == "member_id")
                good = read_id(v, s.member_id);
            else if (k == "user_id")
                good = read_id(v, s.user_id);
            if (!good) return std::nullopt;
        }
        return s;
    }
    // The record is also accepted as an array of exactly three values in the order key, member,
    // user: ["k", 7, null] gives key "k", member 7 and no user.
    if (doc->is_array() && doc->size() == 3) {
        if (!read_text((*doc)[0], s.newapi_token) || !read_id((*doc)[1], s.member_id) || !read_id((*doc)[2], s.user_id))
            return std::nullopt;
        return s;
    }
    return std::nullopt;
}

// A missing file, a failed read and a malformed document all look the same to the caller.
TokenStorage read_token_storage() {
    auto path = token_file_path();
    if (!path) return {};
    auto text = vk::fs::read_file(*path);
    if (!text) return {};
    return parse_token_storage(*text).value_or(TokenStorage{});
}

std::string serialize_token_storage(const TokenStorage& s) {
    json j;
    // Absent values are written as null, so the three keys are present in each file and parse back
    // as absent.
    j["newapi_token"] = s.newapi_token ? json(*s.newapi_token) : json(nullptr);
    j["member_id"] = s.member_id ? json(*s.member_id) : json(nullptr);
    j["user_id"] = s.user_id ? json(*s.user_id) : json(nullptr);
    return j.dump(2);
}

vk::status write_token_storage(const TokenStorage& s) {
    auto path = token_file_path();
    if (!path) return vk::fail(path.error());
    std::string text;
    try {
        // Dumping throws when a string is not valid UTF-8; the catch turns that into an error
        // before the file is touched.
        text = serialize_token_storage(s);
    } catch (const std::exception& e) {
        return vk::fail(std::string("序列化失败: ") + e.what());
    }
    // A credential: owner-only, also when an older file was more open.
    if (auto r = vk::fs::write_atomic(*path, text, {.mode = 0600, .force_mode = true}); !r)
        return vk::fail("写入 Token 文件失败: " + r.error());
    return {};
}

std::optional<std::string> get_runtime_user_id() {
    // The id is copied out under the lock and turned into text after the lock is released.
    auto id = with_runtime_state([](RuntimeTokenState& s) { return s.user_id; });
    if (!id) return std::nullopt;
    return std::to_string(*id);
}

namespace {

// Held across every read-modify-write of the token file, also against other processes.
vk::fs::FileLock::Held lock_token_storage() {
    // One static lock object serves all callers in this process; the lock lasts as long as the
    // returned Held lives.
    static vk::fs::FileLock lock;
    auto path = token_file_path();
    return lock.hold(path ? stdfs::path(*path) : stdfs::path());
}

}  // namespace

// Reads the record first so that values not passed in survive: with key "a", member 7 and user 9
// stored, saving "b" without a user id leaves "b", 7, 9. The file lock is taken before the state
// mutex, so code inside with_runtime_state must not call this, or two threads could block each
// other.
vk::status token_save_token(const std::string& token, std::optional<std::int64_t> user_id) {
    auto lk = lock_token_storage();
    auto s = read_token_storage();
    s.newapi_token = token;
    if (user_id) s.user_id = user_id;
    if (auto r = write_token_storage(s); !r) return r;
    // Done only after the write succeeded, so a failed save leaves the runtime state as it was.
    if (user_id) with_runtime_state([&](RuntimeTokenState& st) { st.user_id = user_id; });
    return {};
}

vk::status token_clear_token() {
    {
        // The file stays and gets a record of nulls. The inner scope releases the file lock before
        // the state is reset and the provider configuration removed.
        auto lk = lock_token_storage();
        if (auto r = write_token_storage({}); !r) return r;
    }
    with_runtime_state([](RuntimeTokenState& st) { st = RuntimeTokenState{}; });
    // The key is already gone by now, so a failure here is only logged and the call still reports
    // success.
    if (auto r = vostrelk_sdk::config::remove_provider_config(vostrelk_sdk::config::kBuiltinPlatform); !r)
        logger()->warn("[token_clear_token] 清除 builtin-platform 配置失败: {}", r.error());
    return {};
}

bool token_has_stored_token() {
    auto s = read_token_storage();
    // A stored empty string counts as no token.
    return s.newapi_token && !s.newapi_token->empty();
}

}  // namespace commands::token_service
