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
// What an archive may expand to is bounded (Limits): the bytes its files take (their declared
// sizes, and the bytes actually written), those bytes against the archive file's own size
// (the expansion ratio), the number of entries, and the free space of the destination's file
// system (zip: the declared total, checked before anything is written; tar: each entry's
// declared size before it is written). Reaching a bound ends the extraction, with keep_going too.
// On any failure the links already made that now lead outside are taken away as well.
// Thread-safe: calls share no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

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
    std::string path;            // the entry's path as the archive holds it (lossy UTF-8)
    std::uint64_t size = 0;      // the entry's size field
    std::string error;           // for failed and read_error
    std::uint64_t consumed = 0;  // bytes of the archive file read so far (compressed)
};

// Bounds of one extraction; 0 leaves that bound out.
struct Limits {
    std::uint64_t max_bytes = 0;
    std::uint64_t max_entries = 0;
    // Bytes unpacked per byte of the archive file, once more than ratio_from bytes are out.
    // A byte bound sized for the largest real archive still lets a tiny one expand to that
    // size; real distributions compress a few times over, a bomb by a thousand and more.
    // Small outputs are left alone: a short text file compresses to almost nothing.
    std::uint64_t max_ratio = 100;
    std::uint64_t ratio_from = std::uint64_t{64} << 20;
};
// The bounds a setting names: the environment's `<name>_MAX_BYTES`, `<name>_MAX_ENTRIES`,
// `<name>_MAX_RATIO` and `<name>_RATIO_FROM_BYTES` (decimal), each else its value in `fallback`.
Limits limits_from_settings(std::string_view name, Limits fallback);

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
    Limits limits;
    // The folder the error texts name; unset: the destination. For a route that unpacks
    // into a staging folder but reports the folder the user chose.
    std::filesystem::path shown_dest;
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
    // A bound of Limits or the free disk space was reached.
    bool bound = false;
};

// The error texts of the bounds.
std::string too_large_text(std::uint64_t max_bytes);
std::string too_many_text(std::uint64_t max_entries);
std::string too_expanded_text(std::uint64_t max_ratio);
std::string no_space_text(std::uint64_t needed, std::uint64_t available);

// The error text of an entry that would land outside `dest_resolved`.
std::string outside_text(const std::filesystem::path& dest_resolved);

// Unpacks `archive` into `dest`, which must exist. What was written before a failure stays
// (but links leading outside); a route that must not leave a partial tree unpacks into a
// staging folder.
result<Summary, Error> extract_file(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                    const Options& opts = {});

}  // namespace vk::extract
