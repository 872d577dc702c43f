// Semantic versions (2.0.0) read strictly: no leading "v", no blanks, all three numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands::cli_upgrade {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers
    std::vector<std::string> build;  // build metadata identifiers

    static std::optional<SemVer> parse(std::string_view text);
};

// <0, 0, >0. Build metadata orders otherwise equal versions, so only identical ones compare 0.
int compare(const SemVer& a, const SemVer& b);

}  // namespace commands::cli_upgrade
