/*
 * Builds a 32-digit uppercase hex id for the machine and keeps it in a file under the home folder,
 * so later calls can return the stored value without running any tool. On a miss it collects four
 * facts, either by running macOS tools and picking one value out of each output or from the Linux
 * reader, joins them into one labelled string and takes its MD5. Single facts may be absent; the
 * call fails only when all four are. A cache that can't be written costs a warning, not the
 * result.
 */
#include "commands/pcid/pcid.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "core/digest.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/process.h"
#include "core/runtime.h"
#include "core/text.h"
#include "platform/hardware.h"
#include "platform/system.h"

namespace commands::pcid {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::pcid"); }

// These tools run on the main thread inside a synchronous command: a hanging one
// must not freeze the window, so each gets a limit and a time-out reads as no output.
constexpr auto kToolLimit = 5s;

// A tool that fails to run or to finish in time yields an empty string, in which each parser finds
// nothing, so the caller sees a missing fact and not an error. The exit code isn't looked at.
std::string run_tool(const std::string& name, std::vector<std::string> args) {
    vk::proc::Spec s;
    s.argv = {name};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.timeout = kToolLimit;
    s.pipe_grace = 100ms;
    auto r = vk::proc::run(s);
    if (!r || r->timed_out) return "";
    return vk::text::utf8_lossy(r->out);
}

// Text between the first and second separator (or to the end), trimmed; nothing without a separator.
std::optional<std::string> value_of(const std::string& line, char sep) {
    // With ':' the line "UUID: AB:CD" gives "AB". A line that ends in its separator gives an empty
    // string, not nullopt, so callers check for both.
    auto a = line.find(sep);
    if (a == std::string::npos) return std::nullopt;
    auto b = line.find(sep, a + 1);
    auto v = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    return std::string(vk::text::trim_unicode(v));
}

// isxdigit is undefined for a negative char, hence the cast.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

HardwareFacts macos_facts() {
    const auto& t = platform::tools();
    // The four facts are asked at once: the device start-up (and the window's overlay) waits for
    // the slowest tool, not for all of them one after the other (the hardware profiler alone can
    // take a second).
    auto& rt = vk::Runtime::instance();
    auto serial = rt.spawn_blocking([&] {
        return parse_ioreg_serial(run_tool(t.ioreg, {"-rd1", "-c", "IOPlatformExpertDevice"}));
    });
    auto uuid =
        rt.spawn_blocking([&] { return parse_profiler_uuid(run_tool(t.system_profiler, {"SPHardwareDataType"})); });
    auto disk = rt.spawn_blocking([&] { return parse_diskutil(run_tool(t.diskutil, {"info", "disk0"})); });
    // One task, two tools in turn: ifconfig runs only when networksetup yields no usable address,
    // so this slot can take about twice kToolLimit.
    auto mac = rt.spawn_blocking([&]() -> std::optional<std::string> {
        if (auto m = parse_networksetup_mac(run_tool(t.networksetup, {"-getmacaddress", "en0"}))) return m;
        return parse_ifconfig_mac(run_tool(t.ifconfig, {"en0"}));
    });
    HardwareFacts f;
    // The waits come after all four spawns; a get() between them would put the tools back in
    // sequence.
    f.serial = serial.get();
    f.uuid = uuid.get();
    f.disk = disk.get();
    f.mac = mac.get();
    return f;
}

// The same four slots from what a Linux machine offers: machine id, DMI identity, root volume, MAC.
HardwareFacts linux_facts(const std::filesystem::path& root) {
    auto l = platform::read_linux_hardware_facts(root);
    return HardwareFacts{.serial = l.machine_id, .uuid = l.product, .disk = l.root_volume, .mac = l.mac};
}

// Without a home folder there is no path, and the id is then neither read from a cache nor written
// to one.
std::optional<std::string> pcid_cache_path() {
    auto home = vk::fs::home_only();
    if (!home) return std::nullopt;
    return (stdfs::path(*home) / ".vostrelk" / "pcid").string();
}

// Accepts the file only if it trims to exactly 32 hex digits, the length of an MD5 in hex.
// Anything else reads as no cache, and the id is computed anew.
std::optional<std::string> read_cached_pcid() {
    auto p = pcid_cache_path();
    if (!p) return std::nullopt;
    auto text = vk::fs::read_file(*p);
    if (!text || !vk::text::is_valid_utf8(*text)) return std::nullopt;
    auto v = vk::text::trim_unicode(*text);
    if (v.size() != 32) return std::nullopt;
    for (char c : v)
        if (!is_hex(c)) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> parse_ioreg_serial(const std::string& out) {
    for (const auto& line : vk::text::split_lines(out)) {
        if (line.find("IOPlatformSerialNumber") == std::string::npos) continue;
        auto v = value_of(line, '=');
        if (!v) continue;
        // The value is printed in quotes: = "C02X" arrives here as "C02X" with its quotes and
        // leaves as bare C02X. The second trim removes blanks that stood inside the quotes.
        std::string_view s = vk::text::trim_unicode(*v);
        while (!s.empty() && s.front() == '"') s.remove_prefix(1);
        while (!s.empty() && s.back() == '"') s.remove_suffix(1);
        s = vk::text::trim_unicode(s);
        if (!s.empty()) return std::string(s);
    }
    return std::nullopt;
}

// The first line that mentions UUID and has a value wins; one with nothing after the colon is
// passed over.
std::optional<std::string> parse_profiler_uuid(const std::string& out) {
    for (const auto& line : vk::text::split_lines(out)) {
        if (line.find("UUID") == std::string::npos) continue;
        auto v = value_of(line, ':');
        if (v && !v->empty()) return v;
    }
    return std::nullopt;
}

// Two passes give an order of preference whatever the order of the lines: a serial number or
// partition UUID anywhere in the output beats a Volume UUID printed earlier.
std::optional<std::string> parse_diskutil(const std::string& out) {
    auto lines = vk::text::split_lines(out);
    for (const auto& line : lines) {
        auto low = vk::text::to_lower_ascii(line);
        if (low.find("serial number") == std::string::npos && low.find("disk / partition uuid") == std::string::npos)
            continue;
        auto v = value_of(line, ':');
        if (v && !v->empty()) return v;
    }
    for (const auto& line : lines) {
        if (line.find("Volume UUID") == std::string::npos && line.find("Disk / Partition UUID") == std::string::npos)
            continue;
        auto v = value_of(line, ':');
        if (v && !v->empty()) return v;
    }
    return std::nullopt;
}

std::optional<std::string> parse_networksetup_mac(const std::string& out) {
    // Windows of 17 characters; a character is one code point, so work on code points.
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < out.size();) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // The lead byte tells the length of the code point: 0xC3 starts two bytes, 0xE4 three. A
        // sequence cut off at the end is clamped by substr.
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        chars.push_back(out.substr(i, n));
        i += n;
    }
    if (chars.size() < 17) return std::nullopt;
    // Slides over the text until six hex pairs with five separators fit (6 * 2 + 5 = 17), so the
    // words around the address don't matter.
    for (std::size_t start = 0; start + 17 <= chars.size(); ++start) {
        std::string win;
        bool okw = true;
        for (std::size_t k = 0; k < 17 && okw; ++k) {
            const auto& ch = chars[start + k];
            if (ch.size() != 1) {
                okw = false;
                break;
            }
            char c = ch[0];
            // Positions 2, 5, 8, 11 and 14 hold the separators.
            if (k % 3 == 2)
                okw = c == '-' || c == ':';
            else
                okw = is_hex(c);
            win += c;
        }
        if (!okw) continue;
        // One spelling for both notations, "A4-83" and "a4:83", so that the digest doesn't depend
        // on how the tool prints it.
        for (auto& c : win) c = c == '-' ? ':' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // An all-zero address identifies no device; the search goes on behind it.
        if (win == "00:00:00:00:00:00") continue;
        return win;
    }
    return std::nullopt;
}

std::optional<std::string> parse_ifconfig_mac(const std::string& out) {
    for (const auto& line : vk::text::split_lines(out)) {
        auto t = vk::text::trim_unicode(line);
        if (!vk::text::starts_with(t, "ether ")) continue;
        // 6 is the length of "ether ", the prefix just tested.
        auto v = std::string(vk::text::trim_unicode(t.substr(6)));
        if (v.empty() || v == "00:00:00:00:00:00") continue;
        return v;
    }
    return std::nullopt;
}

// Labels, order and separators are all part of the id: changing this text gives a different id to
// each machine without a cached one. An absent fact keeps its label with nothing behind it.
std::string digest_input(const HardwareFacts& f) {
    return "serial=" + f.serial.value_or("") + ";uuid=" + f.uuid.value_or("") + ";disk=" + f.disk.value_or("") +
           ";mac=" + f.mac.value_or("");
}

vk::result<std::string> generate_pcid() {
    // The cache wins over the hardware, so the id stays the same when a disk or network card is
    // replaced.
    if (auto cached = read_cached_pcid()) return *cached;
    HardwareFacts f = platform::macos_hardware_tools_present() ? macos_facts() : linux_facts();

    std::string input = digest_input(f);
    // This is what digest_input yields with all four facts missing or empty, and must change
    // together with it. A single fact is enough to go on.
    if (input == "serial=;uuid=;disk=;mac=") return vk::fail("Failed to collect any macOS hardware info");

    std::string id = vk::crypto::Digest::hex_of(vk::crypto::Algorithm::md5, input);
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::string cache_err;
    // Path, folder and file are tried in that order, and the first failure ends the chain. The id
    // is returned regardless; the next call then computes it again.
    if (auto p = pcid_cache_path(); !p) {
        cache_err = "Failed to determine cache path";
    } else if (auto d = vk::fs::create_dirs(stdfs::path(*p).parent_path()); !d) {
        cache_err = "Failed to create directory: " + d.error();
    } else if (auto w = vk::fs::write_atomic(*p, id); !w) {
        cache_err = "Failed to write file: " + w.error();
    }
    if (!cache_err.empty()) logger()->warn("[pcid] 写入缓存失败: {}", cache_err);
    return id;
}

}  // namespace commands::pcid
