// Whether a file may have changed since it was last looked at, for the readers that keep what
// they parsed of it (the masking step's credentials, the tool's configuration). Asked for every
// masked text, so it must be cheap when nothing changed: a folder watched by inotify answers
// from memory after one non-blocking read of the shared descriptor; a path whose folder cannot
// be watched (missing, or the file is a symbolic link whose target lives elsewhere) is asked
// with stat() each time. Thread-safe; nothing here logs (it runs inside the log sink).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace vk::fs {

struct FileVersion {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    // Grows with every change seen, so a rewrite that keeps size and time is still a change.
    std::uint64_t changes = 0;
    bool operator==(const FileVersion&) const = default;
};

// The version of the file at `p` now. Two equal answers mean the file was not written, replaced
// or removed in between.
FileVersion file_version(const std::filesystem::path& p);

}  // namespace vk::fs
