#include "commands/install/node_install.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <list>

#include "commands/cli_upgrade/versions.h"
#include "commands/events.h"
#include "commands/install/layout.h"
#include "commands/install/tool_check.h"
#include "core/extract.h"
#include "core/folder_swap.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::install {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::install"); }

// A Node.js distribution is some ten thousand files and a few hundred megabytes.
constexpr vk::extract::Limits kNodeLimits{.max_bytes = 4ull << 30, .max_entries = 200000};

// A folder inside the install folder that the archive is unpacked into first; removed with
// whatever it still holds when it goes.
struct Staging {
    stdfs::path path;
    ~Staging() {
        if (path.empty()) return;
        std::error_code ec;
        stdfs::remove_all(path, ec);
    }
};

// Moves every unpacked top-level entry into the install folder, each replacing the one of
// the same name; on a failure the entries already moved go back, so the folder is as before.
// The replaced entries wait in <staging>/.previous and go once every entry is in.
vk::status move_into_place(const stdfs::path& staging, const stdfs::path& install_dir) {
    const stdfs::path aside = staging / ".previous";
    std::error_code ec;
    stdfs::create_directory(aside, ec);
    if (ec) return vk::fail(ec.message());
    std::vector<stdfs::path> names;
    for (stdfs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
        if (it->path() != aside) names.push_back(it->path().filename());
    if (ec) return vk::fail(ec.message());
    std::list<vk::fs::FolderSwap> swaps;
    auto undo = [&](const std::error_code& e) {
        for (auto it = swaps.rbegin(); it != swaps.rend(); ++it) (void)it->roll_back();
        return vk::fail(e.message());
    };
    for (const auto& n : names) {
        auto& swap = swaps.emplace_back(vk::fs::FolderSwap::Options{.place = install_dir / n, .aside = aside / n});
        if (auto e = swap.set_aside()) return undo(e);
        if (auto e = swap.put_in(staging / n)) return undo(e);
    }
    for (auto& swap : swaps) (void)swap.commit();
    return {};
}
}  // namespace

json InstallResult::to_json() const {
    json o;
    o["success"] = success;
    o["path"] = path;
    o["error"] = error ? json(*error) : json(nullptr);
    return o;
}

std::optional<std::string> find_node_binary(const stdfs::path& dir) {
    std::error_code ec;
    std::vector<stdfs::path> candidates;
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        const auto& p = it->path();
        if (!layout::is_node_dir_name(vk::text::utf8_lossy(p.filename().string()))) continue;
        if (!stdfs::is_directory(p, e2)) continue;
        candidates.push_back(p);
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& c : candidates)
        if (auto exe = layout::node_executable_in(c)) return exe->string();
    return std::nullopt;
}

void cleanup_old_node_dirs(const stdfs::path& dir, const stdfs::path& node_exe) {
    std::optional<stdfs::path> kept;
    for (stdfs::path p = node_exe; !p.empty(); p = p.parent_path()) {
        if (layout::is_node_dir_name(vk::text::utf8_lossy(p.filename().string()))) {
            kept = p;
            break;
        }
        if (p == p.parent_path()) break;
    }
    if (!kept) return;
    std::error_code ec;
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (!layout::is_node_distribution(p)) continue;
        if (p.lexically_normal() == kept->lexically_normal()) continue;
        logger()->info("[install] 清理旧 node 目录: {}", p.string());
        std::error_code rm;
        stdfs::remove_all(p, rm);
        if (rm) logger()->warn("[install] 删除旧 node 目录失败: {} - {}", p.string(), rm.message());
    }
}

vk::result<InstallResult> silent_install_node(desktop::AppHandle& app, const std::string& archive_path,
                                              const std::string& install_dir) {
    const auto started = std::chrono::steady_clock::now();
    emit_i18n_log(app, "install.node_extracting", json{{"dir", install_dir}});
    if (auto st = vk::fs::create_dirs(install_dir); !st) return vk::fail("Failed to create directory: " + st.error());

    using vk::text::ends_with;
    const bool tar = ends_with(archive_path, ".tar.gz") || ends_with(archive_path, ".tgz");
    const bool zip = !tar && ends_with(archive_path, ".zip");
    if (!tar && !zip) return vk::fail("Unsupported archive format: " + archive_path);

    // Unpacked beside the distributions and moved in whole: a failed or cancelled unpacking
    // leaves the install folder as it was.
    Staging staging;
    std::string tmpl = (stdfs::path(install_dir) / ".node-unpack-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return vk::fail("Failed to create directory: " + vk::fs::errno_text(errno));
    staging.path = tmpl;

    vk::extract::Options opts{.format = tar ? vk::extract::Format::tar : vk::extract::Format::zip,
                              .compression = vk::extract::Compression::gzip,
                              .limits = vk::extract::limits_from_settings("VOSTRELK_NODE_UNPACK", kNodeLimits),
                              .shown_dest = install_dir};
    auto r = vk::extract::extract_file(archive_path, staging.path, opts);
    // Only what this archive holds decides: the executable is looked for in the staging folder,
    // where an older distribution of the install folder cannot stand in for a missing one.
    std::optional<std::string> exe;
    // An executable that is there but does not run (another platform's build, a cut file) or
    // answers another version than its folder names is no install: it never leaves the staging
    // folder, and the distributions already in place stay.
    std::optional<std::string> not_running;
    if (r) {
        if (auto staged = find_node_binary(staging.path)) {
            const auto folder = staging.path / *stdfs::path(*staged).lexically_relative(staging.path).begin();
            if (auto runs = node_answers(*staged, commands::cli_upgrade::extract_node_version_from_archive(folder));
                !runs)
                not_running = runs.error();
            else if (auto m = move_into_place(staging.path, install_dir); !m)
                r = vk::fail(vk::extract::Error{vk::extract::Stage::extract, m.error()});
            else
                exe = (stdfs::path(install_dir) / stdfs::path(*staged).lexically_relative(staging.path)).string();
        }
    }
    if (!r) {
        const auto& e = r.error();
        if (e.stage == vk::extract::Stage::open) return vk::fail("Failed to open file: " + e.message);
        if (tar) return vk::fail("Failed to extract tar.gz: " + e.message);
        if (e.stage == vk::extract::Stage::index) return vk::fail("Failed to read zip: " + e.message);
        return vk::fail("Failed to extract zip: " + e.message);
    }
    if (tar)
        emit_i18n_log(app, "install.node_tar_done");
    else
        emit_i18n_log(app, "install.node_zip_done");
    if (not_running) return InstallResult{false, "", "Node.js 解压完成但无法运行: " + *not_running};

    // An archive without Node.js in it is no distribution: it never left the staging folder,
    // which goes with everything it brought.
    if (exe) cleanup_old_node_dirs(install_dir, *exe);
    const std::string shown = exe ? *exe : "N/A";
    emit_i18n_log(app, "install.node_install_done", json{{"path", shown}});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    emit_i18n_log(app, "install.node_extract_time", json{{"secs", layout::seconds_text(secs)}});

    if (exe) return InstallResult{true, *exe, std::nullopt};
    return InstallResult{false, "", std::string("Extraction succeeded but node binary not found")};
}

}  // namespace commands::install
