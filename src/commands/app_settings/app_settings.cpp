#include "commands/app_settings/app_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/fsutil.h"
#include "core/json_strict.h"
#include "core/logging.h"

namespace commands::app_settings {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::app_settings"); }

vk::result<AppSettings> parse(const std::string& text) {
    auto doc = vk::parse_strict<sorted_json>(text);
    if (!doc) return vk::fail(doc.error());
    if (!doc->is_object()) return vk::fail("invalid type: expected struct AppSettings");
    AppSettings s;
    for (auto [key, field] :
         {std::pair{"close_to_tray", &s.close_to_tray}, std::pair{"news_push_enabled", &s.news_push_enabled}}) {
        auto it = doc->find(key);
        if (it == doc->end()) continue;
        if (!it->is_boolean()) return vk::fail(std::string("invalid type: expected a boolean for `") + key + "`");
        *field = it->get<bool>();
    }
    return s;
}

// What the file holds now. A file that exists but cannot be read or understood answers the defaults
// to readers; a write starts from those same defaults, after keeping the damaged file aside.
struct Current {
    AppSettings settings;
    std::string unreadable;  // the read error, when the file is there but cannot be read
    std::string unparsable;  // the parser's error, when its content is damaged
    std::string bytes;       // what a damaged file held
};

Current load(const std::string& path) {
    Current c;
    auto text = vk::fs::read_file(path);
    if (!text) {
        if (!text.error().missing) {
            logger()->warn("[app_settings] 读取设置文件失败: {}", text.error().message);
            c.unreadable = text.error().message;
        }
        return c;
    }
    auto s = parse(*text);
    if (!s) {
        logger()->warn("[app_settings] 设置文件解析失败，使用默认值: {}", s.error());
        c.unparsable = s.error();
        c.bytes = std::move(*text);
        return c;
    }
    c.settings = *s;
    return c;
}

// A fresh name beside the file for its damaged content: "<name>.damaged-<local time>", with a
// counter when that is taken. Never an existing file: what the user wrote there stays too.
// A hard link keeps the very file (mode, owner, content); where the file system has none, an
// exclusive copy of the bytes read.
vk::result<std::filesystem::path> keep_damaged_aside(const std::filesystem::path& file, const std::string& bytes) {
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = file.filename().string() + ".damaged-" + stamp;
    for (int n = 1; n <= 100; ++n) {
        const auto aside = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::link(file.c_str(), aside.c_str()) == 0) return aside;
        if (errno == EEXIST) continue;
        vk::unique_fd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return vk::fail(vk::fs::errno_text(errno));
        }
        auto w = vk::fs::write_all(fd.get(), bytes);
        if (w && ::fsync(fd.get()) != 0) w = vk::fail(vk::fs::errno_text(errno));
        if (int e = fd.close(); w && e != 0) w = vk::fail(vk::fs::errno_text(e));
        if (!w) {
            ::unlink(aside.c_str());
            return vk::fail(w.error());
        }
        return aside;
    }
    return vk::fail(vk::fs::errno_text(EEXIST));
}
}  // namespace

json AppSettings::to_json() const {
    json o;
    o["close_to_tray"] = close_to_tray;
    o["news_push_enabled"] = news_push_enabled;
    return o;
}

vk::result<std::string> settings_path() {
    auto home = vk::fs::home_dir();
    if (!home) return vk::fail("无法获取用户目录");
    return (std::filesystem::path(*home) / ".vostrelk" / "app_settings.json").string();
}

AppSettings read_settings() {
    auto path = settings_path();
    if (!path) {
        logger()->warn("[app_settings] 获取设置文件路径失败: {}", path.error());
        return {};
    }
    return load(*path).settings;
}

vk::status set_app_setting(const std::string& key, bool value) {
    logger()->info("[app_settings] set_app_setting: {}={}", key, value ? "true" : "false");
    // Another thread or another copy of the application may change the other setting meanwhile.
    static vk::fs::FileLock lock;
    auto path = settings_path();
    auto lk = lock.hold(path ? std::filesystem::path(*path) : std::filesystem::path());
    if (!path) logger()->warn("[app_settings] 获取设置文件路径失败: {}", path.error());
    Current cur = path ? load(*path) : Current{};
    AppSettings& s = cur.settings;
    if (key == "close_to_tray")
        s.close_to_tray = value;
    else if (key == "news_push_enabled")
        s.news_push_enabled = value;
    else
        return vk::fail("未知的设置项: " + key);

    if (!path) return vk::fail(path.error());
    if (!cur.unreadable.empty()) return vk::fail("设置文件无法读取，本次更改未保存: " + *path + ": " + cur.unreadable);
    std::filesystem::path p(*path);
    if (!cur.unparsable.empty()) {
        // The damaged file may be one typo away from what the user meant: it goes aside whole,
        // and the setting is stored in a fresh file started from the defaults readers answered.
        auto real = vk::fs::link_target(p);
        auto aside =
            real ? keep_damaged_aside(*real, cur.bytes) : vk::result<std::filesystem::path>(vk::fail(real.error()));
        if (!aside)
            return vk::fail("设置文件已损坏，且无法另存其内容，本次更改未保存: " + *path + ": " + aside.error());
        logger()->warn("[app_settings] 设置文件已损坏，原文件已另存为 {}，已按默认值重写", aside->string());
    }
    if (auto d = vk::fs::create_dirs(p.parent_path()); !d) return vk::fail("创建配置目录失败: " + d.error());
    std::string text = s.to_json().dump(2);
    if (auto w = vk::fs::write_atomic(p, text, {.through_links = true}); !w)
        return vk::fail("写入设置文件失败: " + w.error());
    return {};
}

}  // namespace commands::app_settings
