// Typing `vostrelk` in a terminal: the launcher shim beside the deployed Node.js, its
// folder on PATH through the start-up file, and Terminal opened with the tool on PATH.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::shell_integration {

namespace stdfs = std::filesystem;

struct ShellIntegrationStatus {
    bool path_registered = false;
    bool shim_exists = false;
    json to_json() const;
};

// The shim's text for an entry script; node_beside starts the node next to the shim.
std::string shim_text(const std::string& entry, bool node_beside);
// The Terminal script: PATH, the working folder and, when given, the command line.
std::string terminal_script_text(const std::string& path, const std::string& dir, const std::string* command);
// The AppleScript that makes Terminal source the script.
std::string applescript_text(const std::string& script_path);
// The command line that opens a terminal on the script: Terminal through AppleScript when osascript is
// found on `path_value`, else the desktop's terminal emulator sourcing it and staying open in a shell.
std::vector<std::string> terminal_command(const std::string& script_path, const std::string& path_value);

vk::status create_vostrelk_shim(const stdfs::path& dir, bool node_beside);
vk::status remove_vostrelk_shim(const stdfs::path& dir);
bool is_path_registered(const stdfs::path& dir);
// Removes the PATH blocks of dir from .zshrc, .bashrc and .bash_profile; the number of lines removed.
vk::result<std::size_t> clean_path_unix(const stdfs::path& dir);

ShellIntegrationStatus get_shell_integration_status();
vk::status setup_shell_integration(desktop::AppHandle& app, bool enable);

// Each request writes its script into a private folder of its own (0700, made exclusively),
// so two requests never share a file and no other user can swap it.
vk::status open_system_terminal(const std::string& path);
vk::status open_system_terminal_with_command(const std::string& path, const std::string& command);
vk::status open_terminal();
vk::status open_terminal_with_command(const std::string& command);

}  // namespace commands::shell_integration
