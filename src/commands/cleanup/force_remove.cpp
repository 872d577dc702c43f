/*
 * Deletes a folder with its whole content, and makes a second attempt after granting write
 * permission when the first one fails. force_remove_dir drives the work: remove_tree checks and
 * opens the path, remove_contents empties it through folder descriptors, and
 * clear_readonly_and_retry walks by path, adds write bits and calls remove_tree again from the
 * deepest sub-folders upwards. Failures travel as a vk::status holding the system's error text,
 * until force_remove_dir reduces them to whether the path is gone.
 */
#include "commands/cleanup/force_remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lib/fsutil.h"

namespace commands::cleanup {

namespace {

std::string sys_error(int e) { return vk::fs::errno_text(e); }

// Deletes everything inside the open folder `dirfd`; entries are reached relative to
// their folder's descriptor, so a link swapped in during the walk is never followed.
vk::status remove_contents(int dirfd) {
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate;
    // dirfd stays open for the calls below and for the caller, who closes it.
    int listfd = ::dup(dirfd);
    if (listfd < 0) return vk::fail(sys_error(errno));
    DIR* d = ::fdopendir(listfd);
    if (!d) {
        // close may overwrite errno, so the cause is kept first.
        int e = errno;
        ::close(listfd);
        return vk::fail(sys_error(e));
    }
    vk::status result;
    while (true) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        dirent* ent = ::readdir(d);
        if (!ent) {
            if (errno) result = vk::fail(sys_error(errno));
            break;
        }
        const std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished after it was listed needs no deleting.
            if (errno == ENOENT) continue;
            result = vk::fail(sys_error(errno));
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                result = vk::fail(sys_error(errno));
                break;
            }
            auto r = remove_contents(sub);
            ::close(sub);
            if (!r) {
                result = r;
                break;
            }
            // A folder can be removed only once it is empty, so this has to follow the recursion.
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) {
                result = vk::fail(sys_error(errno));
                break;
            }
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
            result = vk::fail(sys_error(errno));
            break;
        }
    }
    ::closedir(d);
    return result;
}

// The second pass: write bits for entries that grant write to nobody, links deleted as
// links, each sub-folder cleared and removed right after; the outermost folder's own mode
// is left as it is.
vk::status clear_readonly_and_retry(const stdfs::path& p) {
    std::error_code ec;
    stdfs::directory_iterator it(p, ec);
    if (ec) return vk::fail(ec.message());
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) return vk::fail(ec.message());
        const stdfs::path entry = it->path();
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            (void)::unlink(entry.c_str());
            continue;
        }
        const mode_t bits = st.st_mode & 07777;
        // Mode 0555 becomes 0777, while 0755 already has a write bit and is left alone. For a
        // sub-folder this must precede the recursion, because deleting an entry takes write
        // permission on the folder holding it.
        if ((bits & 0222) == 0) (void)::fchmodat(AT_FDCWD, entry.c_str(), bits | 0222, AT_SYMLINK_NOFOLLOW);
        if (S_ISDIR(st.st_mode)) {
            auto r = clear_readonly_and_retry(entry);
            if (!r) return r;
        }
    }
    if (ec) return vk::fail(ec.message());
    // The recursion has already removed the sub-folders and links, so this call mostly deals with
    // the remaining files and the folder itself.
    return remove_tree(p);
}

bool exists_following(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

std::optional<stdfs::path> home_dir() {
    auto h = vk::fs::home_dir();
    if (!h) return std::nullopt;
    return stdfs::path(*h);
}

vk::status remove_tree(const stdfs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return vk::fail(sys_error(errno));
    // A link given as the path is itself removed; the folder it points to keeps its content.
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(p.c_str()) != 0) return vk::fail(sys_error(errno));
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return vk::fail(sys_error(ENOTDIR));
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return vk::fail(sys_error(errno));
    auto r = remove_contents(fd);
    ::close(fd);
    if (!r) return r;
    if (::rmdir(p.c_str()) != 0) return vk::fail(sys_error(errno));
    return {};
}

bool force_remove_dir(const stdfs::path& p) {
    if (!exists_following(p)) return true;
    if (remove_tree(p)) return true;
    (void)clear_readonly_and_retry(p);
    // The second pass's status is dropped: the answer depends on what is left at the path, not on
    // which step failed.
    return !exists_following(p);
}

}  // namespace commands::cleanup
