// The vendor's own install route: its official script fetched over HTTPS and run.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::cli {

// The HTTPS origin of the vendor's install scripts ("/install.sh", "/install.ps1");
// VOSTRELK_INSTALL_SCRIPT_BASE replaces it, as the other service base addresses can be.
std::string install_script_base();

// Runs the "sh" or "ps1" script with the flags as separate arguments; its output lines go
// to the front end after it ended. True when it exited with 0.
vk::result<bool> run_install_script(desktop::AppHandle& app, const std::string& script_type,
                                    const std::vector<std::string>& flags);

}  // namespace commands::cli
