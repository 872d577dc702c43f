// The dependency tree from before an install, kept beside its place while npm or a snapshot
// builds a new one. A cancelled or failed run puts it back whole, a finished one removes it,
// so the user never ends with less than before, nor with two trees mixed into one.
#pragma once

#include <filesystem>
#include <string>

#include "core/folder_swap.h"
#include "core/result.h"

namespace commands::install {

namespace stdfs = std::filesystem;

class KeptTree {
public:
    // Beside the tree, in the same folder, so that keeping and putting back are renames.
    static constexpr const char* kAsideName = ".node_modules-before-upgrade";

    explicit KeptTree(const stdfs::path& tree);

    // A tree left aside by a run that was cut off (the application killed half-way) goes
    // back into its place; whatever is in its place was made by that run and goes first.
    // A tree that a run of this process holds is left alone. Never fails loudly: the
    // answer says what happened for the caller's log.
    static vk::result<bool> recover(const stdfs::path& tree);

    // Moves the tree aside; nothing there means nothing held. A leftover from an earlier
    // run is recovered first, so what is kept is always the last whole tree.
    vk::status put_aside();
    bool held() const { return swap_.held(); }
    // Whatever the run left in the tree's place goes, then the kept tree goes back. On
    // failure the kept tree stays aside (the error names where) for the next recovery.
    vk::status restore();
    // The run succeeded: the kept tree is no longer needed.
    void drop();

    const stdfs::path& aside() const { return swap_.aside(); }

private:
    // A run that neither restored nor dropped puts the kept tree back as it goes.
    vk::fs::FolderSwap swap_;
};

// The leftover recovery for the deployed tool's tree, run once when the application starts.
// True when it put the tree of before an interrupted upgrade back.
bool recover_deployed_tree();
// Runs that recovery on a worker, so the window never waits on the disk.
void start_deployed_tree_recovery();
// Whether the start-up recovery put the earlier tool back, once it has run; true to the first
// asker only, so the user is told once. Thread-safe.
bool take_restored_at_start();

}  // namespace commands::install
