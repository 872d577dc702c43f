// Yes-or-no questions about a path that treat any error (no access, a loop) as "no".
#pragma once

#include <filesystem>
#include <system_error>

namespace vk {

// Exists when its metadata can be read, following symbolic links.
inline bool path_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// A folder, or a symbolic link to one.
inline bool is_dir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace vk
