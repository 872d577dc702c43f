/*
 * Answers the application's own commands: a greeting, the disk list, the home folder, opening a
 * path and retitling the tray menu. The functions keep no state between calls and rely on the
 * platform, file and tray layers for the real work. Failures go back to the caller as an error
 * result, except in the disk list, which falls back to an empty JSON array.
 */
#include "lib/app_commands.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/fsutil.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/system.h"

namespace vk::app {

std::string greet(const std::string& name) { return "Hello, " + name + "! Welcome to Vostrelk!"; }

std::string get_disk_info() {
    std::vector<sorted_json> entries;
    // The start-up volume and the mounted ones only; the rest are never measured.
    auto wanted = [](const std::string& mp) { return mp == "/" || vk::text::starts_with(mp, "/Volumes/"); };
    for (const auto& d : platform::list_disks(wanted)) {
        std::string mp = vk::text::utf8_lossy(d.mount_point);
        sorted_json e;  // sorted keys: free_bytes, mount_point, total_bytes
        e["free_bytes"] = d.available_bytes;
        e["mount_point"] = mp;
        e["total_bytes"] = d.total_bytes;
        entries.push_back(std::move(e));
    }
    // An entry without an unsigned size counts as 0 and so sorts last.
    auto free_of = [](const sorted_json& e) -> std::uint64_t {
        auto it = e.find("free_bytes");
        return (it != e.end() && it->is_number_unsigned()) ? it->get<std::uint64_t>() : 0;
    };
    // Stable, so disks with equal free space keep the order in which they were listed.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const sorted_json& a, const sorted_json& b) { return free_of(a) > free_of(b); });
    try {
        return sorted_json(entries).dump();
    } catch (...) {
        return "[]";
    }
}

vk::result<std::string> get_home_dir() {
    auto h = vk::fs::home_dir();
    if (!h) return vk::fail("Failed to get user home directory");
    return *h;
}

vk::status open_directory(const std::string& path) {
    // stat follows symbolic links, so a dangling link is reported as missing too.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return vk::fail("Directory does not exist: " + path);
    return platform::open_with_system(path);
}

vk::status update_tray_menu(desktop::TrayMenuItems& items, const std::string& show_text,
                            const std::string& check_update_text, const std::string& quit_text) {
    // Stops at the first missing item or failed call; with `check_update` null, `show` already has
    // its new text and `quit` keeps the old one.
    for (auto [item, text] :
         {std::pair{items.show.get(), &show_text}, std::pair{items.check_update.get(), &check_update_text},
          std::pair{items.quit.get(), &quit_text}}) {
        if (!item) return vk::fail("menu item missing");
        if (auto r = item->set_text(*text); !r) return r;
    }
    return {};
}

}  // namespace vk::app
