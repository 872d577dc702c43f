// File helpers shared by every store: the home folder, whole-file reads and
// atomic replacement (temporary file in the same folder, then rename).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/handle.h"
#include "core/result.h"

namespace vk::fs {

namespace stdfs = std::filesystem;

// HOME, else USERPROFILE; nothing when neither is set. An empty value is returned as is.
std::optional<std::string> home_dir();
// HOME only.
std::optional<std::string> home_only();

// The whole file; the error is the system's text. `missing` is set when the file does not exist.
struct ReadError {
    bool missing = false;
    std::string message;
};
result<std::string, ReadError> read_file(const stdfs::path& p);

struct WriteOptions {
    // Mode of a new file; an existing file keeps its own mode unless `force_mode`.
    unsigned mode = 0644;
    bool force_mode = false;
    // A symbolic link at `p` (a file the user keeps elsewhere, in a dotfiles folder say) stays
    // a link: the new content replaces the file at the end of the link chain, with the
    // temporary file in that file's own folder. Without it the link itself is replaced.
    bool through_links = false;
};
// Writes the text to a temporary file beside `p`, flushes it and renames it over `p`,
// so a crash or a full disk leaves either the old or the new content. Error: the system's text.
status write_atomic(const stdfs::path& p, const std::string& content, WriteOptions opts = {});

// The file a chain of symbolic links at `p` ends in (relative links are taken from their own
// folder); `p` itself when it is not a link or does not exist. The end may not exist (a
// dangling link). Error: a chain longer than the system allows, or a link that cannot be read.
result<stdfs::path> link_target(const stdfs::path& p);

// Creates the folder with all missing parents; error: the system's text.
status create_dirs(const stdfs::path& p);

// Writes every byte, retrying short writes and EINTR. Error: the system's text.
status write_all(int fd, std::string_view data);

// A new file beside `p` (same folder, so a rename over `p` stays on one file system),
// created exclusively with mode 0600 and named ".<name>.tmp<pid>-<n>" after its writer.
// Temporary files of `p` whose writer has gone (killed before its rename) are removed first.
struct TempFile {
    unique_fd fd;
    stdfs::path path;
};
result<TempFile> create_temp_beside(const stdfs::path& p);
// Removes the temporary files of `p` left by writers that are no longer running (and those
// of the older unnamed form once they are an hour old).
void remove_stale_temps(const stdfs::path& p);

// Serialises the read-modify-write of one file between the threads of this process (a
// recursive mutex, so a holder may take it again) and between processes (an advisory
// flock on ".<name>.lock" beside the file, held by the outermost holder only).
// Without the file's folder (or an empty target) there is nothing to share yet and the
// process lock alone holds.
class FileLock {
public:
    class Held {
    public:
        explicit Held(FileLock& l) : lock_(&l) {}
        Held(Held&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held& operator=(Held&&) = delete;
        ~Held();

    private:
        FileLock* lock_;
    };
    Held hold(const stdfs::path& target);
    // The lock file of `target`.
    static stdfs::path lock_path(const stdfs::path& target);

private:
    std::recursive_mutex mu_;
    int depth_ = 0;
    unique_fd fd_;
};

// The system's text for an errno value (without the "(os error N)" decoration).
std::string errno_text(int e);

}  // namespace vk::fs
