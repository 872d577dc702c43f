// Replacing the running bundle: the installer is unpacked into a fresh folder beside the
// bundle and checked (layout, code signature, signing team) before the old bundle is
// touched; the old bundle is moved aside (never deleted first), put back when the new one
// cannot be moved in, and removed once the new one is in place.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "commands/upgrade/upgrade.h"
#include "core/extract.h"
#include "core/folder_swap.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/process.h"
#include "core/text.h"
#include "desktop/event_names.h"
#include "platform/system.h"

namespace commands::upgrade {

namespace {

using update_error::Code;
auto logger() { return vk::log::get("vostrelk_app_lib::commands::upgrade"); }

UpdateError io(std::string d) { return update_error::make(Code::io_error, std::move(d)); }

bool present(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::optional<stdfs::path> make_temp(const std::string& prefix) {
    std::error_code ec;
    auto base = stdfs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    std::string tmpl = (base / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return std::nullopt;
    return stdfs::path(tmpl);
}

// A work folder beside the bundle, so that moving a bundle in or out is a rename within one
// volume (the system temporary folder is often on another one, where rename(2) fails).
// A folder that takes no new entry leaves only the administrator route, whose mv copies
// across volumes: the temporary folder serves then.
std::optional<stdfs::path> make_work_dir(const stdfs::path& bundle, const std::string& tag,
                                         const std::string& temp_prefix) {
    std::string tmpl = bundle.string() + "." + tag + "-XXXXXX";
    if (::mkdtemp(tmpl.data())) return stdfs::path(tmpl);
    logger()->warn("[upgrade] 无法在 .app 旁创建目录 ({})，改用系统临时目录", vk::fs::errno_text(errno));
    return make_temp(temp_prefix);
}

vk::result<vk::proc::Output> run_tool(std::vector<std::string> argv) {
    vk::proc::Spec s;
    s.argv = std::move(argv);
    s.timeout = std::chrono::seconds(300);  // a deep verification reads every file of the bundle
    return vk::proc::run(s);
}

// The signing team the code-signing tool reports for a bundle; nothing when the bundle is
// unsigned, names no team or cannot be read.
std::optional<std::string> signing_team(const stdfs::path& bundle) {
    auto r = run_tool({platform::tools().codesign, "-dv", bundle.string()});
    if (!r || !r->success()) return std::nullopt;
    // The facts go to standard error.
    for (const auto& line : vk::text::split_lines(vk::text::utf8_lossy(r->err + "\n" + r->out))) {
        constexpr std::string_view key = "TeamIdentifier=";
        if (!vk::text::starts_with(line, key)) continue;
        std::string team(vk::text::trim(std::string_view(line).substr(key.size())));
        if (team.empty() || team == "not set") return std::nullopt;
        return team;
    }
    return std::nullopt;
}

// The new bundle is installed only when the platform would run it as ours: its signature
// holds over every file, and it was signed by the team that signed the running bundle.
UpdateResult<void> check_signature(const stdfs::path& fresh, const stdfs::path& running) {
    auto v = run_tool({platform::tools().codesign, "--verify", "--deep", "--strict", fresh.string()});
    if (!v || !v->success()) {
        logger()->error("[upgrade] 新 .app 签名校验失败: {}",
                        v ? std::string(vk::text::trim(vk::text::utf8_lossy(v->err))) : v.error());
        return vk::fail(update_error::install_failed("SIGNATURE_INVALID"));
    }
    auto theirs = signing_team(fresh);
    auto ours = signing_team(running);
    logger()->info("[upgrade] 签名团队: 新 .app={}, 当前 .app={}", theirs.value_or("无"), ours.value_or("无"));
    if (!theirs) return vk::fail(update_error::install_failed("SIGNATURE_INVALID"));
    if (!ours || *ours != *theirs) return vk::fail(update_error::install_failed("TEAM_MISMATCH"));
    return {};
}

// The installer's entries without their first component; AppleDouble files and climbing
// paths are not unpacked.
std::optional<std::string> place_entry(std::string_view raw) {
    auto slash = raw.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string rest(raw.substr(slash + 1));
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.empty()) return std::nullopt;
    auto name = stdfs::path(rest).filename().string();
    if (vk::text::is_valid_utf8(name) && name.size() >= 2 && name.rfind("._", 0) == 0) return std::nullopt;
    for (const auto& c : stdfs::path(rest))
        if (c == "..") return std::nullopt;
    return rest;
}

void run_quietly(std::vector<std::string> argv) {
    vk::proc::Spec s;
    s.argv = std::move(argv);
    s.timeout = std::chrono::seconds(60);
    (void)vk::proc::run(s);
}

}  // namespace

BundleSeams& bundle_seams() {
    static BundleSeams s{[]() -> std::optional<stdfs::path> {
                             std::error_code ec;
                             auto p = stdfs::read_symlink("/proc/self/exe", ec);
                             if (ec) return std::nullopt;
                             return p;
                         },
                         [](const stdfs::path& from, const stdfs::path& to) {
                             if (::rename(from.c_str(), to.c_str()) != 0)
                                 return std::error_code(errno, std::generic_category());
                             return std::error_code();
                         }};
    return s;
}

std::optional<stdfs::path> find_bundle_path(const stdfs::path& exe) {
    stdfs::path cur = exe;
    while (true) {
        if (cur.extension() == ".app") return cur;
        if (!cur.has_parent_path() || cur.parent_path() == cur) return std::nullopt;
        cur = cur.parent_path();
    }
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string privileged_swap_command(const std::string& bundle, const std::string& new_bundle) {
    const std::string b = shell_quote(bundle);
    const std::string bk = shell_quote(bundle + ".vk-previous");
    // Once the new bundle is in place the swap has succeeded: removing the old copy, touching
    // the bundle and clearing its quarantine are tidying whose outcome must not turn it into
    // a failure (the application would then neither relaunch nor remove the installer).
    return "rm -rf " + bk + " && { [ ! -e " + b + " ] || mv -f " + b + " " + bk + "; } && { mv -f " +
           shell_quote(new_bundle) + " " + b + " || { mv -f " + bk + " " + b + "; exit 1; }; } && { rm -rf " + bk +
           "; touch " + b + "; xattr -r -d com.apple.quarantine " + b + "; exit 0; }";
}

UpdateResult<void> install_update(desktop::AppHandle& app, const std::string& file_path) {
    if (!present(file_path)) return vk::fail(update_error::make(Code::installer_not_found, file_path));
    (void)app.emit(desktop::events::kUpdateBeforeExit, nullptr);
    auto exe = bundle_seams().current_exe();
    if (!exe) return vk::fail(io("current executable unknown"));
    auto bundle = find_bundle_path(*exe);
    if (!bundle) return vk::fail(update_error::make(Code::other, "no .app bundle above the executable"));
    logger()->info("[upgrade] 当前可执行文件: {}", exe->string());
    logger()->info("[upgrade] .app bundle 路径: {}", bundle->string());
    logger()->info("[upgrade] 安装包路径: {}", file_path);

    auto extract_dir = make_work_dir(*bundle, "vk-new", "vostrelk_updated_app");
    if (!extract_dir) return vk::fail(io("temp dir"));
    auto backup_dir = make_work_dir(*bundle, "vk-old", "vostrelk_current_app");
    if (!backup_dir) {
        std::error_code ec;
        stdfs::remove_all(*extract_dir, ec);
        return vk::fail(io("temp dir"));
    }
    auto discard = [&] {
        std::error_code ec;
        stdfs::remove_all(*extract_dir, ec);
        stdfs::remove_all(*backup_dir, ec);
    };
    const auto backup = *backup_dir / "current_app";
    logger()->info("[upgrade] 解压临时目录: {}", extract_dir->string());
    logger()->info("[upgrade] 备份临时目录: {}", backup_dir->string());

    vk::extract::Options o;
    o.compression = vk::extract::Compression::zstd;
    o.place = place_entry;
    o.limits =
        vk::extract::limits_from_settings("VOSTRELK_UPDATE_UNPACK", {.max_bytes = 4ull << 30, .max_entries = 200000});
    auto done = vk::extract::extract_file(file_path, *extract_dir, o);
    if (!done) {
        discard();
        logger()->error("[upgrade] 解压安装包失败: {}", done.error().message);
        // A bound is the installer's fault, not the disk's: the answer says so.
        if (done.error().bound) return vk::fail(update_error::install_failed("UNPACK_LIMIT"));
        return vk::fail(io(done.error().message));
    }
    logger()->info("[upgrade] 解压完成，共 {} 个文件", done->extracted);
    const bool contents = present(*extract_dir / "Contents");
    logger()->info("[upgrade] 验证解压内容: Contents={}, MacOS={}", contents,
                   present(*extract_dir / "Contents" / "MacOS"));
    if (!contents) {
        std::string names;
        std::error_code ec;
        for (const auto& e : stdfs::directory_iterator(*extract_dir, ec))
            names += (names.empty() ? "" : ", ") + e.path().filename().string();
        logger()->error("[upgrade] 解压目录缺少 Contents，实际顶层内容: [{}]", names);
        discard();
        return vk::fail(update_error::install_failed("EXTRACT_INCOMPLETE"));
    }
    if (auto signed_ok = check_signature(*extract_dir, *bundle); !signed_ok) {
        discard();
        return signed_ok;
    }
    {
        struct stat st {};
        bool ok = ::stat(bundle->parent_path().c_str(), &st) == 0;
        bool writable = ok && (st.st_mode & 0222);
        logger()->info("[upgrade] app_bundle 父目录: {}, 可读={}, readonly={}", bundle->parent_path().string(),
                       writable, !writable);
    }
    const auto& tools = platform::tools();
    logger()->info("[upgrade] 尝试移动 .app 到备份: {} -> {}", bundle->string(), backup.string());
    // The old bundle comes back whenever this returns before the new one is accepted.
    vk::fs::FolderSwap swap({.place = *bundle, .aside = backup, .rename = bundle_seams().rename});
    if (auto ec = swap.set_aside(); !ec) {
        logger()->info("[upgrade] 移动成功，无需管理员授权");
        logger()->info("[upgrade] 移入新 .app: {} -> {}", extract_dir->string(), bundle->string());
        if (auto mec = swap.put_in(*extract_dir)) {
            // Never leave the user without an application: the old bundle goes back.
            auto back = swap.roll_back();
            logger()->error("[upgrade] 移入新 .app 失败: {}，{}", mec.message(),
                            !back ? "旧 .app 保留在备份目录: " + backup.string() : std::string("已恢复旧 .app"));
            return vk::fail(io(mec.message()));
        }
        (void)swap.commit();
        run_quietly({tools.touch, bundle->string()});
        run_quietly({tools.xattr, "-r", "-d", "com.apple.quarantine", bundle->string()});
        logger()->info("[upgrade] 新 .app 就位，已清除隔离属性");
    } else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
        logger()->warn("[upgrade] 移动失败 (PermissionDenied)，需要管理员授权: {}", ec.message());
        logger()->info("[upgrade] 提权前状态检查: 源目录存在={}, 目标.app存在={}", present(*extract_dir),
                       present(*bundle));
        if (!present(*extract_dir)) {
            logger()->error("[upgrade] 提权前发现源目录已不存在: {}", extract_dir->string());
            return vk::fail(update_error::install_failed("TEMP_DIR_MISSING"));
        }
        const std::string cmd = privileged_swap_command(bundle->string(), extract_dir->string());
        std::string lit;
        for (char c : cmd) {
            if (c == '\\' || c == '"') lit += '\\';
            lit += c;
        }
        const std::string statement = "do shell script \"" + lit + "\" with administrator privileges";
        logger()->info("[upgrade] 执行提权命令: {}", statement);
        vk::proc::Spec s;
        s.argv = {tools.osascript, "-e", statement};
        auto r = vk::proc::run(s);
        if (!r) {
            discard();
            return vk::fail(io(r.error()));
        }
        if (r->success() && (present(*extract_dir) || !present(*bundle))) {
            // The prompt's answer is not the proof: the new bundle must have moved into place.
            logger()->error("[upgrade] 提权命令返回成功，但新 .app 未就位: 源目录存在={}, 目标.app存在={}",
                            present(*extract_dir), present(*bundle));
            discard();
            return vk::fail(update_error::install_failed("UNKNOWN"));
        }
        if (r->success()) {
            logger()->info("[upgrade] 提权命令执行成功");
        } else {
            std::string err(vk::text::trim(vk::text::utf8_lossy(r->err)));
            logger()->error("[upgrade] osascript 失败: exit_code={}, stderr={}, stdout={}",
                            r->code ? std::to_string(*r->code) : "None", err,
                            vk::text::trim(vk::text::utf8_lossy(r->out)));
            // The prompt failed before the chain ran (or the chain stopped): nothing more to undo here.
            if (present(*bundle)) discard();
            if (err.find("User canceled") != std::string::npos || err.find("-128") != std::string::npos)
                return vk::fail(update_error::make(Code::user_cancelled));
            if (err.find("Operation not permitted") != std::string::npos) {
                logger()->error("[upgrade] 检测到 macOS TCC/App Management 保护，app 路径: {}", bundle->string());
                return vk::fail(update_error::install_failed("TCC_PROTECTED"));
            }
            return vk::fail(update_error::install_failed("UNKNOWN"));
        }
    } else {
        logger()->error("[upgrade] 移动失败 (非权限错误): kind={}, msg={}", ec.value(), ec.message());
        discard();
        return vk::fail(io(ec.message()));
    }

    // The new bundle is in place: the old one kept aside for a failed move is no longer needed.
    logger()->info("[upgrade] 删除旧 .app 备份: {}", backup_dir->string());
    discard();
    ::unlink(file_path.c_str());
    vk::proc::Spec relaunch;
    relaunch.argv = {tools.shell, "-c",
                     shell_quote(tools.lsregister) + " -f " + shell_quote(bundle->string()) +
                         " 2>/dev/null; sleep 2 && " + std::string("open") + " " + shell_quote(bundle->string())};
    if (auto pid = vk::proc::spawn_detached(relaunch); !pid)
        std::cerr << "[upgrade] 启动重启脚本失败: " << pid.error() << "\n";
    app.exit(0);
    return {};
}

}  // namespace commands::upgrade
