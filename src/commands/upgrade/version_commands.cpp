#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "commands/upgrade/upgrade.h"
#include "desktop/plugins.h"
#include "lib/fsutil.h"
#include "lib/text.h"

namespace commands::upgrade {

namespace {

std::uint64_t part_value(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

std::vector<std::uint64_t> parts(std::string_view s) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        out.push_back(part_value(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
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

UpdateResult<std::string> get_temp_dir() {
    auto io_error = [](const std::string& detail) { return vk::fail(update_error::make(update_error::Code::io_error, detail)); };
    std::error_code ec;
    auto base = stdfs::temp_directory_path(ec);
    if (ec) return io_error(ec.message());
    // The temporary folder is shared by every user here: the download folder is the user's own, so
    // nobody else can plant a link or a file where the installer is written.
    const uid_t uid = ::geteuid();
    auto dir = base / ("vostrelk-update-" + std::to_string(uid));
    if (auto st = vk::fs::create_dirs(base); !st) return io_error(st.error());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return io_error(vk::fs::errno_text(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return io_error(vk::fs::errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return io_error(dir.string() + " is not a folder");
    if (st.st_uid != uid) return io_error(dir.string() + " belongs to another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return io_error(dir.string() + " is writable by other users");
    if (!vk::text::is_valid_utf8(dir.string()))
        return vk::fail(update_error::make(update_error::Code::other, "Invalid temp directory path"));
    return dir.string();
}

}  // namespace commands::upgrade
