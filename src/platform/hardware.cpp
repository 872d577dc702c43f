/*
 * Collects identifying facts of a Linux machine from files below a given root, so a prepared tree
 * works like the real one. The reader at the end asks one helper for each fact, and the helpers
 * are independent: a fact that cannot be found stays empty and does not stop the others. Most of
 * them rest on a shared reader that takes a file's first line.
 */
#include "platform/hardware.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/fsutil.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/system.h"

namespace platform {

namespace stdfs = std::filesystem;

namespace {

// The path `abs` ("/etc/machine-id") below the root of the tree.
stdfs::path under(const stdfs::path& root, const std::string& abs) { return root / abs.substr(1); }

// Gives nothing for an unreadable file, for text that is not UTF-8 and for a blank first line,
// even if later lines hold text. Callers can thus treat any value as usable.
std::optional<std::string> first_line(const stdfs::path& p) {
    auto text = vk::fs::read_file(p.string());
    if (!text || !vk::text::is_valid_utf8(*text)) return std::nullopt;
    auto lines = vk::text::split_lines(*text);
    if (lines.empty()) return std::nullopt;
    auto v = std::string(vk::text::trim_unicode(lines.front()));
    if (v.empty()) return std::nullopt;
    return v;
}

std::optional<std::string> product_identity(const stdfs::path& root) {
    const auto dmi = under(root, "/sys/class/dmi/id");
    for (const char* f : {"product_uuid", "product_serial"})
        if (auto v = first_line(dmi / f)) return v;
    auto vendor = first_line(dmi / "sys_vendor");
    auto name = first_line(dmi / "product_name");
    if (!vendor && !name) return std::nullopt;
    // The blank appears only between two parts: "A" and "B" give "A B", while "B" alone stays "B".
    return vendor.value_or("") + (vendor && name ? " " : "") + name.value_or("");
}

// The fifth field of /proc/self/mountinfo is the mount point, the field after " - " and the type the source.
std::optional<std::string> root_source(const stdfs::path& root) {
    auto text = vk::fs::read_file(under(root, "/proc/self/mountinfo").string());
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    for (const auto& line : vk::text::split_lines(*text)) {
        std::vector<std::string> f;
        std::size_t a = 0;
        while (a <= line.size()) {
            auto b = line.find(' ', a);
            if (b == std::string::npos) b = line.size();
            f.push_back(line.substr(a, b - a));
            a = b + 1;
        }
        if (f.size() < 5 || f[4] != "/") continue;
        // The number of optional fields before the dash varies, so the dash is searched for
        // instead of counted to.
        auto dash = std::find(f.begin(), f.end(), "-");
        if (dash == f.end() || dash + 2 >= f.end()) continue;
        found = *(dash + 2);  // the last mount of "/" is the one in effect
    }
    return found;
}

std::optional<std::string> root_volume_uuid(const stdfs::path& root) {
    auto source = root_source(root);
    // A source that is not a path, such as "overlay" or "tmpfs", has no device to look up.
    if (!source || source->empty() || source->front() != '/') return std::nullopt;
    std::error_code ec;
    // The entries of by-uuid are symbolic links, so both sides are resolved before they are
    // compared. The name of the matching link is the UUID.
    const auto device = stdfs::weakly_canonical(under(root, *source), ec);
    if (ec) return std::nullopt;
    for (const auto& e : stdfs::directory_iterator(under(root, "/dev/disk/by-uuid"), ec)) {
        std::error_code ec2;
        auto target = stdfs::weakly_canonical(e.path(), ec2);
        if (!ec2 && target == device) return e.path().filename().string();
    }
    return std::nullopt;
}

// Six pairs of digits and five colons make 17 characters; longer or shorter hardware addresses are
// refused, as is the all-zero one.
bool real_mac(const std::string& m) { return m.size() == 17 && m != "00:00:00:00:00:00"; }

std::optional<std::string> first_mac(const stdfs::path& root) {
    std::error_code ec;
    std::vector<stdfs::path> ifaces;
    for (const auto& e : stdfs::directory_iterator(under(root, "/sys/class/net"), ec))
        if (e.path().filename() != "lo") ifaces.push_back(e.path());
    // Directory order is not defined, so sorting keeps the choice the same from run to run.
    std::sort(ifaces.begin(), ifaces.end());
    std::optional<std::string> fallback;
    for (const auto& i : ifaces) {
        auto mac = first_line(i / "address");
        if (!mac || !real_mac(*mac)) continue;
        auto low = vk::text::to_lower_ascii(*mac);
        std::error_code ec2;
        // An interface with a device entry wins at once. The first usable one without it is only
        // remembered, and is returned when no other qualifies.
        if (stdfs::exists(i / "device", ec2)) return low;
        if (!fallback) fallback = low;
    }
    return fallback;
}

}  // namespace

LinuxHardwareFacts read_linux_hardware_facts(const stdfs::path& root) {
    LinuxHardwareFacts f;
    f.machine_id = first_line(under(root, "/etc/machine-id"));
    if (!f.machine_id) f.machine_id = first_line(under(root, "/var/lib/dbus/machine-id"));
    f.product = product_identity(root);
    f.root_volume = root_volume_uuid(root);
    f.mac = first_mac(root);
    return f;
}

// Looks for ioreg alone and takes it as the sign for the whole set of tools.
bool macos_hardware_tools_present() { return vk::proc::which(tools().ioreg, vk::proc::effective_path()).has_value(); }

}  // namespace platform
