#include "commands/install/kept_tree.h"

#include <future>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include "core/force_remove.h"
#include "commands/vostrelk_sdk/config.h"
#include "core/logging.h"
#include "core/runtime.h"

namespace commands::install {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::install"); }

bool present(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The asides held by runs of this process: the start-up recovery and an install that
// begins at the same moment must never take each other's tree.
std::mutex g_mu;
std::set<stdfs::path> g_held;

stdfs::path discarded_beside(const stdfs::path& tree) { return tree.parent_path() / ".node_modules-discarded"; }

// Puts the aside back into the tree's place. Caller holds g_mu.
vk::status put_back(const stdfs::path& tree, const stdfs::path& aside) {
    if (present(tree))
        if (auto s = vk::fs::remove_tree(tree); !s) return s;
    std::error_code ec;
    stdfs::rename(aside, tree, ec);
    if (ec) return vk::fail(ec.message());
    return {};
}

}  // namespace

KeptTree::KeptTree(stdfs::path tree) : tree_(std::move(tree)), aside_(tree_.parent_path() / kAsideName) {}

KeptTree::~KeptTree() {
    if (!held_) return;
    // A run that neither restored nor dropped leaves the tree aside for the next recovery.
    std::lock_guard lk(g_mu);
    g_held.erase(aside_);
}

vk::result<bool> KeptTree::recover(const stdfs::path& tree) {
    const auto aside = tree.parent_path() / kAsideName;
    std::lock_guard lk(g_mu);
    if (const auto doomed = discarded_beside(tree); present(doomed)) (void)vk::fs::remove_tree(doomed);
    if (g_held.contains(aside) || !present(aside)) return false;
    if (auto s = put_back(tree, aside); !s) {
        logger()->error("[install] 找回上次中断时保留的旧依赖树失败: {}（保留在 {}）", s.error(), aside.string());
        return vk::fail(s.error());
    }
    logger()->warn("[install] 找回上次中断时保留的旧依赖树: {}", tree.string());
    return true;
}

vk::status KeptTree::put_aside() {
    if (held_) return {};
    if (auto r = recover(tree_); !r) return vk::fail(r.error());
    std::lock_guard lk(g_mu);
    if (g_held.contains(aside_) || !present(tree_)) return {};
    std::error_code ec;
    stdfs::rename(tree_, aside_, ec);
    if (ec) return vk::fail(ec.message());
    g_held.insert(aside_);
    held_ = true;
    logger()->info("[install] 已将现有依赖树移到一旁: {}", aside_.string());
    return {};
}

vk::status KeptTree::restore() {
    if (!held_) return {};
    std::lock_guard lk(g_mu);
    held_ = false;
    g_held.erase(aside_);
    if (auto s = put_back(tree_, aside_); !s) {
        logger()->error("[install] 恢复原有依赖树失败: {}（保留在 {}）", s.error(), aside_.string());
        return s;
    }
    logger()->info("[install] 已恢复原有依赖树: {}", tree_.string());
    return {};
}

void KeptTree::drop() {
    if (!held_) return;
    std::lock_guard lk(g_mu);
    held_ = false;
    g_held.erase(aside_);
    // Renamed first: a removal cut off half-way must never leave a partial tree under the
    // name that the next recovery would put back over the new one.
    const auto doomed = discarded_beside(tree_);
    std::error_code ec;
    stdfs::rename(aside_, doomed, ec);
    if (auto s = vk::fs::remove_tree(ec ? aside_ : doomed); !s)
        logger()->warn("[install] 删除旧依赖树失败: {}", s.error());
}

bool recover_deployed_tree() {
    auto tools = commands::vostrelk_sdk::config::get_tools_dir();
    if (!tools) return false;
    auto r = KeptTree::recover(*tools / "vostrelk" / "node_modules");
    return r && *r;
}

namespace {
std::mutex g_start_mu;
std::shared_future<bool> g_start_recovery;
bool g_restored_told = false;
}  // namespace

void start_deployed_tree_recovery() {
    std::lock_guard lk(g_start_mu);
    g_start_recovery = vk::Runtime::instance().spawn_blocking([] { return recover_deployed_tree(); }).share();
    g_restored_told = false;
}

bool take_restored_at_start() {
    std::shared_future<bool> run;
    {
        std::lock_guard lk(g_start_mu);
        run = g_start_recovery;
    }
    if (!run.valid() || !run.get()) return false;
    std::lock_guard lk(g_start_mu);
    return !std::exchange(g_restored_told, true);
}

}  // namespace commands::install
