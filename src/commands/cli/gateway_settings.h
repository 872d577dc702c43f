// The small commands beside the gateway control: the gateway port, the dashboard, the
// install path and the machine's resources. Thread-safe; blocking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/system.h"

namespace commands::cli {

struct SystemResources {
    double cpu_usage = 0;
    std::uint64_t memory_used_bytes = 0;
    std::uint64_t memory_total_bytes = 0;
    std::uint64_t disk_used_bytes = 0;
    std::uint64_t disk_total_bytes = 0;
    json to_json() const;
};

// Writes the port, then has the tool rewrite its service definition (whose outcome is only logged).
vk::status update_gateway_port(std::uint16_t port);
// Opens "http://127.0.0.1:{port}/" in the default browser.
vk::status open_dashboard(std::uint16_t port);
// Stores the path exactly as given.
vk::status save_install_path(const std::string& path);

// (used, total) of the first disk mounted at "/"; zeros without one.
std::pair<std::uint64_t, std::uint64_t> root_disk_figures(const std::vector<platform::Disk>& disks);
// Samples the processors twice, 200 ms apart.
SystemResources get_system_resources();

}  // namespace commands::cli
