/*
 * Moves a dependency tree aside through a folder swap, then puts it back or deletes it.
 * put_aside() comes first, then restore() or drop(), which do nothing unless a tree is held. At
 * start-up, start_deployed_tree_recovery() runs the recovery on a worker and
 * take_restored_at_start() waits for its result, with a mutex guarding the future and the told
 * flag they share.
 */
#include "commands/install/kept_tree.h"

#include <future>
#include <mutex>

#include "commands/vostrelk_sdk/config.h"
#include "core/force_remove.h"
#include "core/logging.h"
#include "core/runtime.h"

namespace commands::install {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::install"); }

// Beside the tree, so that every move is a rename; the names are what an interrupted run of
// any earlier version left, and what the next start looks for.
vk::fs::FolderSwap::Options options_for(const stdfs::path& tree) {
    return {.place = tree,
            .aside = tree.parent_path() / KeptTree::kAsideName,
            .discarded = tree.parent_path() / ".node_modules-discarded",
            .remove = vk::fs::remove_tree};
}

}  // namespace

KeptTree::KeptTree(const stdfs::path& tree) : swap_(options_for(tree)) {}

vk::result<bool> KeptTree::recover(const stdfs::path& tree) {
    const auto o = options_for(tree);
    auto r = vk::fs::FolderSwap::recover(o);
    if (!r) {
        logger()->error("[install] 找回上次中断时保留的旧依赖树失败: {}（保留在 {}）", r.error(), o.aside.string());
        return r;
    }
    if (*r) logger()->warn("[install] 找回上次中断时保留的旧依赖树: {}", tree.string());
    return r;
}

vk::status KeptTree::put_aside() {
    // A repeated call keeps the tree already held instead of moving the one being built.
    if (held()) return {};
    // A leftover sits in the same aside folder, so it must be gone from there before the move.
    if (auto r = recover(swap_.place()); !r) return vk::fail(r.error());
    if (auto ec = swap_.set_aside()) return vk::fail(ec.message());
    if (held()) logger()->info("[install] 已将现有依赖树移到一旁: {}", aside().string());
    return {};
}

vk::status KeptTree::restore() {
    if (!held()) return {};
    if (auto s = swap_.roll_back(); !s) {
        logger()->error("[install] 恢复原有依赖树失败: {}（保留在 {}）", s.error(), aside().string());
        return s;
    }
    logger()->info("[install] 已恢复原有依赖树: {}", swap_.place().string());
    return {};
}

void KeptTree::drop() {
    if (!held()) return;
    if (auto s = swap_.commit(); !s) logger()->warn("[install] 删除旧依赖树失败: {}", s.error());
}

bool recover_deployed_tree() {
    auto tools = commands::vostrelk_sdk::config::get_tools_dir();
    if (!tools) return false;
    auto r = KeptTree::recover(*tools / "vostrelk" / "node_modules");
    // A failed recovery and one with nothing to recover both give false; recover() has already
    // logged the failure.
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
    // An invalid future means the recovery was never started. get() blocks until the worker is
    // done, so the future is copied and the lock released first.
    if (!run.valid() || !run.get()) return false;
    std::lock_guard lk(g_start_mu);
    // exchange() sets the flag and yields its old value, so one of several concurrent callers gets
    // true.
    return !std::exchange(g_restored_told, true);
}

}  // namespace commands::install
