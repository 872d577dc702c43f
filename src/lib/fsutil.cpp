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

std::string errno_text(int e) { return std::strerror(e) + std::string(" (os error ") + std::to_string(e) + ")"; }

result<std::string, ReadError> read_file(const stdfs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        return fail(ReadError{e == ENOENT, errno_text(e)});
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(ReadError{false, errno_text(e)});
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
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
    if (!opts.force_mode && ::stat(p.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::random_device rd;
    stdfs::path dir = p.has_parent_path() ? p.parent_path() : stdfs::path(".");
    stdfs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir / ("." + p.filename().string() + ".tmp" + std::to_string(rd()));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return fail(errno_text(errno));
    }
    if (fd < 0) return fail(errno_text(EEXIST));

    auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(errno_text(e));
    };
    size_t off = 0;
    while (off < content.size()) {
        ssize_t n = ::write(fd, content.data() + off, content.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        off += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(errno_text(e));
    }
    if (::rename(tmp.c_str(), p.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(errno_text(e));
    }
    return {};
}

}  // namespace vk::fs
