// The contained archive extractor: tar (plain, gzip, zstd) and zip, streamed entry by
// entry with libarchive, never held in memory whole. Every entry lands inside the
// destination folder:
//   - nothing is ever written through a symbolic link that resolves outside it;
//   - symbolic links whose target leads outside and hard links to anything outside are
//     never created; device files, FIFOs and sockets are never created;
//   - set-user-id, set-group-id and sticky bits are never written; owners and extended
//     attributes are not restored; modification times are.
// An existing file at an entry's path is replaced (unlinked first, so a link standing
// there is replaced rather than followed).
//
// The two formats differ where their archives conventionally do:
//   tar: leading "/" and "." components are dropped; an entry with a ".." component or
//        an empty path is skipped; a link whose target leads outside is skipped, and an
//        entry beneath such a skipped link fails as one outside the destination; directory
//        entries get their mode and time after all other entries.
//   zip: an absolute name or one that climbs out through ".." fails the extraction, and so
//        does a link leading outside; the stored Unix modes are applied after all entries.
// Thread-safe: calls share no state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vk::extract {

enum class Format { tar, zip };
// For tar only: which compression the stream must have ("any" also accepts none).
enum class Compression { any, gzip, zstd };

// What became of one entry that `place` accepted (tar only).
struct EntryReport {
    enum class Outcome {
        extracted,
        declined,    // the extractor would not place it inside the destination (counted as skipped)
        failed,      // it could not be written; only reported with keep_going
        read_error,  // the archive could not be read further; only reported with keep_going
    } outcome = Outcome::extracted;
    std::string path;          // the entry's path as the archive holds it (lossy UTF-8)
    std::uint64_t size = 0;    // the entry's size field
    std::string error;         // for failed and read_error
    std::uint64_t consumed = 0;  // bytes of the archive file read so far (compressed)
};

struct Options {
    Format format = Format::tar;
    Compression compression = Compression::any;
    // Polled between entries and data blocks; true ends the extraction with "cancelled".
    std::function<bool()> cancel;
    // Tar only. Maps an entry's raw path to the path it is written at (then read by the
    // usual tar rules); nothing skips the entry silently. Unset: the path as it is.
    std::function<std::optional<std::string>(std::string_view raw)> place;
    // Tar only. Modification times from the archive; false leaves the time of unpacking.
    bool apply_mtimes = true;
    // Tar only. An entry that cannot be written, or a broken archive, is reported to
    // on_entry and the extraction ends normally instead of failing.
    bool keep_going = false;
    std::function<void(const EntryReport&)> on_entry;
};

struct Summary {
    // The first path component of every extracted entry, each once, in archive order.
    std::vector<std::string> top_level;
    std::size_t extracted = 0;
    std::size_t skipped = 0;
};

enum class Stage {
    open,     // the archive file could not be opened
    index,    // the archive's header or central directory could not be read
    extract,  // bad data, an entry that could not be written, or an unsafe entry
};

struct Error {
    Stage stage = Stage::extract;
    std::string message;
};

// The error text of an entry that would land outside `dest_resolved`.
std::string outside_text(const std::filesystem::path& dest_resolved);

// Unpacks `archive` into `dest`, which must exist. What was written before a failure stays.
result<Summary, Error> extract_file(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                    const Options& opts = {});

}  // namespace vk::extract
