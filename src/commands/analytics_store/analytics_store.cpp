/*
 * Appends event text to a single file, hands the whole content back as one string, and deletes the
 * file. Each operation first asks store_file_path for the location, so the folder exists before
 * the file is touched and a path failure ends the call. Reading removes nothing: the same lines
 * come back until analytics_store_clear runs.
 */
#include "commands/analytics_store/analytics_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/fsutil.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"
#include "platform/system.h"

namespace commands::analytics_store {

namespace stdfs = std::filesystem;

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::analytics_store"); }

// Writes all of `data`, retrying short writes and interruptions.
bool write_all(int fd, const std::string& data) {
    // Counts the bytes already accepted: if the first write takes 4 of 10, the next starts at
    // offset 4 with 6 left. Empty data succeeds without a write.
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

vk::result<std::string> store_file_path() {
    auto data = platform::app_data_dir();
    if (!data.is_absolute()) return vk::fail(std::string("无法获取 app_data_dir: no home directory"));
    auto dir = data / "analytics";
    if (auto r = vk::fs::create_dirs(dir); !r) return vk::fail("无法创建 analytics 目录: " + r.error());
    return (dir / "pending.ndjson").string();
}

vk::status analytics_store_append(const std::string& lines) {
    auto path = store_file_path();
    if (!path) return vk::fail(path.error());
    struct stat st {};
    // The size is tested before the append, so a file of 2097151 bytes still takes a whole batch
    // and one of 2097152 takes none. A dropped batch answers success. When stat fails, as for a
    // file not yet created, the test is skipped.
    if (::stat(path->c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kMaxBytes) {
        logger()->warn("[analytics_store] 文件已超 {}MB 上限，丢弃新事件", kMaxBytes / (1024 * 1024));
        return {};
    }
    // O_APPEND puts every write at the current end, so two appenders never overwrite each other.
    vk::unique_fd fd(::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd) return vk::fail("打开 analytics store 失败: " + vk::fs::errno_text(errno));
    // Error texts ride in the events' properties; a key echoed into one stays out of the store.
    bool ok = write_all(fd.get(), vk::secrets::mask(lines));
    // Saved before the close, which may overwrite errno.
    int err = errno;
    const int close_err = fd.close();
    if (!ok) return vk::fail("写入 analytics store 失败: " + vk::fs::errno_text(err));
    if (close_err != 0) return vk::fail("写入 analytics store 失败: " + vk::fs::errno_text(close_err));
    return {};
}

vk::result<std::string> analytics_store_read_pending() {
    auto path = store_file_path();
    if (!path) return vk::fail(path.error());
    auto text = vk::fs::read_file(*path);
    if (!text) {
        // No file means nothing is queued, which is an empty answer and not an error.
        if (text.error().missing) return std::string();
        return vk::fail("读取 analytics store 失败: " + text.error().message);
    }
    if (!vk::text::is_valid_utf8(*text))
        return vk::fail(std::string("读取 analytics store 失败: stream did not contain valid UTF-8"));
    return std::move(*text);
}

vk::status analytics_store_clear() {
    auto path = store_file_path();
    if (!path) return vk::fail(path.error());
    // A file that is already gone counts as cleared.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return vk::fail("清理 analytics store 失败: " + vk::fs::errno_text(errno));
    return {};
}

}  // namespace commands::analytics_store
