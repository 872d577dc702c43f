// File helpers shared by every store: the home folder, whole-file reads and
// atomic replacement (temporary file in the same folder, then rename).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/result.h"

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
};
// Writes the text to a temporary file beside `p`, flushes it and renames it over `p`,
// so a crash or a full disk leaves either the old or the new content. Error: the system's text.
status write_atomic(const stdfs::path& p, const std::string& content, WriteOptions opts = {});

// Creates the folder with all missing parents; error: the system's text.
status create_dirs(const stdfs::path& p);

// The system's text for an errno value (without the "(os error N)" decoration).
std::string errno_text(int e);

}  // namespace vk::fs
