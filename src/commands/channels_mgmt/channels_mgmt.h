// Chat channels and channel plugins, all through the tool's `channels` and `plugins`
// sub-commands and the `channels` section of vostrelk.json. The commands block the
// calling thread while the tool runs; call them off the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::channels_mgmt {

// One row of list_channels.
struct ChannelItem {
    std::string account;
    bool enabled = false;
    std::string id;
    std::string name;
    std::string status;
    json to_json() const;
};

// The JSON document in the tool's output: from its first "{" to the end.
vk::result<json> extract_json(const std::string& output);
// The rows of a channel status document, in the order of its `channelMeta`.
std::vector<ChannelItem> channel_items(const sorted_json& status);
// The trimmed name when it is letters, digits, "-" and "_" only and does not start with "-";
// else "invalid channel name".
vk::result<std::string> channel_name(const std::string& raw);

vk::result<std::vector<ChannelItem>> list_channels();
vk::result<json> get_channels_status();
vk::result<std::string> add_channel(desktop::AppHandle& app, const std::string& channel,
                                    const std::vector<std::string>& flags);
vk::result<bool> remove_channel(desktop::AppHandle& app, const std::string& channel);
// What the page gets of a channel's log at most: its start and its end with the cut mark between.
inline constexpr std::size_t kLogsAnswerBytes = 256 * 1024;
vk::result<std::string> get_channel_logs(const std::string& channel, std::optional<std::uint32_t> lines);
vk::status write_channel_config(const std::string& channel, const json& config);
vk::status launch_channel_login(const std::string& channel);

vk::result<json> list_plugins();
vk::result<std::string> install_channel_plugin(desktop::AppHandle& app, const std::string& package);
vk::result<bool> uninstall_channel_plugin(desktop::AppHandle& app, const std::string& id);
vk::result<bool> enable_channel_plugin(desktop::AppHandle& app, const std::string& id);
vk::result<bool> disable_channel_plugin(desktop::AppHandle& app, const std::string& id);

}  // namespace commands::channels_mgmt
