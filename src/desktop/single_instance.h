// One running instance per user: the first binds a Unix socket in the data folder,
// a later launch connects, hands over its arguments and working folder, and ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace desktop {

struct Launch {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    // Becomes the first instance (listening), or tells the running one and reports so.
    // told_running: true when another instance took the launch.
    static vk::result<SingleInstance> acquire(const std::filesystem::path& socket, const Launch& self,
                                              bool& told_running);
    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance();

    int fd() const { return fd_; }
    // Reads one launch from a pending connection; nothing when it was not a proper message.
    std::optional<Launch> accept_one() const;

private:
    SingleInstance(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace desktop
