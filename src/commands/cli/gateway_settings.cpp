/*
 * Carries out small gateway settings and takes a reading of the machine's load. The setters pass
 * their value to the configuration or the system and return the status, with update_gateway_port
 * also having the tool reinstall its service. get_system_resources gathers processor, memory and
 * root-disk figures into one SystemResources, whose to_json shapes them for the receiver.
 */
#include "commands/cli/gateway_settings.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <thread>

#include "commands/cli/gateway_status.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/gateway.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "platform/services.h"

namespace commands::cli {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli"); }
}  // namespace

json SystemResources::to_json() const {
    json j;
    // JSON has no NaN or infinity, so a reading that is not finite is sent as null.
    j["cpu_usage"] = std::isfinite(cpu_usage) ? json(cpu_usage) : json(nullptr);
    j["memory_used_bytes"] = memory_used_bytes;
    j["memory_total_bytes"] = memory_total_bytes;
    j["disk_used_bytes"] = disk_used_bytes;
    j["disk_total_bytes"] = disk_total_bytes;
    return j;
}

vk::status update_gateway_port(std::uint16_t port) {
    logger()->info("[cli] update_gateway_port: {}", port);
    // The port is written before the reinstall, so that the tool runs with the new setting in
    // place. A failed write ends the call and no reinstall is tried.
    if (auto w = vostrelk_sdk::config::write_gateway_port(port); !w) return w;
    auto r = vostrelk_sdk::gateway::run_subcmd_with_args({"gateway", "install", "--force"});
    if (!r) {
        logger()->warn("[cli] update_gateway_port: gateway install --force 执行失败");
    } else if (r->second) {
        logger()->info("[cli] update_gateway_port: gateway install --force 成功，plist 已更新");
    } else {
        // Only the first line goes to the log: "Error: busy\r\nmore" becomes "Error: busy".
        // Without a line break find gives npos and the whole text is kept.
        std::string_view first = std::string_view(r->first).substr(0, r->first.find('\n'));
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
        logger()->warn("[cli] update_gateway_port: gateway install --force 未成功: {}", first);
    }
    // Success means that the port was stored, whatever the reinstall did.
    return {};
}

vk::status open_dashboard(std::uint16_t port) {
    auto r = platform::open_with_system(probe_url(port));
    if (!r) return vk::fail("Failed to open browser: " + r.error());
    return {};
}

vk::status save_install_path(const std::string& path) {
    logger()->info("[cli] save_install_path: {}", path);
    return vostrelk_sdk::config::save_install_path(path);
}

std::pair<std::uint64_t, std::uint64_t> root_disk_figures(const std::vector<platform::Disk>& disks) {
    for (const auto& d : disks) {
        if (std::filesystem::path(d.mount_point) != std::filesystem::path("/")) continue;
        // Unsigned subtraction would wrap if more were available than the total, so that case
        // gives 0 used. With 500 total and 200 available, 300 are used.
        const std::uint64_t used = d.total_bytes > d.available_bytes ? d.total_bytes - d.available_bytes : 0;
        return {used, d.total_bytes};
    }
    return {0, 0};
}

SystemResources get_system_resources() {
    SystemResources r;
    try {
        // Processor use is a difference between two samples, so the pool thread sleeps between
        // them while this call waits in get. If that throws, the figure is 0 and the other
        // readings still follow.
        r.cpu_usage = vk::Runtime::instance()
                          .spawn_blocking([] {
                              auto a = platform::sample_cpus();
                              std::this_thread::sleep_for(std::chrono::milliseconds(200));
                              return platform::cpu_usage_between(a, platform::sample_cpus());
                          })
                          .get();
    } catch (const std::exception&) {
        r.cpu_usage = 0;
    }
    const auto mem = platform::memory_figures();
    r.memory_used_bytes = mem.used_bytes;
    r.memory_total_bytes = mem.total_bytes;
    // Only the root volume is asked: a reading every few seconds has no business waking every
    // mounted volume, and a network volume that stopped answering would hold the reading.
    const auto is_root = [](const std::string& mount) { return std::filesystem::path(mount) == "/"; };
    // The filter limits which disks are listed, and root_disk_figures checks the mount point
    // again; an empty list gives zeros.
    std::tie(r.disk_used_bytes, r.disk_total_bytes) = root_disk_figures(platform::list_disks(is_root));
    return r;
}

}  // namespace commands::cli
