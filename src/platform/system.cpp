/*
 * Asks the host for mounts and their sizes, the default opener, the session bus, render nodes and
 * the application's own folders. Only the tool names in tools() are kept between calls; the other
 * functions look at the mount table, environment or folders afresh each time. Failures come back
 * in the return value, as an empty list, false or an error text.
 */
#include "platform/system.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/fsutil.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"

namespace platform {

Tools& tools() {
    static Tools t = [] {
        Tools d;
#if defined(__APPLE__)
        d.opener = "open";
#else
        d.opener = "xdg-open";
#endif
        return d;
    }();
    return t;
}

std::vector<Disk> list_disks(const std::function<bool(const std::string& mount_point)>& wanted) {
    std::vector<Disk> out;
    FILE* f = ::setmntent("/proc/self/mounts", "r");
    if (!f) return out;
    while (mntent* m = ::getmntent(f)) {
        // The filter has to run before statvfs, because that is the call that can block.
        if (wanted && !wanted(m->mnt_dir)) continue;
        struct statvfs sv {};
        if (::statvfs(m->mnt_dir, &sv) != 0) continue;
        if (sv.f_blocks == 0) continue;  // pseudo file systems
        // Block counts are in units of f_frsize: 1000 blocks of 4096 bytes give 4096000. The cast
        // widens the count before the multiplication. The mount point is copied here, since the
        // next getmntent call may overwrite m.
        out.push_back({m->mnt_dir, static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize,
                       static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize});
    }
    ::endmntent(f);
    return out;
}

vk::status open_with_system(const std::string& target) {
    using namespace std::chrono_literals;
    vk::proc::Spec s;
    s.argv = {tools().opener, target};
    s.timeout = 10s;
    auto r = vk::proc::run(s);
    if (!r) return vk::fail(r.error());
    if (!r->success()) {
        auto e = std::string(vk::text::trim(vk::text::utf8_lossy(r->err)));
        // An opener that fails silently still yields a message, such as "xdg-open exited with 3".
        if (e.empty()) e = tools().opener + " exited with " + (r->code ? std::to_string(*r->code) : "a signal");
        return vk::fail(e);
    }
    return {};
}

bool session_bus_configured() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    return rt && *rt && vk::path_exists(std::string(rt) + "/bus");
}

bool graphics_hardware_available(const std::filesystem::path& devices) {
#if defined(__APPLE__)
    (void)devices;
    return true;
#else
    if (const char* sw = std::getenv("LIBGL_ALWAYS_SOFTWARE"); sw && *sw && std::string_view(sw) != "0") return false;
    std::error_code ec;
    // A missing folder sets ec, so the loop is not entered and the answer is false. Names like
    // renderD128 or card0 end it early.
    for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.starts_with("renderD") || name.starts_with("card")) return true;
    }
    return false;
#endif
}

std::filesystem::path app_data_dir() {
    auto home = vk::fs::home_dir().value_or("");
#if defined(__APPLE__)
    return std::filesystem::path(home) / "Library/Application Support" / kAppIdentifier;
#else
    const char* x = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base = (x && *x) ? std::filesystem::path(x) : std::filesystem::path(home) / ".local/share";
    return base / kAppIdentifier;
#endif
}

std::filesystem::path app_log_dir() {
#if defined(__APPLE__)
    return std::filesystem::path(vk::fs::home_dir().value_or("")) / "Library/Logs" / kAppIdentifier;
#else
    return app_data_dir() / "logs";
#endif
}

std::string os_name() { return "macos"; }
std::string arch_name() { return "x86_64"; }

}  // namespace platform
