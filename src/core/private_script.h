// A script written for another program to run, in a fresh folder of the temporary
// directory that only this user can enter (0700, made exclusively by mkdtemp), so no
// other user can swap the file between our write and the run.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vk {

namespace stdfs = std::filesystem;

// Owns "<temp dir>/<prefix>-XXXXXX/<name>"; the folder goes with the object unless kept.
class PrivateScript {
public:
    // Error: the system's text.
    static result<PrivateScript> write(std::string_view prefix, const std::string& name, const std::string& content,
                                       unsigned mode);
    PrivateScript(PrivateScript&& o) noexcept;
    PrivateScript& operator=(PrivateScript&& o) noexcept;
    PrivateScript(const PrivateScript&) = delete;
    PrivateScript& operator=(const PrivateScript&) = delete;
    ~PrivateScript();

    const stdfs::path& path() const { return path_; }
    // Leaves the folder in place for a reader that comes after we return; the caller
    // sweeps such folders later (sweep_private_scripts).
    stdfs::path keep() &&;

private:
    explicit PrivateScript(stdfs::path p) : path_(std::move(p)) {}
    void remove();
    stdfs::path path_;
};

// Removes the "<temp dir>/<prefix>-XXXXXX" folders of this user last changed more than
// `age` ago. Symbolic links and other users' folders are left alone.
void sweep_private_scripts(std::string_view prefix, std::chrono::seconds age);

}  // namespace vk
