#include "desktop/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "lib/fsutil.h"

namespace desktop {

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
// How long a launch waits for an ending instance to let go of its socket: 50 x 100 ms.
constexpr int kEndingWaits = 50;
constexpr useconds_t kEndingWaitUs = 100 * 1000;

vk::result<sockaddr_un> address(const std::filesystem::path& p) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    auto s = p.string();
    if (s.size() >= sizeof(a.sun_path)) return vk::fail("instance socket path too long: " + s);
    std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
    return a;
}

bool send_all(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

vk::result<SingleInstance> SingleInstance::acquire(const std::filesystem::path& socket_path, const Launch& self,
                                                   bool& told_running) {
    told_running = false;
    auto addr = address(socket_path);
    if (!addr) return vk::fail(addr.error());
    if (auto r = vk::fs::create_dirs(socket_path.parent_path()); !r) return vk::fail(r.error());

    // An instance that is ending may still hold its socket for a moment: it takes the connection
    // into its backlog and then drops it unread. That launch was not delivered, so wait for the
    // socket to go and take the place, instead of ending as if the launch had been handed over.
    for (int attempt = 0;; ++attempt) {
        int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0) return vk::fail("socket: " + vk::fs::errno_text(errno));
        if (::connect(c, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
            ::close(c);
            break;
        }
        nlohmann::json msg = {{"args", self.args}, {"cwd", self.cwd}};
        bool sent = send_all(c, msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        ::shutdown(c, SHUT_WR);
        // The first instance closes its end once it has read everything: a clean end of stream.
        // A reset means it went away with the launch unread.
        ssize_t n = 0;
        char b;
        while (sent && ((n = ::recv(c, &b, 1, 0)) > 0 || (n < 0 && errno == EINTR))) {
        }
        ::close(c);
        if (sent && n == 0) {
            told_running = true;
            return vk::fail(std::string("another instance is running"));
        }
        if (attempt == kEndingWaits)
            return vk::fail(std::string("the running instance drops every launch without reading it"));
        ::usleep(kEndingWaitUs);
    }
    // Nobody answers: a socket file left by a process that died is stale.
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return vk::fail("socket: " + vk::fs::errno_text(errno));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 || ::listen(fd, 8) != 0) {
        auto e = vk::fs::errno_text(errno);
        ::close(fd);
        return vk::fail("instance socket " + socket_path.string() + ": " + e);
    }
    return SingleInstance(fd, socket_path);
}

SingleInstance::SingleInstance(SingleInstance&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
    o.fd_ = -1;
    o.path_.clear();
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

std::optional<Launch> SingleInstance::accept_one() const {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return std::nullopt;
    timeval tv{2, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string data;
    char buf[4096];
    while (data.size() < kMaxMessage) {
        ssize_t n = ::recv(c, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(c);
    auto j = nlohmann::json::parse(data, nullptr, false);
    if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return std::nullopt;
    Launch l;
    for (const auto& a : j["args"])
        if (a.is_string()) l.args.push_back(a.get<std::string>());
    if (j.contains("cwd") && j["cwd"].is_string()) l.cwd = j["cwd"].get<std::string>();
    return l;
}

}  // namespace desktop
