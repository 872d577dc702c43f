#include "core/file_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace vk::fs {

namespace {

FileVersion stat_version(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
#if defined(__APPLE__)
    const auto& t = st.st_mtimespec;
#else
    const auto& t = st.st_mtim;
#endif
    return {true, st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec, 0};
}

struct Entry {
    std::string name;   // the file's name in its folder
    int wd = -1;        // the folder's watch; -1 when it is not watched
    bool link = false;  // a link's target may live in another folder: asked with stat() each time
    bool stale = true;
    std::uint64_t changes = 0;
    FileVersion version;
};

struct Watcher {
    std::mutex mu;
    int fd = -1;
    std::unordered_map<std::string, Entry> entries;               // by the path asked for
    std::unordered_map<int, std::vector<std::string>> by_folder;  // watch -> paths in that folder

#if defined(__linux__)
    static constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                             IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

    Watcher() { fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

    void forget_folder(int wd) {
        auto it = by_folder.find(wd);
        if (it == by_folder.end()) return;
        for (const auto& path : it->second) {
            auto e = entries.find(path);
            if (e == entries.end()) continue;
            e->second.wd = -1;
            e->second.stale = true;
        }
        by_folder.erase(it);
    }

    void mark_all() {
        for (auto& [path, e] : entries) e.stale = true;
    }

    // Holding mu.
    void drain() {
        if (fd < 0) return;
        alignas(struct inotify_event) char buf[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return;
            }
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    mark_all();
                    continue;
                }
                if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    forget_folder(ev->wd);
                    continue;
                }
                auto it = by_folder.find(ev->wd);
                if (it == by_folder.end() || ev->len == 0) continue;
                const std::string name(ev->name);
                for (const auto& path : it->second)
                    if (auto e = entries.find(path); e != entries.end() && e->second.name == name)
                        e->second.stale = true;
            }
        }
    }

    void watch(const std::filesystem::path& p, Entry& e) {
        struct stat st {};
        e.link = ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (fd < 0 || e.wd >= 0 || e.link) return;
        const auto folder = p.parent_path();
        int wd = ::inotify_add_watch(fd, folder.empty() ? "." : folder.c_str(), kEvents | IN_ONLYDIR);
        if (wd < 0) return;
        e.wd = wd;
        auto& paths = by_folder[wd];
        const std::string key = p.string();
        bool known = false;
        for (const auto& q : paths) known = known || q == key;
        if (!known) paths.push_back(key);
    }
#else
    void drain() {}
    void watch(const std::filesystem::path&, Entry&) {}
#endif
};

Watcher& watcher() {
    static Watcher* w = new Watcher();  // outlives every static that still logs at exit
    return *w;
}

}  // namespace

FileVersion file_version(const std::filesystem::path& p) {
    auto& w = watcher();
    std::lock_guard lk(w.mu);
    w.drain();
    auto [it, added] = w.entries.try_emplace(p.string());
    Entry& e = it->second;
    if (added) e.name = p.filename().string();
    if (e.wd >= 0 && !e.stale && !e.link) return e.version;
    const bool seen_change = e.stale;
    if (seen_change) {
        ++e.changes;
        e.stale = false;
    }
    // Looked at again once its folder is watched, so a change made in between is not missed. An
    // unwatched path tries again only when the file itself changed (its folder may have been made
    // since, or a link replaced by a file).
    FileVersion now = stat_version(p);
    now.changes = e.changes;
    if (seen_change || !(now == e.version)) {
        w.watch(p, e);
        if (e.wd >= 0) {
            now = stat_version(p);
            now.changes = e.changes;
        }
    }
    e.version = now;
    return now;
}

}  // namespace vk::fs
