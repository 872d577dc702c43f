// Application-level commands of the root module.
#pragma once

#include <string>

#include "core/result.h"
#include "desktop/tray.h"

namespace vk::app {

std::string greet(const std::string& name);
// The JSON array text of the user's disks, largest free space first; never fails.
std::string get_disk_info();
vk::result<std::string> get_home_dir();
vk::status open_directory(const std::string& path);
vk::status update_tray_menu(desktop::TrayMenuItems& items, const std::string& show_text,
                            const std::string& check_update_text, const std::string& quit_text);

}  // namespace vk::app
