// Replacing a folder the user cannot afford to lose (a Node.js distribution, a dependency
// tree, a skill, the application bundle): the folder is renamed aside, the new one is renamed
// into its place, and the kept one is removed only once the new one is accepted. Anything
// short of that puts the kept folder back: a failed step, an explicit roll back, or the swap
// going out of scope. A run cut off half-way (the application killed) leaves the kept folder
// under its aside name, where `recover` finds it at the next start.
//
// Every move is one rename through `rename_seam()` (or the swap's own `rename`), so a test can
// fail any step. Place, aside and the folder put in must be on one volume.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "core/result.h"

namespace vk::fs {

namespace stdfs = std::filesystem;

using Rename = std::function<std::error_code(const stdfs::path& from, const stdfs::path& to)>;
// The process's rename; rename(2) unless a test replaced it. Replace it only while no swap runs.
Rename& rename_seam();

class FolderSwap {
public:
    struct Options {
        // The user's folder.
        stdfs::path place;
        // Where it waits meanwhile. A fixed name beside the place is what makes an interrupted
        // run recoverable at the next start.
        stdfs::path aside;
        // Set with a fixed aside: the kept folder is renamed here before it is removed, so a
        // removal cut off half-way never leaves a partial tree under the name that recovery
        // would put back over the new one. Recovery removes a leftover of it.
        stdfs::path discarded = {};
        // The moves; the process's seam when empty.
        Rename rename = {};
        // Removes a tree (the kept one once accepted, whatever stands in the place on a roll
        // back); a plain recursive delete when empty.
        std::function<vk::status(const stdfs::path&)> remove = {};
    };

    explicit FolderSwap(Options o);
    // Not committed: rolled back.
    ~FolderSwap();
    FolderSwap(const FolderSwap&) = delete;
    FolderSwap& operator=(const FolderSwap&) = delete;

    // Moves the place aside; nothing there, or an aside another swap of this process holds,
    // means nothing is held. A leftover aside of a cut-off run is recovered first, so what is
    // kept is always the last whole folder. Error: the rename's; nothing moved.
    [[nodiscard]] std::error_code set_aside();
    // Moves `fresh` into the emptied place. Error: the rename's; nothing moved, and the kept
    // folder still comes back on a roll back.
    [[nodiscard]] std::error_code put_in(const stdfs::path& fresh);
    // The new folder stays; the kept one is removed. Error: the removal's (the swap is
    // committed all the same).
    vk::status commit();
    // The folder put in goes back where it came from (whatever else stands in the place is
    // removed), then the kept folder goes back. Error: the kept folder stays aside (the
    // error says why) for the next recovery. Nothing held and nothing put in: nothing done.
    vk::status roll_back();

    bool held() const { return held_; }
    const stdfs::path& place() const { return o_.place; }
    const stdfs::path& aside() const { return o_.aside; }

    // An aside left by a cut-off run goes back into its place, whatever the run left there
    // going first; an aside a swap of this process holds is left alone. True when a folder was
    // put back.
    static vk::result<bool> recover(const Options& o);

private:
    Options o_;
    stdfs::path fresh_;
    bool held_ = false, put_in_ = false;
};

}  // namespace vk::fs
