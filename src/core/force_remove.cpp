#include "core/force_remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/fsutil.h"
#include "core/handle.h"

namespace vk::fs {

namespace {

std::string sys_error(int e) { return errno_text(e); }

// What rmdir says of a folder that still holds entries.
bool not_empty(int e) { return e == ENOTEMPTY || e == EEXIST; }

// Deletes everything inside the open folder `dirfd` (the folder `dir`); entries are reached
// relative to their folder's descriptor, so a link swapped in during the walk is never followed.
// An entry that cannot go is added to `left` and the walk goes on with the next one.
void remove_contents(int dirfd, const stdfs::path& dir, std::vector<Leftover>& left) {
    vk::unique_fd listfd(::dup(dirfd));
    if (!listfd) {
        left.push_back({dir, sys_error(errno)});
        return;
    }
    vk::unique_handle<DIR, ::closedir> d(::fdopendir(listfd.get()));
    if (!d) {
        left.push_back({dir, sys_error(errno)});
        return;
    }
    (void)listfd.release();  // the listing owns it now
    while (true) {
        errno = 0;
        dirent* ent = ::readdir(d.get());
        if (!ent) {
            if (errno) left.push_back({dir, sys_error(errno)});
            break;
        }
        const std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        const stdfs::path path = dir / name;
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) left.push_back({path, sys_error(errno)});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            vk::unique_fd sub(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) {
                left.push_back({path, sys_error(errno)});
                continue;
            }
            const std::size_t before = left.size();
            remove_contents(sub.get(), path, left);
            sub.reset();
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) {
                const int e = errno;
                // A folder kept only by what stayed inside it is named by those entries.
                if (!(left.size() > before && not_empty(e)) && e != ENOENT) left.push_back({path, sys_error(e)});
            }
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
            left.push_back({path, sys_error(errno)});
        }
    }
}

// The second pass's preparation: write bits for entries that grant write to nobody, links
// deleted as links; the outermost folder's own mode is left as it is.
void clear_readonly(const stdfs::path& p) {
    std::error_code ec;
    stdfs::directory_iterator it(p, ec);
    for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        const stdfs::path entry = it->path();
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            (void)::unlink(entry.c_str());
            continue;
        }
        const mode_t bits = st.st_mode & 07777;
        if ((bits & 0222) == 0) (void)::fchmodat(AT_FDCWD, entry.c_str(), bits | 0222, AT_SYMLINK_NOFOLLOW);
        if (S_ISDIR(st.st_mode)) clear_readonly(entry);
    }
}

bool exists_following(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

std::vector<Leftover> remove_tree_reporting(const stdfs::path& p) {
    std::vector<Leftover> left;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT) left.push_back({p, sys_error(errno)});
        return left;
    }
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(p.c_str()) != 0) left.push_back({p, sys_error(errno)});
        return left;
    }
    if (!S_ISDIR(st.st_mode)) return {{p, sys_error(ENOTDIR)}};
    vk::unique_fd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return {{p, sys_error(errno)}};
    remove_contents(fd.get(), p, left);
    fd.reset();
    if (::rmdir(p.c_str()) != 0) {
        const int e = errno;
        if (!(!left.empty() && not_empty(e))) left.push_back({p, sys_error(e)});
    }
    return left;
}

vk::status remove_tree(const stdfs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return vk::fail(sys_error(errno));
    auto left = remove_tree_reporting(p);
    if (!left.empty()) return vk::fail(left.front().error);
    return {};
}

std::vector<Leftover> force_remove_dir_reporting(const stdfs::path& p) {
    if (!exists_following(p)) return {};
    auto left = remove_tree_reporting(p);
    if (left.empty()) return left;
    clear_readonly(p);
    return remove_tree_reporting(p);
}

bool force_remove_dir(const stdfs::path& p) {
    (void)force_remove_dir_reporting(p);
    return !exists_following(p);
}

}  // namespace vk::fs
