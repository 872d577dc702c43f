/*
 * Low-level file work on POSIX calls: home lookup, whole-file reads, atomic replacement, symbolic
 * link resolution and a lock between threads and processes. A replacement first resolves links
 * when asked, then fills a temporary file in the target's own folder, syncs it, sets its mode and
 * renames it over the target, so a reader meets the old content or the new, not a mixture.
 * Creating that temporary file also sweeps up those left by writers that have died. Failures come
 * back as system error texts with the number appended.
 */
#include "core/fsutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vk::fs {

// A variable that is set but empty still counts, so an empty HOME keeps USERPROFILE from being
// asked.
std::optional<std::string> home_dir() {
    if (const char* h = std::getenv("HOME")) return std::string(h);
    if (const char* u = std::getenv("USERPROFILE")) return std::string(u);
    return std::nullopt;
}

std::optional<std::string> home_only() {
    if (const char* h = std::getenv("HOME")) return std::string(h);
    return std::nullopt;
}

// A write may take only part of the data, so the loop drops what was taken and goes on with the
// rest. A write that takes nothing becomes EIO, or the loop could spin forever.
status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (n == 0) return fail(errno_text(EIO));
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

namespace {

// For "conf.json" this gives ".conf.json.tmp"; create_temp_beside appends the writer and a random
// number, and remove_stale_temps finds leftovers by the same prefix, so the two must agree.
std::string temp_prefix(const stdfs::path& p) { return "." + p.filename().string() + ".tmp"; }

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer of a temporary name "<pid>-<n>"; nothing for the older form "<n>".
std::optional<pid_t> writer_of(std::string_view rest) {
    auto dash = rest.find('-');
    if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1)))
        return std::nullopt;
    // At most nine digits, so the number fits a 32-bit pid_t and stol cannot throw: "4121-88"
    // gives 4121, a ten-digit writer gives nothing.
    if (dash > 9) return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

// Signal 0 only tests for existence; EPERM means the process exists but belongs to another user.
// Zero and negative ids are ruled out because kill would address process groups with them.
bool running(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

void remove_stale_temps(const stdfs::path& p) {
    const std::string prefix = temp_prefix(p);
    const stdfs::path dir = p.has_parent_path() ? p.parent_path() : stdfs::path(".");
    std::error_code ec;
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bool stale = false;
        if (auto pid = writer_of(rest)) {
            // This process's own files are spared: another thread may be in the middle of writing
            // one.
            stale = *pid != ::getpid() && !running(*pid);
        } else if (all_digits(rest)) {
            // Written before temporary names carried their writer: no write takes an hour.
            stale = ::time(nullptr) - st.st_mtime > 3600;
        }
        if (stale) ::unlink(it->path().c_str());
    }
}

result<TempFile> create_temp_beside(const stdfs::path& p) {
    remove_stale_temps(p);
    std::random_device rd;
    stdfs::path dir = p.has_parent_path() ? p.parent_path() : stdfs::path(".");
    const std::string prefix = temp_prefix(p) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        stdfs::path tmp = dir / (prefix + std::to_string(rd()));
        // O_EXCL makes the name ours alone: a file or link already there gives EEXIST and another
        // random number is tried, up to 16 times. Any other error ends the attempts at once.
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return TempFile{unique_fd(fd), std::move(tmp)};
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(errno_text(EEXIST));
}

// The lock has a file of its own because write_atomic puts a new inode at the target; a flock on
// the target itself would stay with the replaced file.
stdfs::path FileLock::lock_path(const stdfs::path& target) {
    stdfs::path dir = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    return dir / ("." + target.filename().string() + ".lock");
}

FileLock::Held FileLock::hold(const stdfs::path& target) {
    mu_.lock();
    // Only the outermost hold opens and locks the file. A nested one that opened it again would
    // wait on the flock this process already has. An empty target takes the mutex alone.
    if (depth_++ == 0 && !target.empty()) {
        const auto lp = lock_path(target);
        fd_.reset(::open(lp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd_) {
            while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    return Held(*this);
}

FileLock::Held::~Held() {
    if (!lock_) return;
    if (--lock_->depth_ == 0) lock_->fd_.reset();  // closing the descriptor releases the flock
    // Released last, since the depth and the descriptor may only be touched under it.
    lock_->mu_.unlock();
}

std::string errno_text(int e) { return std::strerror(e) + std::string(" (os error ") + std::to_string(e) + ")"; }

// The flag in the error is true only when the file does not exist. A folder opens without
// complaint and fails at the first read instead, with the flag false.
result<std::string, ReadError> read_file(const stdfs::path& p) {
    unique_fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        int e = errno;
        return fail(ReadError{e == ENOENT, errno_text(e)});
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ReadError{false, errno_text(errno)});
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

status create_dirs(const stdfs::path& p) {
    std::error_code ec;
    stdfs::create_directories(p, ec);
    if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    return {};
}

result<stdfs::path> link_target(const stdfs::path& p) {
    stdfs::path cur = p;
    // As many hops as the kernel itself follows before it answers ELOOP.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        // One byte more than the link's reported length, so a completely filled buffer reveals a
        // target that did not fit. Some file systems report length 0, hence the 255.
        std::string buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(cur.c_str(), buf.data(), buf.size());
        if (n < 0) return fail(errno_text(errno));
        if (static_cast<std::size_t>(n) >= buf.size()) return fail(errno_text(ENAMETOOLONG));  // changed meanwhile
        buf.resize(static_cast<std::size_t>(n));
        const stdfs::path next(buf);
        // A relative target counts from the link's own folder: "/a/b/link" pointing to "../c"
        // becomes "/a/b/../c". A target that does not exist is returned as it is, so a write can
        // create it.
        cur = next.is_absolute() ? next : (cur.has_parent_path() ? cur.parent_path() : stdfs::path(".")) / next;
    }
    return fail(errno_text(ELOOP));
}

status write_atomic(const stdfs::path& given, const std::string& content, WriteOptions opts) {
    stdfs::path p = given;
    if (opts.through_links) {
        auto end = link_target(given);
        if (!end) return fail(end.error());
        p = std::move(*end);
    }
    unsigned mode = opts.mode;
    struct stat st {};
    // An existing file keeps its permissions unless force_mode is set; the mode in the options
    // serves new files.
    if (!opts.force_mode && ::stat(p.c_str(), &st) == 0) mode = st.st_mode & 07777;

    auto tmp = create_temp_beside(p);
    if (!tmp) return fail(tmp.error());
    auto abandon = [&](std::string why) {
        tmp->fd.reset();
        ::unlink(tmp->path.c_str());
        return fail(std::move(why));
    };
    auto abandon_errno = [&](int e) { return abandon(errno_text(e)); };
    if (auto w = write_all(tmp->fd.get(), content); !w) return abandon(w.error());
    // Synced before the rename, or a crash could leave the target's name on a file whose data
    // never reached the disk.
    if (::fsync(tmp->fd.get()) != 0) return abandon_errno(errno);
    // The content stays private until the rename: a temporary file left by a crash may
    // hold keys, whatever mode the target has.
    if (::fchmod(tmp->fd.get(), mode) != 0) return abandon_errno(errno);
    if (int e = tmp->fd.close(); e != 0) return abandon_errno(e);
    if (::rename(tmp->path.c_str(), p.c_str()) != 0) return abandon_errno(errno);
    return {};
}

}  // namespace vk::fs
