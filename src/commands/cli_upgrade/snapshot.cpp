/*
 * Installs the tool's dependency tree from a prebuilt archive instead of building it through npm.
 * The entry point reads the manifest and hands over to a step that picks a local archive or
 * downloads one, in both cases checked by SHA-256, and a further step unpacks it and inspects the
 * result. While that runs, the old node_modules waits aside under a guard object whose destructor
 * either restores it or drops it. A failed attempt is logged and reported as false, so that the
 * caller can turn to npm. Progress events and log lines go to the front end along the way.
 */
#include "commands/cli_upgrade/snapshot.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "commands/events.h"
#include "commands/install/tool_check.h"
#include "commands/network/network.h"
#include "core/address_mask.h"
#include "core/extract.h"
#include "core/folder_swap.h"
#include "core/force_remove.h"
#include "core/fsutil.h"
#include "core/json.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/text.h"
#include "desktop/event_names.h"

namespace commands::cli_upgrade {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli_upgrade"); }
using Clock = std::chrono::steady_clock;
// Limits the log lines shown to the user for bad entries; the count of them goes on past this.
constexpr std::uint64_t kEntryWarnings = 5;
// A whole dependency tree: generous, but far from what a crafted archive expands to.
constexpr vk::extract::Limits kSnapshotLimits{.max_bytes = 8ull << 30, .max_entries = 1000000};

// Uses lstat, so a dangling symbolic link counts as present. Any failure of the call, not just a
// missing file, counts as absent.
bool present(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Not recursive: it deletes a file or an empty directory and leaves a filled directory alone.
void remove_quietly(const stdfs::path& p) {
    std::error_code ec;
    stdfs::remove(p, ec);
}

// The `node_modules` that was there before (if any) is moved aside by `take`; when the object
// goes it comes back in place of whatever the snapshot left, unless the new tree was
// accepted, in which case it is removed.
class PreviousTree {
public:
    // Construct it before anything writes to the tree, call take() once, and accept() after the
    // last check. The destructor does the rest, on early returns too.
    explicit PreviousTree(stdfs::path nm) : nm_(std::move(nm)) {}
    PreviousTree(const PreviousTree&) = delete;
    PreviousTree& operator=(const PreviousTree&) = delete;
    ~PreviousTree() {
        // If take() failed or was not called, the tree in place is still the old one and must not
        // be touched.
        if (!taken_) return;
        if (accepted_) {
            // swap_ is empty when there was no earlier tree, and then nothing needs deleting.
            if (swap_) (void)swap_->commit();
        } else if (swap_ && swap_->held()) {
            if (auto s = swap_->roll_back(); !s)
                logger()->error("[cli-upgrade][CN][snapshot] 恢复旧依赖树失败: {}", s.error());
        } else if (present(nm_)) {
            (void)vk::fs::remove_tree(nm_);
        }
        // Removed only when empty: a tree that could not be put back stays in it.
        std::error_code ec;
        if (!holder_.empty()) stdfs::remove(holder_, ec);
    }
    vk::status take() {
        if (present(nm_)) {
            // The holder stands beside the tree, so that moving the tree into it stays within one
            // parent directory. mkdtemp replaces the six X in this very buffer, which is why the
            // string is not const.
            std::string tmpl = (nm_.parent_path() / ".node_modules.previous-XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) return vk::fail(vk::fs::errno_text(errno));
            // The tree goes to a name inside the new holder directory, one that does not exist
            // yet.
            swap_.emplace(vk::fs::FolderSwap::Options{
                .place = nm_, .aside = stdfs::path(tmpl) / "node_modules", .remove = vk::fs::remove_tree});
            // On failure taken_ and holder_ stay unset, so the destructor does nothing and the old
            // tree is left where it stands.
            if (auto ec = swap_->set_aside()) {
                swap_.reset();
                remove_quietly(tmpl);
                return vk::fail(ec.message());
            }
            holder_ = tmpl;
        }
        // Also set when there was no tree to move. A rejected snapshot is then removed by the
        // destructor, and a first install that fails leaves no half-filled node_modules.
        taken_ = true;
        return {};
    }
    // Only sets a flag. The old tree is dropped by the destructor, which runs when the installing
    // function returns, after its "done" event.
    void accept() { accepted_ = true; }

private:
    stdfs::path nm_, holder_;
    std::optional<vk::fs::FolderSwap> swap_;
    bool taken_ = false, accepted_ = false;
};

}  // namespace

// Slashes ending the base are dropped so that "cdn/" and "a.tar.zst" join to "cdn/a.tar.zst". The
// version is passed on as the manifest spells it, blanks included; callers trim it themselves
// before comparing.
vk::result<SnapshotPackage> resolve_snapshot_package(const ComponentManifest& c, const std::string& cdn_base_url) {
    const PackageInfo* p = platform_package(c);
    if (!p) return vk::fail(std::string("vostrelk_with_deps 中无平台 ") + kPlatformKey + " 的快照包");
    std::string base = cdn_base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return SnapshotPackage{base + "/" + p->url, p->sha256, p->size, c.version};
}

void emit_snapshot_progress(desktop::AppHandle& app, const std::string& stage, std::uint64_t extracted,
                            std::uint64_t total, double percent, const std::string& message) {
    // NaN fails both comparisons and gets through the clamp; the isfinite test below then sends it
    // as null. Infinities have become 0 or 100 by then.
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    json ev{{"stage", stage}, {"extractedBytes", extracted}, {"totalBytes", total}};
    ev["percent"] = std::isfinite(percent) ? json(percent) : json(nullptr);
    ev["message"] = message;
    (void)app.emit(desktop::events::kSnapshotProgress, ev);
}

// Accepts relative paths whose first component is exactly node_modules and that have no ".."
// component. "node_modules/a//b/" passes; "./node_modules/a", "node_modules/../x" and
// "/node_modules" do not.
bool is_safe_snapshot_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    bool first = true;
    std::size_t start = 0;
    // Ends because the last component sets end to the size and start to one more. With a trailing
    // slash start equals the size for one round, which yields an empty component and is skipped.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto c = path.substr(start, end - start);
        start = end + 1;
        if (c.empty()) continue;  // repeated or trailing slashes
        if (first) {
            if (c != "node_modules") return false;
            first = false;
        } else if (c == "..") {
            return false;
        }
    }
    return !first;
}

vk::status install_member_snapshot_from_archive(desktop::AppHandle& app, const stdfs::path& install_dir,
                                                const stdfs::path& archive, const std::string& target_version) {
    std::error_code ec;
    std::uint64_t total = stdfs::file_size(archive, ec);
    // An unknown size only costs the percentage, which then stays 0 during unpacking.
    if (ec) total = 0;
    const auto nm = install_dir / "node_modules";
    // The old tree is moved aside, not removed, until the new one has passed its checks:
    // a failed snapshot leaves the installation as it was.
    if (present(nm)) emit_snapshot_progress(app, "cleaning", 0, total, 0, "正在清理旧依赖树...");
    // Must come before take(), which creates its holder inside install_dir.
    if (auto st = vk::fs::create_dirs(install_dir); !st) return vk::fail("创建安装目录失败: " + st.error());
    // From here on each return without accept() puts the old tree back, so the steps below simply
    // return their error.
    PreviousTree previous(nm);
    if (auto st = previous.take(); !st) return vk::fail("清理旧 node_modules 失败: " + st.error());

    std::uint64_t entries = 0, extracted = 0, skipped = 0;
    // Every bad entry is counted for the closing log line, but only the first five reach the user.
    auto warn = [&](const std::string& line) {
        if (++skipped <= kEntryWarnings) commands::emit_plain_log(app, line);
    };
    auto clock = Clock::now();
    emit_snapshot_progress(app, "extracting", 0, total, 0, "正在解压依赖...");

    vk::extract::Options o;
    o.format = vk::extract::Format::tar;
    o.compression = vk::extract::Compression::zstd;
    o.apply_mtimes = false;
    o.keep_going = true;
    o.limits = vk::extract::limits_from_settings("VOSTRELK_SNAPSHOT_UNPACK", kSnapshotLimits);
    // Decides where an entry goes: under its own path, or nowhere when nullopt is returned.
    o.place = [&](std::string_view raw) -> std::optional<std::string> {
        if (is_safe_snapshot_path(raw)) return std::string(raw);
        warn("⚠️ 跳过不安全的快照条目: " + vk::text::utf8_lossy(raw));
        return std::nullopt;
    };
    using Outcome = vk::extract::EntryReport::Outcome;
    // A bad entry is warned about and counted but does not fail the install here; whether the tree
    // is usable is settled by the checks after unpacking.
    o.on_entry = [&](const vk::extract::EntryReport& r) {
        switch (r.outcome) {
            case Outcome::read_error:
                warn("⚠️ 读取快照条目失败: " + r.error);
                return;
            case Outcome::extracted:
                ++entries;
                extracted += r.size;
                break;
            case Outcome::declined:
                warn("⚠️ 跳过越界快照条目: " + r.path);
                break;
            case Outcome::failed:
                warn("⚠️ 解压快照条目失败 " + r.path + ": " + r.error);
                break;
        }
        // Sends at most one event per 100 ms, however many small files the archive holds.
        if (Clock::now() - clock >= std::chrono::milliseconds(100)) {
            double pct =
                total > 0 ? std::min(static_cast<double>(r.consumed) / static_cast<double>(total) * 100.0, 100.0) : 0.0;
            // The percentage compares archive bytes read with the archive's size: 50 MB of 200 MB
            // gives 25. The extracted figure counts unpacked bytes, so it may exceed the total
            // sent with it.
            emit_snapshot_progress(
                app, "extracting", extracted, total, pct,
                fmt::format("正在解压依赖快照... ({:.1f} MB)", static_cast<double>(extracted) / 1048576.0));
            clock = Clock::now();
        }
    };
    auto done = vk::extract::extract_file(archive, install_dir, o);
    if (!done) {
        // Failing to open the archive gets its own message; errors of later stages are reported as
        // failures to read an entry.
        if (done.error().stage == vk::extract::Stage::open) return vk::fail("打开快照包失败: " + done.error().message);
        return vk::fail("读取快照 tar 条目失败: " + done.error().message);
    }
    logger()->info("[cli-upgrade][CN][snapshot] 解压完成: entries={}, extracted_bytes={}, skipped={}", entries,
                   extracted, skipped);
    emit_snapshot_progress(app, "verifying", extracted, total, 100, "正在校验依赖快照完整性...");

    // Three checks decide acceptance: the entry script exists, package.json names the target
    // version, and the bundled extensions directory exists. They run on the new tree in its final
    // place, since the old one has been moved away.
    const auto pkg = nm / "vostrelk";
    if (!present(pkg / "vostrelk.mjs"))
        return vk::fail("平价校验失败：缺少 vostrelk 入口 " + (pkg / "vostrelk.mjs").string());
    auto text = vk::fs::read_file(pkg / "package.json");
    if (!text)
        return vk::fail("平价校验失败：读取 " + (pkg / "package.json").string() + " 失败: " + text.error().message);
    auto parsed = vk::parse_bounded<sorted_json>(*text);
    if (!parsed) return vk::fail("平价校验失败：解析 package.json 失败: " + parsed.error());
    const sorted_json doc = std::move(*parsed);
    // Stays empty when the version is missing or not a string, so the comparison below refuses
    // such a package for any non-empty target.
    std::string found;
    if (doc.is_object() && doc.contains("version") && doc["version"].is_string())
        found = doc["version"].get<std::string>();
    if (found != target_version)
        return vk::fail("平价校验失败：快照 vostrelk 版本=" + found + " 与目标 pin 版本=" + target_version + " 不一致");
    if (!present(pkg / "dist" / "extensions"))
        return vk::fail("平价校验失败：缺少 bundled 插件目录 " + (pkg / "dist" / "extensions").string());
    // Must follow the last check: after this the destructor drops the old tree instead of
    // restoring it.
    previous.accept();
    emit_snapshot_progress(app, "done", extracted, total, 100, "依赖快照安装完成 ✅");
    return {};
}

// Returns true only when a snapshot has been unpacked and accepted. On false, why, if given,
// receives a short reason. target_version must come without surrounding blanks, because only the
// manifest's side is trimmed before the two are compared.
bool try_member_cdn_snapshot(desktop::AppHandle& app, const stdfs::path& install_dir, const std::string& cdn_base_url,
                             const std::string& target_version, const std::optional<ComponentManifest>& component,
                             const std::optional<stdfs::path>& local_archive, std::string* why) {
    const std::string tag = "[cli-upgrade][CN][snapshot] ";
    // Returns false so that a failing branch can store its reason and leave in one statement.
    auto because = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    // The chain rules out one obstacle after another: missing file, no metadata, wrong version, no
    // package for the platform, hash not computable, hash different. Each of these only logs and
    // falls through to the manifest download below.
    if (local_archive) {
        const std::string l = local_archive->string();
        std::string trimmed = component ? std::string(vk::text::trim_unicode(component->version)) : "";
        if (!present(*local_archive)) {
            logger()->warn("{}预下载快照路径不存在: {}，尝试 manifest 下载", tag, l);
        } else if (!component) {
            // The expected hash comes from the component, so without it the local file cannot be
            // checked and is not unpacked.
            logger()->warn("{}无 vostrelk_with_deps 元数据，无法校验本地快照 {}，尝试 manifest 下载", tag, l);
        } else if (trimmed != target_version) {
            logger()->warn("{}本地快照对应版本={} 与目标={} 不一致，不解压，尝试 manifest 下载", tag,
                           component->version, target_version);
            commands::emit_i18n_log(app, "cli_upgrade.log.local_snapshot_version_mismatch");
        } else if (auto pkg = resolve_snapshot_package(*component, cdn_base_url); !pkg) {
            logger()->warn("{}解析本地快照期望 sha256 失败: {}，尝试 manifest 下载", tag, pkg.error());
        } else if (auto h = commands::network::verify_local_file_hash(l, pkg->sha256); !h) {
            logger()->warn("{}本地快照 sha256 计算失败: {}，尝试 manifest 下载", tag, h.error());
        } else if (!h->exists || !h->hash_match) {
            logger()->warn("{}本地快照 sha256 不匹配（期望={}, 实际={}），不解压，尝试 manifest 下载", tag, pkg->sha256,
                           h->local_hash.value_or("<无>"));
            commands::emit_i18n_log(app, "cli_upgrade.log.local_snapshot_hash_mismatch");
        } else {
            commands::emit_i18n_log(app, "cli_upgrade.log.local_snapshot_verified",
                                    json{{"path", vk::text::utf8_lossy(l)}});
            if (auto st = install_member_snapshot_from_archive(app, install_dir, *local_archive, target_version); st) {
                logger()->info("{}本地快照安装成功", tag);
                return true;
            } else {
                // No download follows here: the local archive already matched the sha256 a
                // downloaded one would have to match, so the same content would be tried again.
                logger()->warn("{}本地快照安装失败，回落 npm: {}", tag, st.error());
                emit_snapshot_progress(app, "failed", 0, 0, 0, "快照安装失败，回落 npm 升级: " + st.error());
                commands::emit_i18n_log(app, "cli_upgrade.log.local_snapshot_failed", json{{"error", st.error()}});
                return because("本地快照安装失败: " + st.error());
            }
        }
    }
    if (!component) {
        logger()->info("{}manifest 无 vostrelk_with_deps，回落 npm delta", tag);
        return because("manifest 未提供依赖快照");
    }
    // The archive carries one fixed version. Checking it now avoids a download that the
    // package.json comparison would reject after unpacking.
    if (std::string(vk::text::trim_unicode(component->version)) != target_version) {
        logger()->warn("{}快照版本={} 与目标={} 不一致，回落 npm delta", tag, component->version, target_version);
        commands::emit_i18n_log(app, "cli_upgrade.log.snapshot_version_mismatch");
        return because("快照版本与目标版本不一致");
    }
    auto pkg = resolve_snapshot_package(*component, cdn_base_url);
    if (!pkg) {
        logger()->warn("{}解析快照包失败，回落 npm: {}", tag, pkg.error());
        commands::emit_i18n_log(app, "cli_upgrade.log.snapshot_package_unreadable", json{{"error", pkg.error()}});
        return because("解析快照包失败: " + pkg.error());
    }
    logger()->info("{}快照包: version={}, url={}, size={}, sha256={}", tag, pkg->version, vk::mask_addresses(pkg->url),
                   pkg->size, pkg->sha256);
    // Lies next to node_modules rather than in it, so moving trees does not affect it. Each path
    // after the download deletes it.
    const auto dest = install_dir / ".deps-snapshot-download.tar.zst";
    (void)vk::fs::create_dirs(dest.parent_path());
    emit_snapshot_progress(app, "downloading", 0, pkg->size, 0, "正在下载依赖...");
    commands::network::reset_file_download_cancel();
    auto dl = commands::network::download_to_file(app, pkg->url, dest.string(), pkg->sha256, 3);
    // An error means the download broke off; a result can still come back without success or
    // verification, and is handled separately below.
    if (!dl) {
        logger()->warn("{}快照下载异常: {}，回落 npm", tag, dl.error());
        emit_snapshot_progress(app, "failed", 0, pkg->size, 0, "快照下载失败，回落 npm 升级: " + dl.error());
        commands::emit_i18n_log(app, "cli_upgrade.log.snapshot_download_failed", json{{"error", dl.error()}});
        remove_quietly(dest);
        return because("快照下载失败: " + dl.error());
    }
    if (!dl->success || !dl->verified) {
        // Never unpacked: a file that fails its hash is not ours to run.
        logger()->warn("{}快照下载/校验未通过: success={}, verified={}，回落 npm", tag, dl->success, dl->verified);
        emit_snapshot_progress(app, "failed", 0, pkg->size, 0, "快照下载或 SHA256 校验失败，回落 npm 升级");
        commands::emit_i18n_log(app, "cli_upgrade.log.snapshot_download_unverified");
        remove_quietly(dest);
        return because("快照下载或 SHA256 校验失败");
    }
    auto st = install_member_snapshot_from_archive(app, install_dir, dest, target_version);
    // Deleted before the outcome is examined, so neither success nor failure leaves the archive
    // behind.
    remove_quietly(dest);
    if (st) {
        logger()->info("{}manifest 快照安装成功", tag);
        return true;
    }
    logger()->warn("{}快照解压/校验失败，回落 npm: {}", tag, st.error());
    emit_snapshot_progress(app, "failed", 0, pkg->size, 0, "快照解压失败，回落 npm 升级: " + st.error());
    commands::emit_i18n_log(app, "cli_upgrade.log.snapshot_extract_failed", json{{"error", st.error()}});
    return because("快照解压或校验失败: " + st.error());
}

// Fails as a result only when the manifest is unreadable or names no version. A snapshot that
// could not be installed or does not run comes back as an ordinary result with success false and
// the reason in error.
vk::result<commands::install::InstallResult> install_member_deps_snapshot(desktop::AppHandle& app,
                                                                          const std::string& manifest_json,
                                                                          const std::string& install_dir) {
    logger()->info("[cli-upgrade][CN][snapshot] install_member_deps_snapshot 开始: install_dir={}", install_dir);
    auto m = parse_manifest(manifest_json);
    if (!m) return vk::fail(manifest_error(m.error()));
    std::string version =
        m->vostrelk_with_deps ? std::string(vk::text::trim_unicode(m->vostrelk_with_deps->version)) : "";
    // Covers an absent component as well as a version made up of blanks, which trims to nothing.
    if (version.empty())
        return vk::fail(std::string("manifest 缺少 vostrelk / vostrelk_with_deps 版本，无法执行快照安装"));
    const auto dir = stdfs::path(install_dir) / "tools" / "vostrelk";
    commands::install::InstallResult r;
    // Passes no local archive, so the package is always downloaded, and takes no reason, which
    // remains in the log.
    if (!try_member_cdn_snapshot(app, dir, m->cdn_base_url, version, m->vostrelk_with_deps, std::nullopt)) {
        // The caller decides what comes next (the deploy goes on to npm): the answer names only the failure.
        r.error = "依赖快照安装失败（详情见日志）";
        return r;
    }
    // Files in their places are no install yet: the tool must run and answer the version. The
    // tool upgrade asks the same of either tier itself, before it gives up the old tree.
    const auto entry = dir / "node_modules" / "vostrelk" / "vostrelk.mjs";
    // Node.js is looked up from the tools directory, the parent of the tool's own.
    const auto node = commands::install::node_for_tools(dir.parent_path());
    // A missing Node.js is turned into a failed status, so both cases share the handling below.
    vk::status runs = node ? commands::install::tool_answers(*node, entry, version)
                           : vk::status(vk::fail(std::string("找不到运行 Vostrelk 所需的 Node.js")));
    // The unpacking step has already accepted the new tree and let go of the old one, so this
    // branch only reports; the new files stay on disk.
    if (!runs) {
        const std::string why = "依赖快照已解压，但 Vostrelk " + version + " 无法运行（" + runs.error() + "）";
        logger()->warn("[cli-upgrade][CN][snapshot] {}", why);
        emit_snapshot_progress(app, "failed", 0, 0, 0, why);
        commands::emit_plain_log(app, "⚠️ " + why);
        r.error = why;
        return r;
    }
    r.success = true;
    // The path is that of the package inside node_modules, not of the install directory, with
    // bytes that are not valid UTF-8 replaced.
    r.path = vk::text::utf8_lossy((dir / "node_modules" / "vostrelk").string());
    return r;
}

}  // namespace commands::cli_upgrade
