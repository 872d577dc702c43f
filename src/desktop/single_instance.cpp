#include "desktop/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fsutil.h"
#include "core/json.h"
#include "core/json_strict.h"

namespace desktop {

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
// How often a launch looks again whether an ending instance has let go of its place.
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

// The place of the one instance is a lock on the folder that holds the socket, held while it
// runs: any path in it may hold something nobody can remove (a folder at the socket's path, or
// at a lock file's), and the place must still be one. The lock is no file a child process
// inherits, so a tool started by the instance never keeps it.
vk::unique_fd take_place(const std::filesystem::path& folder, bool& held_elsewhere) {
    held_elsewhere = false;
    vk::unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fd;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        held_elsewhere = errno == EWOULDBLOCK;
        return {};
    }
    return fd;
}

enum class Handed { yes, dropped, silent };

// Hands the launch to whatever listens at `addr`. `dropped` when nothing listens or it went away
// with the launch unread; `silent` when it took the connection and said nothing within `limit`.
Handed hand_over(const sockaddr_un& addr, const Launch& self, std::chrono::milliseconds limit) {
    vk::unique_fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return Handed::dropped;
    const int c = sock.get();
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return Handed::dropped;
    sorted_json msg = {{"args", self.args}, {"cwd", self.cwd}};
    bool sent = send_all(c, msg.dump(-1, ' ', false, sorted_json::error_handler_t::replace));
    const bool send_timed_out = !sent && (errno == EAGAIN || errno == EWOULDBLOCK);
    ::shutdown(c, SHUT_WR);
    // The first instance closes its end once it has read everything: a clean end of stream.
    // A reset means it went away with the launch unread. One limit for the whole wait: a holder
    // that keeps sending a byte now and then gets no more.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ssize_t n = -1;
    bool recv_timed_out = false;
    while (sent) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{c, POLLIN, 0};
        const int r = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) recv_timed_out = true;
        if (r <= 0) break;
        char buf[256];
        n = ::recv(c, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    sock.reset();
    if (send_timed_out || recv_timed_out) return Handed::silent;
    return sent && n == 0 ? Handed::yes : Handed::dropped;
}

}  // namespace

vk::result<SingleInstance> SingleInstance::acquire(const std::filesystem::path& socket_path, const Launch& self,
                                                   bool& told_running, std::chrono::milliseconds limit) {
    told_running = false;
    // A data folder too deep for a socket's address still has one instance: the lock holds the
    // place, only no launch can be handed over.
    const auto addr = address(socket_path);
    const std::filesystem::path folder = socket_path.parent_path().empty() ? "." : socket_path.parent_path();
    if (auto r = vk::fs::create_dirs(folder); !r)
        return vk::fail("cannot create the data folder " + folder.string() + ": " + r.error());

    // An instance that is ending may still hold its socket for a moment: it takes the connection
    // into its backlog and then drops it unread. That launch was not delivered, so wait for the
    // place to come free and take it, instead of ending as if the launch had been handed over.
    vk::unique_fd lock;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool held = false;
        lock = take_place(folder, held);
        if (lock) break;
        if (!held) return vk::fail("cannot lock the data folder " + folder.string() + ": " + vk::fs::errno_text(errno));
        switch (addr ? hand_over(*addr, self, limit) : Handed::dropped) {
            case Handed::yes:
                told_running = true;
                return vk::fail(std::string(kHandedOver));
            case Handed::silent:
                told_running = true;
                return vk::fail("the running instance did not take the launch within " + std::to_string(limit.count()) +
                                " ms");
            case Handed::dropped:
                break;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            told_running = true;
            return vk::fail("the running instance holds its place but takes no launch (" + socket_path.string() + ")");
        }
        ::usleep(kEndingWaitUs);
    }
    // The place is ours: whatever stands at the socket path was left by an instance that ended.
    vk::unique_fd fd;
    if (addr) {
        ::unlink(socket_path.c_str());
        fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    if (fd &&
        (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 || ::listen(fd.get(), 8) != 0))
        fd.reset();
    // Without a socket (a folder stands at its path, or it is too long) this is still the one instance; a later
    // launch finds the place held and says so instead of starting a second one.
    std::filesystem::path bound = fd ? socket_path : std::filesystem::path();
    return SingleInstance(std::move(fd), std::move(lock), std::move(bound));
}

SingleInstance::~SingleInstance() {
    if (fd_) {
        fd_.reset();
        ::unlink(path_.c_str());
    }
    // Last: a launch that finds the place free finds no socket of ours left either.
    lock_.reset();
}

vk::unique_fd SingleInstance::accept_connection() const {
    if (!fd_) return {};
    return vk::unique_fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

std::optional<Launch> SingleInstance::read_launch(vk::unique_fd connection, std::chrono::milliseconds limit) {
    if (!connection) return std::nullopt;
    const int c = connection.get();
    // One limit for the whole message: a client that trickles a byte at a time gets no more.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string data;
    char buf[4096];
    while (data.size() < kMaxMessage) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{c, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::recv(c, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    connection.reset();
    auto j = vk::parse_lenient<sorted_json>(data);
    if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return std::nullopt;
    Launch l;
    for (const auto& a : j["args"])
        if (a.is_string()) l.args.push_back(a.get<std::string>());
    if (j.contains("cwd") && j["cwd"].is_string()) l.cwd = j["cwd"].get<std::string>();
    return l;
}

std::optional<Launch> SingleInstance::accept_one() const { return read_launch(accept_connection()); }

}  // namespace desktop
