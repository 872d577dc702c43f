/*
 * Reads and rewrites the tool's JSON configuration, and keeps the install path in a separate small
 * file. Reads go through one cached, immutable parse that is shared until the file's version
 * changes; callers that want to edit get their own copy. Edits run as a callback inside
 * update_vostrelk_json, which holds the lock from the read to the write and saves only when the
 * callback reports a change. The gateway functions are such callbacks or plain lookups, built on
 * object_at for creating missing levels.
 */
#include "commands/vostrelk_sdk/config.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "commands/vostrelk_sdk/json_path.h"
#include "core/file_version.h"
#include "core/fsutil.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::config {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::config"); }

// The keys and tokens of the configuration, whoever wrote them (the tool writes them too), are
// masked wherever the tool or a peer echoes them.
const bool kConfigSecretsWatched = [] {
    // The initialiser runs for this side effect while static objects are set up. The file is given
    // as a lookup function, not a fixed path, and an unknown home folder yields nothing there
    // instead of an error.
    vk::secrets::watch_file(
        []() -> std::optional<stdfs::path> {
            auto p = vostrelk_json_path();
            return p ? std::optional<stdfs::path>(*p) : std::nullopt;
        },
        vk::secrets::from_json_text);
    return true;
}();

// The last reading of the document, kept while the file is unchanged: the page's status refreshes
// and skill checks read it again and again, and a large configuration took a fifth of a second to
// parse each time.
struct Reading {
    // Path and version together are the cache key, so a home folder that changes while the program
    // runs also causes a new reading.
    stdfs::path path;
    vk::fs::FileVersion version;
    std::shared_ptr<const sorted_json> doc;  // nothing when the reading failed
    bool missing = false;
    std::string error;
};

// A function-local static is built on first use, so a call made during static initialisation still
// finds the mutex ready.
std::mutex& reading_mu() {
    static std::mutex mu;
    return mu;
}

std::shared_ptr<const Reading>& last_reading() {
    static std::shared_ptr<const Reading> r;
    return r;
}

// Never fails outright: whatever goes wrong is recorded in the reading, so that exactly one of
// `doc` and `error` is filled. The object is still private to this call here; it becomes const and
// shared on return.
std::shared_ptr<const Reading> read_fresh(const stdfs::path& path, const vk::fs::FileVersion& version) {
    auto r = std::make_shared<Reading>();
    r->path = path;
    r->version = version;
    auto text = vk::fs::read_file(path);
    if (!text) {
        r->missing = text.error().missing;
        r->error = "Failed to read " + path.string() + ": " + text.error().message;
    } else if (!vk::text::is_valid_utf8(*text)) {
        r->error = "Failed to read " + path.string() + ": stream did not contain valid UTF-8";
    } else if (auto doc = vk::parse_strict<sorted_json>(*text); !doc) {
        r->error = "Failed to parse " + path.string() + ": " + doc.error();
    } else {
        r->doc = std::make_shared<const sorted_json>(std::move(*doc));
    }
    return r;
}

// The version is taken before the file is read, so a change made during the read makes the next
// caller read it again.
std::shared_ptr<const Reading> current_reading(const stdfs::path& path) {
    const auto version = vk::fs::file_version(path);
    {
        // The lock covers only the comparison, not the slow parse below. Two threads may therefore
        // parse the same file at once, and the later one to finish replaces the other's entry. If
        // that entry is the older one, its version no longer matches and the next caller reads
        // again.
        std::lock_guard lk(reading_mu());
        if (auto r = last_reading(); r && r->path == path && r->version == version) return r;
    }
    auto r = read_fresh(path, version);
    std::lock_guard lk(reading_mu());
    // Failed readings are stored as well, so a damaged file is not parsed again until its version
    // changes.
    last_reading() = r;
    return r;
}

// `missing` may be null, and it is left untouched when the path itself cannot be determined, so a
// caller that passes it must set it beforehand.
vk::result<std::shared_ptr<const sorted_json>> read_shared(bool* missing) {
    auto path = vostrelk_json_path();
    if (!path) return vk::fail(path.error());
    auto r = current_reading(*path);
    if (missing) *missing = r->missing;
    if (!r->doc) return vk::fail(r->error);
    return r->doc;
}

// Reads the document; `missing` tells a file that does not exist from a damaged one.
vk::result<sorted_json> read_doc(bool* missing) {
    auto doc = read_shared(missing);
    if (!doc) return vk::fail(doc.error());
    // This is a full copy: the cached document is shared between threads as const, and the caller
    // is about to change its own.
    return sorted_json(**doc);
}

// Creates the dot-folder owner-only when it is missing; an existing folder keeps its mode.
vk::status ensure_private_dir(const stdfs::path& dir) {
    if (vk::is_dir(dir)) return {};
    if (auto r = vk::fs::create_dirs(dir); !r) return r;
    // Only the last folder gets the mode; parents created along the way keep what create_dirs gave
    // them. errno has to be read before another call can overwrite it.
    if (::chmod(dir.c_str(), 0700) != 0) return vk::fail(vk::fs::errno_text(errno));
    return {};
}

}  // namespace

vk::result<stdfs::path> vostrelk_dir() {
    auto home = vk::fs::home_dir();
    if (!home) return vk::fail("Failed to get HOME directory");
    return stdfs::path(*home) / ".vostrelk";
}

vk::result<stdfs::path> vostrelk_json_path() {
    auto dir = vostrelk_dir();
    if (!dir) return dir;
    return *dir / "vostrelk.json";
}

// An unknown home folder, an unreadable file, broken JSON and a value that is not a string all
// give nothing, so callers can simply fall back to a default location.
std::optional<std::string> read_install_path() {
    auto dir = vostrelk_dir();
    if (!dir) return std::nullopt;
    auto text = vk::fs::read_file(*dir / "install_config.json");
    if (!text) return std::nullopt;
    auto doc = vk::parse_lenient<sorted_json>(*text);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto it = doc.find("install_path");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

vk::status save_install_path(const std::string& path) {
    auto home = vk::fs::home_dir();
    if (!home) return vk::fail("Failed to get HOME directory");
    stdfs::path dir = stdfs::path(*home) / ".vostrelk";
    if (auto r = ensure_private_dir(dir); !r) return vk::fail("Failed to create config directory: " + r.error());
    std::string text;
    // dump throws when the path is not valid UTF-8, which a file name on Linux may be; that
    // becomes a failure here before the old file is touched.
    try {
        text = sorted_json{{"install_path", path}}.dump(2);
    } catch (const sorted_json::exception& e) {
        return vk::fail(std::string("Serialization failed: ") + e.what());
    }
    if (auto r = vk::fs::write_atomic(dir / "install_config.json", text); !r)
        return vk::fail("Failed to write config: " + r.error());
    return {};
}

// A stored install path whose tools folder has disappeared does not end the search; the default
// below the home folder is tried next.
std::optional<stdfs::path> get_tools_dir() {
    if (auto install = read_install_path()) {
        stdfs::path tools = stdfs::path(*install) / "tools";
        if (vk::is_dir(tools)) return tools;
    }
    auto home = vk::fs::home_dir();
    if (!home) return std::nullopt;
    stdfs::path tools = stdfs::path(*home) / "revirizirer" / "tools";
    if (vk::is_dir(tools)) return tools;
    return std::nullopt;
}

// The static makes all callers in the process share one lock object. With no home folder an empty
// path is passed, and the callers below then fail on the path error themselves.
vk::fs::FileLock::Held lock_vostrelk_json() {
    static vk::fs::FileLock lock;
    auto path = vostrelk_json_path();
    return lock.hold(path ? *path : stdfs::path());
}

vk::result<sorted_json> read_vostrelk_json() { return read_doc(nullptr); }

vk::result<std::shared_ptr<const sorted_json>> read_vostrelk_json_shared() { return read_shared(nullptr); }

vk::result<std::string> serialize_vostrelk_json(const sorted_json& doc) {
    try {
        // The strict handler throws on invalid UTF-8 instead of substituting characters, so a
        // damaged string causes a failed write and not a silently altered value.
        return doc.dump(2, ' ', false, sorted_json::error_handler_t::strict);
    } catch (const sorted_json::exception& e) {
        return vk::fail(std::string("Failed to serialize config: ") + e.what());
    }
}

namespace {
// A rewrite re-indents what it read and adds a value or two; a nested file re-indented grows with
// the square of its depth (2 KB became 2 MB). Anything past this is refused, not written.
constexpr std::size_t kRewriteGrowth = 4;
constexpr std::size_t kRewriteSlack = 64 * 1024;

// Why `bytes` may not replace the file at `path`, or nothing.
std::optional<std::string> refused_rewrite(const stdfs::path& path, const std::string& bytes) {
    if (auto deep = vk::too_deep(bytes)) return "Refusing to write " + path.string() + ": " + *deep;
    struct stat st {};
    // A file that cannot be examined counts as 0 bytes, so a new configuration may have at most
    // 65536 bytes.
    const std::size_t before = ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // For a file of 10240 bytes the limit is 4 * 10240 + 65536 = 106496 bytes. The fixed part lets
    // small files take on new sections that exceed four times their size.
    if (bytes.size() > kRewriteGrowth * before + kRewriteSlack)
        return "Refusing to write " + path.string() + ": it would grow from " + std::to_string(before) + " to " +
               std::to_string(bytes.size()) + " bytes";
    return std::nullopt;
}
}  // namespace

// Takes the lock again when called from update_vostrelk_json, which relies on the lock being
// recursive. Serialising and the growth check come before the write, so when either refuses, the
// file on disk is unchanged.
vk::status write_vostrelk_json(const sorted_json& doc) {
    auto lk = lock_vostrelk_json();
    auto path = vostrelk_json_path();
    if (!path) return vk::fail(path.error());
    if (auto r = ensure_private_dir(path->parent_path()); !r)
        return vk::fail("Failed to create config directory: " + r.error());
    auto bytes = serialize_vostrelk_json(doc);
    if (!bytes) return vk::fail(bytes.error());
    if (auto why = refused_rewrite(*path, *bytes)) return vk::fail(std::move(*why));
    if (auto r = vk::fs::write_atomic(*path, *bytes, {.mode = 0600, .through_links = true}); !r)
        return vk::fail("Failed to write " + path->string() + ": " + r.error());
    return {};
}

vk::status update_vostrelk_json(const std::function<vk::result<bool>(sorted_json&)>& change, Missing missing) {
    auto lk = lock_vostrelk_json();
    // Must start as false: if the path lookup fails, read_doc does not set it, and the error is
    // then returned instead of being mistaken for a new file.
    bool absent = false;
    auto doc = read_doc(&absent);
    if (!doc) {
        if (!absent || missing == Missing::fail) return vk::fail(doc.error());
        doc = sorted_json::object();
    }
    // The callback edits a private copy. If it fails halfway, levels it has already created are
    // dropped along with the copy.
    auto changed = change(*doc);
    if (!changed) return vk::fail(changed.error());
    // Returning false discards any edit the callback made, so a callback has to return true
    // whenever it changed something worth keeping.
    if (!*changed) return {};
    return write_vostrelk_json(*doc);
}

// Levels created before a failure stay in `doc`; if `agents.defaults` is a number, a missing
// `agents` cannot be the case, but a bad `model` leaves the upper levels as they are.
vk::result<sorted_json*> default_model_at(sorted_json& doc) {
    auto agents = object_at(doc, "agents", "agents");
    if (!agents) return agents;
    auto defaults = object_at(**agents, "defaults", "agents.defaults");
    if (!defaults) return defaults;
    return object_at(**defaults, "model", "agents.defaults.model");
}

vk::status require_object(const sorted_json& doc) {
    if (!doc.is_object()) return vk::fail("Invalid vostrelk.json: the document is not an object");
    return {};
}

// The returned pointer refers into `parent`, so it must not be used after the document is gone or
// the entry is removed. `path` is used only for the error texts, while `key` does the lookup.
vk::result<sorted_json*> object_at(sorted_json& parent, const std::string& key, const std::string& path) {
    if (!parent.is_object()) return vk::fail("Invalid vostrelk.json: `" + path + "` has no object to hold it");
    auto it = parent.find(key);
    // An explicit null is treated like a missing key and replaced by an empty object, whereas
    // other non-object values are kept and reported.
    if (it == parent.end() || it->is_null()) {
        parent[key] = sorted_json::object();
        return &parent[key];
    }
    if (!it->is_object()) return vk::fail("Invalid vostrelk.json: `" + path + "` is not an object");
    return &*it;
}

vk::result<std::uint16_t> read_configured_gateway_port() {
    auto doc = read_vostrelk_json();
    if (!doc) return vk::fail(doc.error());
    const sorted_json* port = json_path::find(*doc, {"gateway", "port"});
    if (!port || !port->is_number_integer()) return kDefaultGatewayPort;
    // A value above 65535 is no port; the callers need one they can bind.
    if (port->is_number_unsigned()) {
        auto v = port->get<std::uint64_t>();
        return v <= 65535 ? static_cast<std::uint16_t>(v) : kDefaultGatewayPort;
    }
    auto v = port->get<std::int64_t>();
    return (v >= 0 && v <= 65535) ? static_cast<std::uint16_t>(v) : kDefaultGatewayPort;
}

// Here a file that cannot be read also gives the default; callers that must tell the difference
// use read_configured_gateway_port.
std::uint16_t read_gateway_port() { return read_configured_gateway_port().value_or(kDefaultGatewayPort); }

vk::status write_gateway_port(std::uint16_t port) {
    return update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
        // Checked first so that a document which is, say, an array gets a message about the
        // document itself and not about `gateway`.
        if (auto r = require_object(doc); !r) return vk::fail(r.error());
        auto gw = object_at(doc, "gateway", "gateway");
        if (!gw) return vk::fail(gw.error());
        (**gw)["port"] = port;
        return true;
    });
}

vk::status ensure_gateway_mode(const std::string& mode) {
    return update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
        if (auto r = require_object(doc); !r) return vk::fail(r.error());
        // A string that is already there wins, even an empty one or one that differs from `mode`,
        // and returning false avoids a rewrite. A value of another type is overwritten.
        if (const sorted_json* m = json_path::find(doc, {"gateway", "mode"}); m && m->is_string()) return false;
        auto gw = object_at(doc, "gateway", "gateway");
        if (!gw) return vk::fail(gw.error());
        (**gw)["mode"] = mode;
        logger()->info("[config] gateway.mode 缺失，已补写为 \"{}\"", mode);
        return true;
    });
}

vk::status ensure_local_device_auto_approve() {
    return update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
        if (auto r = require_object(doc); !r) return vk::fail(r.error());
        const sorted_json* v = json_path::find(doc, {"gateway", "controlUi", "dangerouslyDisableDeviceAuth"});
        // Only a real boolean true counts as set; the string "true" or the number 1 is replaced.
        if (v && v->is_boolean() && v->get<bool>()) return false;
        auto gw = object_at(doc, "gateway", "gateway");
        if (!gw) return vk::fail(gw.error());
        auto ui = object_at(**gw, "controlUi", "gateway.controlUi");
        if (!ui) return vk::fail(ui.error());
        (**ui)["dangerouslyDisableDeviceAuth"] = true;
        logger()->info("[config] 已补写 gateway.controlUi.dangerouslyDisableDeviceAuth = true");
        return true;
    });
}

// The callback hands the token out through the captured variable, since its own result only says
// whether to write. Checking and creating happen under one lock, so two callers starting together
// end up with the same token.
vk::result<std::string> ensure_gateway_token() {
    std::string token;
    auto r = update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
        if (auto ro = require_object(doc); !ro) return vk::fail(ro.error());
        const sorted_json* t = json_path::find(doc, {"gateway", "auth", "token"});
        // Trimming serves only the blank test; a stored token with surrounding spaces is returned
        // with them.
        if (t && t->is_string() && !vk::text::trim_unicode(t->get_ref<const std::string&>()).empty()) {
            token = t->get<std::string>();
            return false;
        }
        auto gw = object_at(doc, "gateway", "gateway");
        if (!gw) return vk::fail(gw.error());
        auto auth = object_at(**gw, "auth", "gateway.auth");
        if (!auth) return vk::fail(auth.error());
        token = new_uuid_v4();
        (**auth)["token"] = token;
        logger()->info("[config] gateway.auth.token 缺失，已自动生成");
        return true;
    });
    // The token is already set when the write fails, so this check keeps a token that was never
    // stored from being returned.
    if (!r) return vk::fail(r.error());
    return token;
}

// Unlike ensure_gateway_token this never writes, and it returns a blank string as it is.
vk::result<std::string> read_gateway_token() {
    auto doc = read_vostrelk_json();
    if (!doc) return vk::fail(doc.error());
    const sorted_json* t = json_path::find(*doc, {"gateway", "auth", "token"});
    if (!t || !t->is_string()) return vk::fail("Gateway token not found in config");
    return t->get<std::string>();
}

std::string new_uuid_v4() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        // The system random source failing is not recoverable here; never hand out a guessable token.
        std::abort();
    }
    // These two bytes carry the UUID's fixed bits: the high half of byte 6 becomes 4, so 0xAB
    // turns into 0x4B, and the top two bits of byte 8 become 10, so 0xFF turns into 0xBF. The
    // other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string hex = vk::text::hex_lower(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
    // The 32 hex digits are cut into groups of 8, 4, 4, 4 and 12; the third group starts at digit
    // 12, which is the version digit from byte 6.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace commands::vostrelk_sdk::config
