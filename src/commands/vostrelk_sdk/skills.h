// The agent's skills folder and the tool's `skills install` sub-command.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace commands::vostrelk_sdk::skills {

// Installing downloads from the registry; the tool sets no limit of its own.
inline constexpr std::chrono::seconds kInstallTimeout{300};

// Empty when the slug is one plain folder name (not ".", "..", no "/" or NUL), else why not.
std::string slug_problem(const std::string& slug);

// "{workspace}/skills", created with its parents on every call. The workspace is
// `agents.defaults.workspace` as written, else "{dot-folder}/workspace".
// Errors: "创建 skills 目录失败: {error}", or the dot-folder's own text.
vk::result<std::filesystem::path> resolve_skills_dir();

// Runs "skills install {slug}"; the tool's standard output or its error text. A slug that
// is no plain folder name, or that the tool would read as an option, is not passed on.
vk::result<std::string> install(const std::string& slug);

// "{skills folder}/{slug}/SKILL.md" exists (any kind of entry); every failure is false.
bool is_installed(const std::string& slug);

}  // namespace commands::vostrelk_sdk::skills
