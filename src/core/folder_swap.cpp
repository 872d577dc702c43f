#include "core/folder_swap.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace vk::fs {

namespace {

bool present(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The asides held by swaps of this process: a start-up recovery and a swap that begins at
// the same moment must never take each other's folder. Every step runs under the one lock.
std::mutex g_mu;
std::set<stdfs::path> g_held;

std::error_code move(const FolderSwap::Options& o, const stdfs::path& from, const stdfs::path& to) {
    if (o.rename) return o.rename(from, to);
    return rename_seam()(from, to);
}

vk::status remove(const FolderSwap::Options& o, const stdfs::path& p) {
    if (o.remove) return o.remove(p);
    std::error_code ec;
    stdfs::remove_all(p, ec);
    if (ec) return vk::fail(ec.message());
    return {};
}

// Whatever stands in the place goes, then the aside comes back. Caller holds g_mu.
vk::status put_back(const FolderSwap::Options& o) {
    if (present(o.place))
        if (auto s = remove(o, o.place); !s) return s;
    if (auto ec = move(o, o.aside, o.place)) return vk::fail(ec.message());
    return {};
}

}  // namespace

Rename& rename_seam() {
    static Rename r = [](const stdfs::path& from, const stdfs::path& to) {
        if (::rename(from.c_str(), to.c_str()) != 0) return std::error_code(errno, std::generic_category());
        return std::error_code();
    };
    return r;
}

FolderSwap::FolderSwap(Options o) : o_(std::move(o)) {}

FolderSwap::~FolderSwap() { (void)roll_back(); }

std::error_code FolderSwap::set_aside() {
    if (held_) return {};
    std::lock_guard lk(g_mu);
    if (g_held.contains(o_.aside) || !present(o_.place)) return {};
    // A leftover of a cut-off run is never renamed over (nor merged with): `recover` first.
    if (present(o_.aside)) return std::make_error_code(std::errc::file_exists);
    if (auto ec = move(o_, o_.place, o_.aside)) return ec;
    g_held.insert(o_.aside);
    held_ = true;
    return {};
}

std::error_code FolderSwap::put_in(const stdfs::path& fresh) {
    std::lock_guard lk(g_mu);
    if (present(o_.place)) return std::make_error_code(std::errc::file_exists);
    if (auto ec = move(o_, fresh, o_.place)) return ec;
    fresh_ = fresh;
    put_in_ = true;
    return {};
}

vk::status FolderSwap::commit() {
    std::lock_guard lk(g_mu);
    put_in_ = false;
    if (!held_) return {};
    held_ = false;
    g_held.erase(o_.aside);
    stdfs::path doomed = o_.aside;
    if (!o_.discarded.empty() && !move(o_, o_.aside, o_.discarded)) doomed = o_.discarded;
    return remove(o_, doomed);
}

vk::status FolderSwap::roll_back() {
    if (!held_ && !put_in_) return {};
    std::lock_guard lk(g_mu);
    if (std::exchange(put_in_, false) && move(o_, o_.place, fresh_) && present(o_.place))
        if (auto s = remove(o_, o_.place); !s && !held_) return s;
    if (!std::exchange(held_, false)) return {};
    g_held.erase(o_.aside);
    return put_back(o_);
}

vk::result<bool> FolderSwap::recover(const Options& o) {
    std::lock_guard lk(g_mu);
    if (!o.discarded.empty() && present(o.discarded)) (void)remove(o, o.discarded);
    if (g_held.contains(o.aside) || !present(o.aside)) return false;
    if (auto s = put_back(o); !s) return vk::fail(s.error());
    return true;
}

}  // namespace vk::fs
