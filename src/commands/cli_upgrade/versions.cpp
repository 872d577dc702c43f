/*
 * Finds which Node.js and tool versions are on disk and judges whether an offered version warrants
 * an upgrade. Node.js versions are taken from directory names, without running the binary, while
 * the tool's come from the "version" field of package.json files. What cannot be read becomes
 * nullopt, and both comparison functions answer true for a missing local version. Nothing is
 * cached, so a call made after a tree was moved or replaced sees the new state.
 */
#include "commands/cli_upgrade/versions.h"

#include <sys/stat.h>

#include "commands/cli_upgrade/semver.h"
#include "commands/vostrelk_sdk/config.h"
#include "core/fsutil.h"
#include "core/json.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::cli_upgrade {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli_upgrade"); }

// Follows symlinks: a link whose target is gone counts as absent.
bool exists_follow(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// A missing file, broken JSON, a non-object document and a non-string "version" all give nullopt
// alike.
std::optional<std::string> version_of(const stdfs::path& package_json) {
    auto text = vk::fs::read_file(package_json);
    if (!text) return std::nullopt;
    auto doc = vk::parse_lenient<sorted_json>(*text);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto it = doc.find("version");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// V of "node-v<V>-<suffix>": the text up to the first "-" after the prefix.
std::optional<std::string> version_in_name(const std::string& name) {
    if (!vk::text::starts_with(name, "node-v")) return std::nullopt;
    // The search starts at 6, the length of "node-v": "node-v22.1.0-linux-x64" gives "22.1.0". A
    // name with no later dash gives nullopt.
    auto dash = name.find('-', 6);
    if (dash == std::string::npos) return std::nullopt;
    return name.substr(6, dash - 6);
}

struct Best {
    std::string pick;  // the answer this candidate gives
    // Empty when the name's version did not parse; such a candidate ranks below any that did.
    std::optional<SemVer> version;
};

void consider(std::optional<Best>& best, std::string pick, std::optional<SemVer> v) {
    // On a tie the earlier candidate stays, and directory order is unspecified, so which of two
    // equal versions wins is not fixed.
    bool take = !best || (!best->version && v) || (best->version && v && compare(*v, *best->version) > 0);
    if (take) best = Best{std::move(pick), std::move(v)};
}

bool is_file(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::is_regular_file(p, ec);
}

}  // namespace

// Used in user-facing messages as well as logs: nullopt prints as None, a value as Some("22.1.0").
std::string debug_opt(const std::optional<std::string>& v) {
    if (!v) return "None";
    std::string out = "Some(\"";
    for (char c : *v) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\")";
}

std::optional<std::string> detect_node_version_from_tools_dir(const stdfs::path& tools) {
    std::error_code ec;
    stdfs::directory_iterator it(tools, ec), end;
    if (ec) return std::nullopt;
    std::optional<Best> best;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        // Does not follow links, so a symlink to a Node.js directory is passed over, although
        // bin/node inside a real directory may itself be a link.
        auto st = it->symlink_status(tec);
        if (tec) return std::nullopt;
        if (st.type() != stdfs::file_type::directory) continue;
        std::string name = vk::text::utf8_lossy(it->path().filename().string());
        if (!vk::text::starts_with(name, "node-v")) continue;
        if (!exists_follow(it->path() / "bin" / "node")) continue;
        auto v = version_in_name(name);
        if (!v) continue;
        consider(best, *v, SemVer::parse(*v));
    }
    if (!best) return std::nullopt;
    return best->pick;
}

// Returns the path of bin/node in the best directory. The prefix is looser than in the version
// scan: a "node-" directory without a readable version still qualifies, but loses to any with a
// parsed one.
std::optional<std::string> find_existing_node(const stdfs::path& tools) {
    std::error_code ec;
    if (!stdfs::exists(tools, ec)) return std::nullopt;
    stdfs::directory_iterator it(tools, ec), end;
    if (ec) return std::nullopt;
    std::optional<Best> best;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = vk::text::utf8_lossy(it->path().filename().string());
        if (!vk::text::starts_with(name, "node-")) continue;
        std::error_code tec;
        auto st = it->symlink_status(tec);
        if (tec || st.type() != stdfs::file_type::directory) continue;
        auto exe = it->path() / "bin" / "node";
        if (!exists_follow(exe)) continue;
        std::optional<SemVer> v;
        if (auto text = version_in_name(name)) v = SemVer::parse(*text);
        consider(best, exe.string(), std::move(v));
    }
    if (!best) return std::nullopt;
    return best->pick;
}

std::optional<std::string> detect_standard_layout_vostrelk_version(const stdfs::path& tools) {
    return version_of(tools / "vostrelk" / "node_modules" / "vostrelk" / "package.json");
}

std::optional<std::string> extract_node_version_from_archive(const stdfs::path& archive) {
    auto name = archive.filename();
    // A path ending in a slash has an empty filename.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    auto v = version_in_name(vk::text::utf8_lossy(name.string()));
    if (!v || !SemVer::parse(*v)) return std::nullopt;
    return v;
}

InstalledVersions detect_installed_versions_from_deployment() {
    InstalledVersions out;
    auto tools = commands::vostrelk_sdk::config::get_tools_dir();
    if (!tools) {
        logger()->warn("[cli-upgrade] get_tools_dir => None，未找到部署目录");
        return out;
    }
    logger()->info("[cli-upgrade] get_tools_dir => {}", tools->string());
    logger()->info("[cli-upgrade] 探测已安装版本, tools_dir={}", tools->string());
    out.node = detect_node_version_from_tools_dir(*tools);
    const auto t = *tools / "vostrelk";
    // First readable version wins: the standard layout, then the old package/ directory, then the
    // tool's root.
    for (const auto& p :
         {t / "node_modules" / "vostrelk" / "package.json", t / "package" / "package.json", t / "package.json"}) {
        if ((out.vostrelk = version_of(p))) break;
    }
    const auto pkg = t / "package";
    std::error_code ec;
    // Dependencies count as complete only under package/, with both node_modules and a lock file
    // there; they then carry the tool's version found above.
    bool complete = stdfs::is_directory(pkg / "node_modules", ec) &&
                    (is_file(pkg / "package-lock.json") || is_file(pkg / "node_modules" / ".package-lock.json"));
    if (complete && out.vostrelk) out.deps = out.vostrelk;
    logger()->info("[cli-upgrade] 探测结果: node={}, vostrelk={}, deps={}", debug_opt(out.node),
                   debug_opt(out.vostrelk), debug_opt(out.deps));
    return out;
}

// Equal text is settled before parsing, so identical unparsable versions are not newer, while
// differing ones count as newer if either fails to parse. With local 22.3.0, remote 22.1.0 gives
// false.
bool is_remote_newer(const std::optional<std::string>& local, const std::string& remote) {
    if (!local) return true;
    if (*local == remote) return false;
    auto l = SemVer::parse(*local);
    auto r = SemVer::parse(remote);
    if (!l || !r) return true;
    return compare(*r, *l) > 0;
}

bool is_big_version_jump(const std::optional<std::string>& current, const std::string& target) {
    if (!current) return true;
    auto c = SemVer::parse(*current);
    auto t = SemVer::parse(target);
    if (!c || !t) return true;
    return c->major != t->major || c->minor != t->minor;
}

}  // namespace commands::cli_upgrade
