// Removal of a folder tree that may hold read-only entries. Symbolic links are removed as links and never followed, so
// nothing outside the tree is deleted or has its permissions changed. Blocks the calling thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace vk::fs {

namespace stdfs = std::filesystem;

// An entry a removal had to leave, with the system's reason. A folder that stays only because
// something inside it stays is not one: the entry inside is.
struct Leftover {
    stdfs::path path;
    std::string error;
};

// The plain recursive delete: a link at the path goes as a link, a folder with its contents
// depth-first, anything else fails with "Not a directory". An entry that cannot be deleted
// does not stop the walk: everything else that can go goes. Error: the first system error met.
vk::status remove_tree(const stdfs::path& p);
// The same delete, answering every entry that stayed (none when the path is gone).
std::vector<Leftover> remove_tree_reporting(const stdfs::path& p);

// Deletes the tree; when that fails, adds the write bits to the entries inside that grant
// write to nobody and tries once more. True when the path no longer exists afterwards.
bool force_remove_dir(const stdfs::path& p);
// The same, answering the entries that stayed after the second try.
std::vector<Leftover> force_remove_dir_reporting(const stdfs::path& p);

}  // namespace vk::fs
