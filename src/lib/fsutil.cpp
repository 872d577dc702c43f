/*
 * Wraps POSIX file calls so that failures come back as result values carrying the errno text.
 * write_atomic ties the pieces together: create_temp_beside opens a new file in the target's
 * folder, write_all fills it, and rename puts it in place. Descriptors are held by UniqueFd, whose
 * explicit close reports the error that a plain reset discards.
 */
#include "lib/fsutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vk::fs {

std::optional<std::string> home_dir() {
    if (const char* h = std::getenv("HOME")) return std::string(h);
    if (const char* u = std::getenv("USERPROFILE")) return std::string(u);
    return std::nullopt;
}

std::optional<std::string> home_only() {
    if (const char* h = std::getenv("HOME")) return std::string(h);
    return std::nullopt;
}

// Passing the descriptor already held leaves it open instead of closing the one being kept.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

// Returns 0 or the errno value. The member is cleared before the call, so even after a failed
// close a later reset cannot close the same number again.
int UniqueFd::close() {
    if (fd_ < 0) return 0;
    int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
}

status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        // Without progress the loop would never end, so a zero-byte write is turned into EIO.
        if (n == 0) return fail(errno_text(EIO));
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// For "a/conf.json" the name is like "a/.conf.json.tmp123". O_EXCL refuses an existing name, and
// only that case draws another number, up to 16 times. Mode 0600 keeps others out until the caller
// sets the final mode.
result<TempFile> create_temp_beside(const stdfs::path& p) {
    std::random_device rd;
    stdfs::path dir = p.has_parent_path() ? p.parent_path() : stdfs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        stdfs::path tmp = dir / ("." + p.filename().string() + ".tmp" + std::to_string(rd()));
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return TempFile{UniqueFd(fd), std::move(tmp)};
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(errno_text(EEXIST));
}

// Gives, for example, "No such file or directory (os error 2)" for ENOENT on Linux.
std::string errno_text(int e) { return std::strerror(e) + std::string(" (os error ") + std::to_string(e) + ")"; }

result<std::string, ReadError> read_file(const stdfs::path& p) {
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        int e = errno;
        // Only ENOENT counts as missing; a file that exists but may not be opened is an ordinary
        // error.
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

status write_atomic(const stdfs::path& p, const std::string& content, WriteOptions opts) {
    unsigned mode = opts.mode;
    struct stat st {};
    // The mask drops the file type bits: st_mode 0100600 becomes 0600.
    if (!opts.force_mode && ::stat(p.c_str(), &st) == 0) mode = st.st_mode & 07777;

    auto tmp = create_temp_beside(p);
    if (!tmp) return fail(tmp.error());
    auto abandon = [&](std::string why) {
        tmp->fd.reset();
        ::unlink(tmp->path.c_str());
        return fail(std::move(why));
    };
    // The errno value is taken as an argument, before the close and unlink in abandon can
    // overwrite it.
    auto abandon_errno = [&](int e) { return abandon(errno_text(e)); };
    if (auto w = write_all(tmp->fd.get(), content); !w) return abandon(w.error());
    if (::fchmod(tmp->fd.get(), mode) != 0) return abandon_errno(errno);
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(tmp->fd.get()) != 0) return abandon_errno(errno);
    if (int e = tmp->fd.close(); e != 0) return abandon_errno(e);
    if (::rename(tmp->path.c_str(), p.c_str()) != 0) return abandon_errno(errno);
    return {};
}

}  // namespace vk::fs
