// The tool's `plugins` sub-commands as argument lists; the package or id is passed
// as one process argument, exactly as received. The runs block the calling thread.
#pragma once

#include <chrono>
#include <string>

#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::vostrelk_sdk::plugins {

// Installing fetches a package through npm; the others only change the tool's files.
inline constexpr std::chrono::seconds kListTimeout{120};
inline constexpr std::chrono::seconds kInstallTimeout{600};
inline constexpr std::chrono::seconds kChangeTimeout{300};

vk::result<std::string> list_json();
vk::result<std::string> install(desktop::AppHandle& app, const std::string& package);
vk::result<std::string> uninstall(desktop::AppHandle& app, const std::string& id);
vk::result<std::string> enable(desktop::AppHandle& app, const std::string& id);
vk::result<std::string> disable(desktop::AppHandle& app, const std::string& id);

}  // namespace commands::vostrelk_sdk::plugins
