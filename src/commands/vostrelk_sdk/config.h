// The tool's dot-folder, the install-path file and the tool's configuration file
// "vostrelk.json" with its gateway keys.
//
// Every read-modify-write of vostrelk.json in the application goes through
// update_vostrelk_json (or holds lock_vostrelk_json()), so that two writers, in this
// process or in another, never lose each other's change. Writes are atomic (temporary file,
// then rename); the file is created 0600 in a 0700 folder because it holds API keys
// and the gateway token. An existing file that cannot be read or parsed is never
// replaced. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/fsutil.h"
#include "core/json.h"
#include "core/result.h"

namespace commands::vostrelk_sdk::config {

namespace stdfs = std::filesystem;

inline constexpr std::uint16_t kDefaultGatewayPort = 18789;

// "{home}/.vostrelk"; fails with "Failed to get HOME directory".
vk::result<stdfs::path> vostrelk_dir();
// "{dot-folder}/vostrelk.json".
vk::result<stdfs::path> vostrelk_json_path();

// The `install_path` of "install_config.json", exactly as stored; nothing when unknown.
std::optional<std::string> read_install_path();
// Replaces "install_config.json" with {"install_path": path}.
vk::status save_install_path(const std::string& path);
// "{install path}/tools" when it is a folder, else "{home}/revirizirer/tools" when that is one.
std::optional<stdfs::path> get_tools_dir();

// The whole document. Errors: "Failed to read {path}: {error}" (a missing file
// included), "Failed to parse {path}: {error}" (also for a key repeated in one object).
vk::result<sorted_json> read_vostrelk_json();
// The same reading without a copy, for callers that only look: kept while the file is unchanged.
vk::result<std::shared_ptr<const sorted_json>> read_vostrelk_json_shared();
// Replaces the whole file with the pretty form (two-space indentation, no final newline).
vk::status write_vostrelk_json(const sorted_json& doc);
// The exact bytes write_vostrelk_json writes.
vk::result<std::string> serialize_vostrelk_json(const sorted_json& doc);

// The lock every read-modify-write of vostrelk.json holds, against the other threads and
// the other processes (a second copy of the application, a command-line run) alike.
// Recursive, so an update may call the gateway-key writers below while holding it.
vk::fs::FileLock::Held lock_vostrelk_json();

// One read-modify-write cycle under the lock. The document starts as an empty object
// when the file does not exist; an unreadable or unparsable file fails with the read's
// text and is left alone (Missing::fail treats a missing file the same). `change` returns whether it changed the
// document (only then is the file written) or a failure text (nothing is written).
enum class Missing { create, fail };
vk::status update_vostrelk_json(const std::function<vk::result<bool>(sorted_json&)>& change,
                                Missing missing = Missing::create);

// The object under `key` of `parent`, created when missing or null. A value of any
// other type fails with "Invalid vostrelk.json: `{path}` is not an object".
vk::result<sorted_json*> object_at(sorted_json& parent, const std::string& key, const std::string& path);
// `agents.defaults.model`, each level created like object_at and failing the same way.
vk::result<sorted_json*> default_model_at(sorted_json& doc);
// `doc` itself, which must be an object.
vk::status require_object(const sorted_json& doc);

// `gateway.port`; 18789 when unreadable, missing or not a port.
std::uint16_t read_gateway_port();
// `gateway.port` as the file says it (18789 when the file names no usable port), or why the
// file cannot be read: a missing or unreadable configuration is never taken for the default.
vk::result<std::uint16_t> read_configured_gateway_port();
vk::status write_gateway_port(std::uint16_t port);
// Sets `gateway.mode` only when it is not a text.
vk::status ensure_gateway_mode(const std::string& mode);
// Sets `gateway.controlUi.dangerouslyDisableDeviceAuth` to true unless it is.
vk::status ensure_local_device_auto_approve();
// The stored token when it is not blank, else a new random UUID that is stored first.
vk::result<std::string> ensure_gateway_token();
// `gateway.auth.token` as stored; "Gateway token not found in config" when it is no text.
vk::result<std::string> read_gateway_token();

// A random version-4 UUID in lowercase hyphenated form.
std::string new_uuid_v4();

}  // namespace commands::vostrelk_sdk::config
