/*
 * Gives each test a private folder tree and an environment pointing into it, and drives the
 * ipc-runner there. Tests set up files, variables and fake tools first; run_ipc then turns them
 * into a child process, feeds it JSON lines and parses what it prints into an IpcRun. Code running
 * inside the test process can get the same environment through apply_to_process, which the
 * destructor undoes before it removes the tree.
 */
#include "test_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/process.h"
#include "core/runtime.h"
#include "recording_app.h"

namespace testing_support {

TempHome::TempHome() {
    std::random_device rd;
    root_ = stdfs::temp_directory_path() / ("vk-test-" + std::to_string(rd()) + std::to_string(rd()));
    home_ = root_ / "home";
    tools_dir_ = root_ / "fake-tools";
    stdfs::create_directories(home_);
    for (const char* d : {"data", "config", "cache", "state", "tmp"}) stdfs::create_directories(root_ / d);
    // The runtime folder is private to its user, as the session's own is.
    stdfs::create_directories(root_ / "run");
    stdfs::permissions(root_ / "run", stdfs::perms::owner_all, stdfs::perm_options::replace);
    stdfs::create_directories(tools_dir_);
}

TempHome::~TempHome() {
    // Something is saved only after apply_to_process. Tasks still running in this process may be
    // using that environment and these folders, so they are waited for before either goes away.
    if (!saved_.empty()) wait_for_background_tasks();
    for (auto& [k, v] : saved_) {
        if (v)
            ::setenv(k.c_str(), v->c_str(), 1);
        else
            ::unsetenv(k.c_str());
    }
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    stdfs::remove_all(root_, ec);
}

std::vector<std::string> TempHome::env() const {
    std::map<std::string, std::string> m;
    // The sanitizers' settings reach the runner, so a sanitized run checks it as the suite asks.
    const char* keep[] = {"LANG", "LC_ALL", "USER", "LOGNAME", "TERM", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
    // Variables unset in the test's own environment are left out rather than passed on as empty.
    for (auto k : keep)
        if (const char* v = std::getenv(k)) m[k] = v;
    m["HOME"] = home_.string();
    m["TMPDIR"] = (root_ / "tmp").string();
    // Every folder a library may write per user, so nothing reaches the developer's own.
    m["XDG_DATA_HOME"] = (root_ / "data").string();
    m["XDG_CONFIG_HOME"] = (root_ / "config").string();
    m["XDG_CACHE_HOME"] = (root_ / "cache").string();
    m["XDG_STATE_HOME"] = (root_ / "state").string();
    m["XDG_RUNTIME_DIR"] = (root_ / "run").string();
    m["FAKE_TOOLS_DIR"] = tools_dir_.string();
    // A sweep of the process table run in this home sees only the processes started from it: a
    // removal or a gateway stop under test never ends another test's processes, nor the developer's.
    m["VK_PROCESS_SCOPE"] = root_.string();
    std::string path;
    // Folders in path_prefix come first and the fakes come before the system's, so a fake program
    // hides the real one of the same name.
    for (const auto& p : path_prefix) path += p + ":";
    path += std::string(VK_FAKES_DIR) + "/bin:/usr/local/bin:/usr/bin:/bin";
    m["PATH"] = path;
    // Applied last, so a test's own variables override everything above, PATH and HOME included.
    for (const auto& [k, v] : vars) m[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k + "=" + v);
    return out;
}

void TempHome::apply_to_process() {
    for (const auto& kv : env()) {
        // The first equals sign ends the name, so a value may contain more of them.
        auto eq = kv.find('=');
        std::string k = kv.substr(0, eq);
        // Only the first value seen is kept. A second call would otherwise save the test's own
        // setting as the original and restore that.
        if (!saved_.count(k)) {
            const char* old = std::getenv(k.c_str());
            saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(k.c_str(), kv.c_str() + eq + 1, 1);
    }
}

void TempHome::hand_over(unsigned uid) {
    // lchown changes a link itself and not its target, so a link to the machine's Node.js does not
    // give that file away. The number serves as both user and group.
    auto give = [uid](const stdfs::path& p) { (void)::lchown(p.c_str(), uid, uid); };
    give(root_);
    for (const auto& e : stdfs::recursive_directory_iterator(root_)) give(e.path());
    // From here on run_ipc starts the runner as this user. Files the test creates later still
    // belong to the test's user, so hand over after the setup.
    run_as = uid;
}

void TempHome::write(const stdfs::path& rel, const std::string& content) const {
    auto p = rel.is_absolute() ? rel : home_ / rel;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string TempHome::read(const stdfs::path& rel) const {
    auto p = rel.is_absolute() ? rel : home_ / rel;
    // A file that is missing or cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempHome::fake_tool(const std::string& name, const std::string& stdout_text, int code) const {
    // A second call with the same name replaces both the output and the exit code.
    std::ofstream(tools_dir_ / (name + ".out"), std::ios::binary) << stdout_text;
    std::ofstream(tools_dir_ / (name + ".code")) << code;
}

std::vector<std::string> TempHome::tool_calls() const {
    std::vector<std::string> out;
    std::ifstream in(tools_dir_ / "calls");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void wait_for_background_tasks(std::chrono::seconds limit) {
    // The steady clock keeps the limit right when the system time changes. When it passes, the
    // test is marked failed but the caller continues.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (vk::Runtime::instance().busy() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (const int left = vk::Runtime::instance().busy())
        ADD_FAILURE() << left << " background task(s) still running when the test ended";
}

std::string case_name(const std::string& text, const std::string& empty) {
    if (text.empty()) return empty;
    std::string out = text;
    // Test names may hold just letters, digits and underscores: "a-b c" becomes "a_b_c". Different
    // texts can end up equal, as "a-b" and "a b" do, so parameters of one suite need texts that
    // stay distinct. The cast matters because isalnum is undefined for negative values.
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return out;
}

json IpcRun::answer(const std::string& cmd, std::size_t n) const {
    for (const auto& l : lines) {
        if ((l.contains("ok") || l.contains("err")) && l.value("cmd", "") == cmd) {
            // n counts earlier answers to the same command from 0. With answers a, b, a, asking
            // for a with n = 1 passes the first, skips b and returns the third line. Too few
            // answers give a JSON null.
            if (n == 0) return l;
            --n;
        }
    }
    return nullptr;
}

std::vector<json> IpcRun::events(const std::string& name) const {
    std::vector<json> out;
    for (const auto& l : lines)
        if (l.value("event", "") == name) out.push_back(l["payload"]);
    return out;
}

std::vector<std::string> IpcRun::log_lines() const {
    std::vector<std::string> out;
    for (const auto& e : events("deploy:log")) out.push_back(e.value("line", ""));
    return out;
}

IpcRun run_ipc(const TempHome& home, const std::vector<json>& input, int timeout_s) {
    std::string in;
    // dump() without an indent escapes line breaks inside strings, so each command stays on one
    // line.
    for (const auto& j : input) in += j.dump() + "\n";
    vk::proc::Spec s;
    s.argv = {home.runner.empty() ? std::string(VK_IPC_RUNNER) : home.runner};
    if (home.run_as) {
        const std::string id = std::to_string(*home.run_as);
        // Goes in front of the runner, while runner_args follow it: for user 1000 the line is
        // setpriv --reuid=1000 --regid=1000 --clear-groups -- runner args. Clearing the groups
        // keeps the supplementary groups of the test's user from giving the runner extra access.
        s.argv.insert(s.argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
    s.argv.insert(s.argv.end(), home.runner_args.begin(), home.runner_args.end());
    s.env = home.env();
    s.cwd = home.home().string();
    s.stdin_data = in;
    s.timeout = std::chrono::seconds(timeout_s);
    auto r = vk::proc::run(s);
    IpcRun out;
    if (!r) {
        ADD_FAILURE() << "ipc-runner did not start: " << r.error();
        return out;
    }
    // A run that ended without an exit code shows as -1.
    out.exit_code = r->code.value_or(-1);
    out.stderr_text = r->err;
    // In a sanitized build a memory fault, a leak or undefined behaviour in the runner fails the
    // test that drove it, whatever that test looks at.
    // So does a log line whose values leave its text unfilled.
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", kUnfilledLogLine})
        if (out.stderr_text.find(report) != std::string::npos)
            ADD_FAILURE() << "ipc-runner reported \"" << report << "\":\n" << out.stderr_text;
    std::istringstream ss(r->out);
    for (std::string line; std::getline(ss, line);) {
        try {
            out.lines.push_back(json::parse(line));
        } catch (...) {
            // A bad line fails the test, but reading goes on, so the answers after it can still be
            // checked.
            ADD_FAILURE() << "ipc-runner printed a line that is not JSON: " << line;
        }
    }
    return out;
}

json call(const std::string& cmd, json args) { return json{{"cmd", cmd}, {"args", std::move(args)}}; }

std::vector<json> in_turn(const std::vector<json>& calls) {
    std::vector<json> out;
    for (const auto& c : calls) {
        out.push_back(c);
        // The wait entry after each call keeps calls from overlapping: two calls become four
        // entries, call, wait, call, wait.
        out.push_back({{"wait", true}});
    }
    return out;
}

}  // namespace testing_support
