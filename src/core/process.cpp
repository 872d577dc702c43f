#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#ifdef __linux__
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include "core/fsutil.h"
#include "core/secrets.h"
#include "core/text.h"

extern char** environ;

namespace vk::proc {

namespace {

std::mutex g_path_mu;
std::optional<std::string> g_path_override;

bool make_pipe(unique_fd& r, unique_fd& w) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    r.reset(p[0]);
    w.reset(p[1]);
    return true;
}

std::vector<char*> cvec(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

struct LineSplitter {
    std::string buf;
    bool dropping = false;  // inside a line that was already handed on cut
    void feed(const char* p, std::size_t n, bool is_err, const Spec& spec) {
        if (!spec.on_line) return;
        // Only the new bytes can hold a newline: what is buffered has none.
        std::size_t scan = buf.size();
        buf.append(p, n);
        std::size_t start = 0;
        for (;;) {
            auto nl = buf.find('\n', scan);
            if (nl == std::string::npos) break;
            if (dropping)
                dropping = false;
            else
                hand_on(std::string_view(buf).substr(start, nl - start), is_err, spec);
            start = scan = nl + 1;
        }
        buf.erase(0, start);
        if (!dropping && buf.size() > spec.max_line) {
            hand_on(buf, is_err, spec);
            dropping = true;
        }
        if (dropping) buf.clear();
    }
    void finish(bool is_err, const Spec& spec) {
        if (spec.on_line && !dropping && !buf.empty()) hand_on(buf, is_err, spec);
        buf.clear();
        dropping = false;
    }
    static void hand_on(std::string_view line, bool is_err, const Spec& spec) {
        if (line.size() <= spec.max_line) return spec.on_line(std::string(line), is_err);
        // Masked before the rest is dropped: a key the cut fell inside would be left half readable.
        const std::string masked = vk::secrets::mask(line);
        if (masked.size() <= spec.max_line) return spec.on_line(masked, is_err);
        std::string cut(text::cut_utf8(masked, spec.max_line));
        cut += text::kCutMark;
        spec.on_line(cut, is_err);
    }
};

result<std::string> resolve_program(const Spec& spec, const std::vector<std::string>& env) {
    const std::string& prog = spec.argv.front();
    if (prog.find('/') != std::string::npos) return prog;
    auto path = env_get(env, "PATH").value_or("");
    auto found = which(prog, path);
    if (!found) return fail(prog + ": " + fs::errno_text(ENOENT));
    return *found;
}

// Starts the program with the standard streams `streams` arranges, in the Spec's folder,
// with nothing blocked and the signals we ignore or catch back at their defaults, and
// `group_flag` giving it its own process group or its own session.
result<pid_t> start_child(const Spec& spec, const std::function<void(posix_spawn_file_actions_t&)>& streams,
                          short group_flag) {
    std::vector<std::string> env = spec.env ? *spec.env : environment();
    auto prog = resolve_program(spec, env);
    if (!prog) return fail(prog.error());

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    streams(fa);
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &none);
    if (group_flag == POSIX_SPAWN_SETPGROUP) posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, static_cast<short>(group_flag | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

    std::vector<std::string> argv = spec.argv;
    auto cargv = cvec(argv);
    auto cenv = cvec(env);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, prog->c_str(), &fa, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(spec.argv[0] + ": " + fs::errno_text(rc));
    return pid;
}

#ifdef __linux__
// What the child of start_attached_child needs, prepared before it starts: it shares our
// memory until it execs, so it allocates nothing and only writes `error`.
struct AttachedChild {
    const char* prog;
    char* const* argv;
    char* const* envp;
    const char* cwd;
    int from[3];  // the fds that become 0, 1 and 2; -1 for standard input is /dev/null
    pid_t parent;
    int error;  // errno of the step that failed; stays 0 once the program runs
};

int attached_child_main(void* arg) {
    auto& c = *static_cast<AttachedChild*>(arg);
    auto die = [&](int e) {
        c.error = e;
        ::_exit(127);
    };
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
    if (::getppid() != c.parent) ::_exit(127);  // we ended before the request was in place
    // Every signal is blocked here (see below); a handler of ours must never run in this child,
    // which shares our memory, so each one goes back to its default before the mask opens.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0) continue;
        const bool ours = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
        if (ours || sig == SIGPIPE || sig == SIGTERM || sig == SIGINT) ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_fd = c.from[0] < 0 ? ::open("/dev/null", O_RDONLY) : -1;
    const int from[3] = {c.from[0] < 0 ? null_fd : c.from[0], c.from[1], c.from[2]};
    for (int target = 0; target < 3; ++target) {
        if (from[target] < 0) die(EBADF);
        if (from[target] == target) {
            ::fcntl(target, F_SETFD, 0);
        } else if (::dup2(from[target], target) < 0) {
            die(errno);
        }
    }
    if (c.cwd && ::chdir(c.cwd) != 0) die(errno);
    ::execve(c.prog, c.argv, c.envp);
    die(errno);
    return 127;
}

// A child we wait for ends with us, however we end (a crash or a kill included): the
// kernel sends it SIGKILL when the thread that started it goes, and that thread waits in
// run() for as long as the child lives. posix_spawn cannot ask for that, so these children
// are started by hand, the way posix_spawn itself does it: in our memory, on a stack of
// their own, with us suspended until they exec. A fork would copy the page tables of the
// whole application for every tool it runs (the status refresh runs two every ten seconds),
// which cost more processor time than the tools themselves.
result<pid_t> start_attached_child(const Spec& spec, int in_fd, int out_fd, int err_fd) {
    std::vector<std::string> env = spec.env ? *spec.env : environment();
    auto prog = resolve_program(spec, env);
    if (!prog) return fail(prog.error());
    std::vector<std::string> argv = spec.argv;
    auto cargv = cvec(argv);
    auto cenv = cvec(env);
    AttachedChild c{prog->c_str(),
                    cargv.data(),
                    cenv.data(),
                    spec.cwd.empty() ? nullptr : spec.cwd.c_str(),
                    {in_fd, out_fd, err_fd},
                    ::getpid(),
                    0};

    constexpr std::size_t kStack = 256 * 1024;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return fail(spec.argv[0] + ": " + fs::errno_text(errno));
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid =
        ::clone(attached_child_main, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &c);
    const int clone_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::munmap(stack, kStack);
    if (pid < 0) return fail(spec.argv[0] + ": " + fs::errno_text(clone_errno));
    if (c.error != 0) {
        int st;
        ::waitpid(pid, &st, 0);
        return fail(spec.argv[0] + ": " + fs::errno_text(c.error));
    }
    return pid;
}
#endif

// Feeding a child's standard input must see EPIPE when it stops reading, not end the
// application: ignored once for the whole process (children get the default back).
[[maybe_unused]] const bool g_sigpipe_ignored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

void set_path_override(std::string path) {
    std::lock_guard lk(g_path_mu);
    g_path_override = std::move(path);
}

void clear_path_override() {
    std::lock_guard lk(g_path_mu);
    g_path_override.reset();
}

std::optional<std::string> path_override() {
    std::lock_guard lk(g_path_mu);
    return g_path_override;
}

namespace {
std::string effective_path_locked() {
    if (g_path_override) return *g_path_override;
    const char* p = std::getenv("PATH");
    return p ? p : "";
}

bool has_element(const std::string& path_value, const std::string& dir) {
    std::size_t start = 0;
    while (start <= path_value.size()) {
        auto end = path_value.find(':', start);
        if (end == std::string::npos) end = path_value.size();
        if (path_value.compare(start, end - start, dir) == 0 && end - start == dir.size()) return true;
        start = end + 1;
    }
    return false;
}
}  // namespace

std::string effective_path() {
    std::lock_guard lk(g_path_mu);
    return effective_path_locked();
}

bool prepend_path_override(const std::string& dir) {
    std::lock_guard lk(g_path_mu);
    std::string current = effective_path_locked();
    if (has_element(current, dir)) return false;
    g_path_override = current.empty() ? dir : dir + ":" + current;
    return true;
}

std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    if (auto o = path_override()) env_set(env, "PATH", *o);
    return env;
}

std::optional<std::string> env_get(const std::vector<std::string>& env, const std::string& key) {
    const std::string prefix = key + "=";
    for (const auto& e : env)
        if (e.compare(0, prefix.size(), prefix) == 0) return e.substr(prefix.size());
    return std::nullopt;
}

void env_set(std::vector<std::string>& env, const std::string& key, const std::string& value) {
    const std::string prefix = key + "=";
    for (auto& e : env)
        if (e.compare(0, prefix.size(), prefix) == 0) {
            e = prefix + value;
            return;
        }
    env.push_back(prefix + value);
}

std::optional<std::string> which(const std::string& name, const std::string& path_value) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::size_t start = 0;
    while (start <= path_value.size()) {
        auto end = path_value.find(':', start);
        if (end == std::string::npos) end = path_value.size();
        std::string dir = path_value.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir.front() != '/') continue;
        std::string cand = dir + "/" + name;
        struct stat st {};
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
    }
    return std::nullopt;
}

result<Output> run(const Spec& spec) {
    if (spec.argv.empty()) return fail("no program given");
    using clock = std::chrono::steady_clock;
    // The limit covers everything from here, feeding standard input included.
    const auto started = clock::now();

    unique_fd out_r, out_w, err_r, err_w, in_r, in_w;
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(spec.argv[0] + ": " + fs::errno_text(errno));
    if (spec.stdin_data) {
        // Our end never blocks: the input is fed from the poll loop, so a child that does not
        // read it (or fills its output first) cannot stall us past the time limit.
        if (!make_pipe(in_r, in_w) || ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK) != 0)
            return fail(spec.argv[0] + ": " + fs::errno_text(errno));
    }

#ifdef __linux__
    auto started_child = start_attached_child(spec, spec.stdin_data ? in_r.get() : -1, out_w.get(), err_w.get());
#else
    auto started_child = start_child(
        spec,
        [&](posix_spawn_file_actions_t& fa) {
            if (spec.stdin_data)
                posix_spawn_file_actions_adddup2(&fa, in_r.get(), 0);
            else
                posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
            posix_spawn_file_actions_adddup2(&fa, err_w.get(), 2);
        },
        POSIX_SPAWN_SETPGROUP);
#endif
    if (!started_child) return fail(started_child.error());
    const pid_t pid = *started_child;

    out_w.reset();
    err_w.reset();
    in_r.reset();

    Output o;
    o.pid = pid;
    text::EndsKeeper kept_out(spec.max_capture), kept_err(spec.max_capture);
    if (spec.on_spawn) spec.on_spawn(static_cast<int>(pid));
    std::string_view to_feed = spec.stdin_data ? std::string_view(*spec.stdin_data) : std::string_view();
    if (to_feed.empty()) in_w.reset();

    std::optional<clock::time_point> exited_at;
    int wstatus = 0;
    bool reaped = false;
    bool killed = false;
    LineSplitter split_out, split_err;
    char buf[65536];

    auto kill_group = [&] {
        ::kill(-pid, SIGKILL);
        killed = true;
    };

    while (out_r.get() >= 0 || err_r.get() >= 0 || !reaped) {
        if (!reaped) {
            pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
            if (w == pid) {
                reaped = true;
                exited_at = clock::now();
            }
        }
        if (!killed && !reaped) {
            if (spec.timeout && clock::now() - started >= *spec.timeout) {
                o.timed_out = true;
                kill_group();
            } else if (spec.cancel && spec.cancel()) {
                o.cancelled = true;
                kill_group();
            }
        }
        if (killed && !reaped) {
            ::waitpid(pid, &wstatus, 0);
            reaped = true;
            exited_at = clock::now();
        }
        if (reaped) in_w.reset();  // nobody left to read it
        if (reaped && exited_at && clock::now() - *exited_at >= spec.pipe_grace) break;

        pollfd fds[3];
        int nf = 0;
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out_r) {
            idx_out = nf;
            fds[nf++] = {out_r.get(), POLLIN, 0};
        }
        if (err_r) {
            idx_err = nf;
            fds[nf++] = {err_r.get(), POLLIN, 0};
        }
        if (in_w) {
            idx_in = nf;
            fds[nf++] = {in_w.get(), POLLOUT, 0};
        }
        if (nf == 0) {
            // Pipes closed but child alive: wait for it in small steps so time limits still apply.
            if (!reaped) ::usleep(10000);
            continue;
        }
        int pr = ::poll(fds, static_cast<nfds_t>(nf), 20);
        if (pr < 0 && errno != EINTR) break;
        if (pr <= 0) continue;
        if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in_w.get(), to_feed.data(), to_feed.size());
            if (n > 0) to_feed.remove_prefix(static_cast<std::size_t>(n));
            // EPIPE (the child closed its end) and other failures just end the input.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || to_feed.empty()) in_w.reset();
        }
        auto drain = [&](int idx, unique_fd& fd, text::EndsKeeper& sink, LineSplitter& sp, bool is_err) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n > 0) {
                if (spec.capture) sink.append(std::string_view(buf, static_cast<std::size_t>(n)));
                sp.feed(buf, static_cast<std::size_t>(n), is_err, spec);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.reset();
            }
        };
        drain(idx_out, out_r, kept_out, split_out, false);
        drain(idx_err, err_r, kept_err, split_err, true);
    }
    split_out.finish(false, spec);
    split_err.finish(true, spec);
    o.out = kept_out.str();
    o.err = kept_err.str();

    if (WIFEXITED(wstatus))
        o.code = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        o.signal = WTERMSIG(wstatus);
    return o;
}

result<int> spawn_detached(const Spec& spec, const std::string& log_file) {
    if (spec.argv.empty()) return fail("no program given");
    auto started = start_child(
        spec,
        [&](posix_spawn_file_actions_t& fa) {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            if (log_file.empty())
                posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            else
                posix_spawn_file_actions_addopen(&fa, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        },
        POSIX_SPAWN_SETSID);
    if (!started) return fail(started.error());
    const pid_t pid = *started;
    // Reap it in the background so it never lingers as a zombie of ours.
    std::thread([pid] {
        int st;
        ::waitpid(pid, &st, 0);
    }).detach();
    return static_cast<int>(pid);
}

}  // namespace vk::proc
