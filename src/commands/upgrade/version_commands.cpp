#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "commands/upgrade/upgrade.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/text.h"
#include "desktop/plugins.h"

namespace commands::upgrade {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::upgrade"); }

std::uint64_t part_value(std::string_view s) { return vk::text::parse_decimal<std::uint64_t>(s).value_or(0); }

std::vector<std::uint64_t> parts(std::string_view s) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        out.push_back(
            part_value(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

}  // namespace

std::string get_app_version() { return desktop::AppInfo{}.version; }

std::string get_platform_key() { return "darwin-x64"; }

int compare_versions(const std::string& a, const std::string& b) {
    auto x = parts(a), y = parts(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        auto p = i < x.size() ? x[i] : 0;
        auto q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q ? 1 : -1;
    }
    return 0;
}

namespace {
// Why `dir` may not hold the installer: it must be a folder of ours that nobody else writes.
std::string refused_folder(const stdfs::path& dir, uid_t uid) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return vk::fs::errno_text(errno);
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != uid) return "belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "is writable by other users";
    return {};
}
}  // namespace

UpdateResult<std::string> get_temp_dir() {
    auto io_error = [](const std::string& detail) {
        return vk::fail(update_error::make(update_error::Code::io_error, detail));
    };
    std::error_code ec;
    auto base = stdfs::temp_directory_path(ec);
    if (ec) return io_error(ec.message());
    if (!vk::text::is_valid_utf8(base.string()))
        return vk::fail(update_error::make(update_error::Code::other, "Invalid temp directory path"));
    // The temporary folder is shared by every user here: the download folder is the user's own, so
    // nobody else can plant a link or a file where the installer is written.
    const uid_t uid = ::geteuid();
    const std::string name = "vostrelk-update-" + std::to_string(uid);
    auto dir = base / name;
    if (auto st = vk::fs::create_dirs(base); !st) return io_error(st.error());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return io_error(vk::fs::errno_text(errno));
    const std::string refused = refused_folder(dir, uid);
    if (refused.empty()) return dir.string();
    // Whoever holds the usual name cannot block the update: a fresh folder of our own serves,
    // and what stands at the usual name is neither used nor repaired. The one made is used again
    // by every later call while it stays ours: a download and its installer meet in it.
    static std::mutex mu;
    static std::optional<stdfs::path> made;
    std::lock_guard lk(mu);
    if (made && made->parent_path() == base && refused_folder(*made, uid).empty()) return made->string();
    logger()->warn("[upgrade] {} {}，改用新建的私有目录", dir.string(), refused);
    std::string tmpl = (base / (name + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return io_error(vk::fs::errno_text(errno));
    made = stdfs::path(tmpl);
    return tmpl;
}

}  // namespace commands::upgrade
