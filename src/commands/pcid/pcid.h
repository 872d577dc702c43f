// The device id: an MD5 digest of four hardware facts, cached in the tool's dot-folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace commands::pcid {

struct HardwareFacts {
    std::optional<std::string> serial, uuid, disk, mac;
};

// The facts from the macOS tools, or from the Linux equivalents below `root`.
HardwareFacts macos_facts();
HardwareFacts linux_facts(const std::filesystem::path& root = "/");

std::optional<std::string> pcid_cache_path();
std::optional<std::string> read_cached_pcid();
vk::result<std::string> generate_pcid();

// The parsers of each tool's output, apart so that they are testable on fixtures.
std::optional<std::string> parse_ioreg_serial(const std::string& out);
std::optional<std::string> parse_profiler_uuid(const std::string& out);
std::optional<std::string> parse_diskutil(const std::string& out);
std::optional<std::string> parse_networksetup_mac(const std::string& out);
std::optional<std::string> parse_ifconfig_mac(const std::string& out);
std::string digest_input(const HardwareFacts& f);

}  // namespace commands::pcid
