// Whether the deployed Node.js and tool are behind the component manifest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace commands::cli_upgrade {

struct ComponentUpdate {
    std::string name;
    std::optional<std::string> current_version;
    std::string target_version;
    std::string download_url;
    std::uint64_t size = 0;
    std::string sha256;
    json to_json() const;
};

struct UpdateCheckResult {
    bool has_update = false;
    std::vector<ComponentUpdate> components;
    std::uint64_t total_download_size = 0;
    json to_json() const;
};

// Reads the disk and the manifest text only; error: "manifest 解析失败: ...".
vk::result<UpdateCheckResult> check_cli_update(const std::string& manifest_json);

}  // namespace commands::cli_upgrade
