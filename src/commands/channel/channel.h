// The channel id (`union_id`) that names the distribution channel of this copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace commands::channel {

inline constexpr std::int32_t kDefaultUnionId = 1111;
inline constexpr const char* kSystemChannelFile = "/Library/Application Support/com.vostrelk.app/channel";

// The file's id when it holds one decimal number from 1 to 65535, else nothing.
std::optional<std::int32_t> parse_channel_file(const std::filesystem::path& p);
// The candidate files in the order they are tried.
std::vector<std::filesystem::path> channel_candidates();
// The first valid id of these files, else 1111. Reads the files on every call.
std::int32_t union_id_from(const std::vector<std::filesystem::path>& candidates);
std::int32_t get_union_id();

}  // namespace commands::channel
