// Putting a folder on the user's PATH: a marked block in the shell start-up file and the
// folder in front of the application's own PATH. The helpers for start-up file text are
// shared with the shell integration, which finds and removes the same block.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::install {

inline constexpr std::string_view kPathMarker = "# Added by Vostrelk deployment tool";

// The text escaped for a double-quoted shell word: \ " $ ` get a backslash.
std::string escape_double_quoted(std::string_view text);
// ".zshrc" when SHELL mentions zsh, else ".bashrc".
std::string rc_file_name();
// `export PATH="{escaped dir}:$PATH"`.
std::string export_line(const std::string& dir);
// Whether a start-up file line names dir: its exact export line, or dir (plain or
// escaped) as one whole element of a PATH-like list, so "/opt/ab" never counts for "/opt/a".
bool line_names_dir(std::string_view line, const std::string& dir);
bool text_names_dir(std::string_view text, const std::string& dir);
// Rewrites a start-up file atomically, mode kept; a start-up file that is a link (a
// dotfiles checkout) has its target rewritten and stays a link.
vk::status write_rc_file(const std::filesystem::path& rc, const std::string& content);

// Checks that dir is a folder, takes its canonical form and registers it.
vk::result<bool> ensure_path_env(desktop::AppHandle& app, const std::string& dir);
// True when the block was added, false when the start-up file already named dir.
vk::result<bool> ensure_path_unix(desktop::AppHandle& app, const std::string& dir);

}  // namespace commands::install
