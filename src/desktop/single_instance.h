// One running instance per user: the first binds a Unix socket in the data folder,
// a later launch connects, hands over its arguments and working folder, and ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/handle.h"
#include "core/result.h"

namespace desktop {

struct Launch {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    // The error of acquire() when the running instance took the launch.
    static constexpr std::string_view kHandedOver = "another instance is running";
    static constexpr std::chrono::milliseconds kLimit{5000};

    // Becomes the first instance, or tells the running one and reports so. told_running: true
    // when another instance holds the place; the error is kHandedOver when it took the launch,
    // and says why otherwise (it did not answer within `limit`, or it let no launch in and kept
    // its place for `limit`). Either way this launch must end: there is one instance per user.
    // Without told_running the folder could not be made or locked (a file stands at its path, no
    // permission): nobody holds the place, and the error names the folder and why.
    static vk::result<SingleInstance> acquire(const std::filesystem::path& socket, const Launch& self,
                                              bool& told_running, std::chrono::milliseconds limit = kLimit);
    SingleInstance(SingleInstance&&) noexcept = default;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance();

    // The listening socket; -1 when something that cannot be removed stands at its path, or the
    // path is too long for a socket (the instance still holds its place, it only receives no
    // launches).
    int fd() const { return fd_.get(); }
    // Takes a pending connection without reading it (for the window's thread); none when none.
    vk::unique_fd accept_connection() const;
    // Reads one launch from a taken connection and closes it, within one limit for the whole
    // message; nothing when it was not a proper message. Blocks: call it off the window's thread.
    static std::optional<Launch> read_launch(vk::unique_fd connection,
                                             std::chrono::milliseconds limit = std::chrono::seconds(2));
    // Both, on the calling thread.
    std::optional<Launch> accept_one() const;

private:
    SingleInstance(vk::unique_fd fd, vk::unique_fd lock, std::filesystem::path path)
        : fd_(std::move(fd)), lock_(std::move(lock)), path_(std::move(path)) {}
    vk::unique_fd fd_;
    vk::unique_fd lock_;
    std::filesystem::path path_;
};

}  // namespace desktop
