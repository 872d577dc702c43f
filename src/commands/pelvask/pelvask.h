// The skills registry commands and skill installation.
#pragma once

#include <string>

#include "commands/pelvask/provider.h"
#include "core/result.h"

namespace commands::pelvask {

// The process's one registry client, made on first use from settings_from_env().
const provider::OfficialProvider& PROVIDER();

// "cli" when the tool installed the skill, "download" when the registry's zip did.
vk::result<std::string> install_skill(const std::string& slug);
// Whether "{skills folder}/{slug}/SKILL.md" exists; false on every failure.
bool is_skill_installed(const std::string& slug);

}  // namespace commands::pelvask
