// A private HOME per test, and the ipc-runner driven from a test.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace testing_support {

namespace stdfs = std::filesystem;

// A temporary folder with home/, the XDG folders (data/, config/, cache/, state/, run/), tmp/ and a
// fake-tools folder first on PATH.
// Removed when the object goes.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const stdfs::path& root() const { return root_; }
    const stdfs::path& home() const { return home_; }
    // Where the fake system tools read their answers and write their calls.
    const stdfs::path& tools_dir() const { return tools_dir_; }

    // The environment of a child run in this home ("KEY=VALUE").
    std::vector<std::string> env() const;
    // Extra or replaced variables for env().
    std::map<std::string, std::string> vars;
    // Folders put before the fakes on PATH.
    std::vector<std::string> path_prefix;
    // A copy of ipc-runner that run_ipc starts instead of the built one (for a command that
    // looks at where its own executable lies); empty for the built one.
    std::string runner;
    // The user run_ipc runs the runner as (through setpriv), for cases that need file
    // permissions to hold while the tests run as root; see hand_over.
    std::optional<unsigned> run_as;

    // Gives everything below root() to `uid` and makes run_ipc run as that user. Entries made
    // afterwards keep their owner: a root-owned folder made then is one that user cannot empty.
    void hand_over(unsigned uid);
    // Further arguments of ipc-runner ("--log-dir", DIR writes the log file there instead of to
    // standard error).
    std::vector<std::string> runner_args;

    // Sets HOME and the others in this process (unit tests only; restores on destruction, after
    // the background tasks the test started have ended, so none of them runs on in the real HOME).
    void apply_to_process();

    void write(const stdfs::path& rel, const std::string& content) const;
    std::string read(const stdfs::path& rel) const;
    // A fake system tool's answer: what it prints and its exit code.
    void fake_tool(const std::string& name, const std::string& stdout_text, int code = 0) const;
    // The argument lines the fake tools recorded.
    std::vector<std::string> tool_calls() const;

private:
    stdfs::path root_, home_, tools_dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Waits until no task of the process-wide runtime runs or waits; a test that leaves one behind
// fails, as its task would run on into the next test.
void wait_for_background_tasks(std::chrono::seconds limit = std::chrono::seconds(120));

// A test case's name made of any text: letters and digits kept, everything else an underscore
// (a parameterised case's name must be an identifier); `empty` for an empty text.
std::string case_name(const std::string& text, const std::string& empty = "empty");

struct IpcRun {
    std::vector<json> lines;  // every JSON line the runner printed
    std::string stderr_text;  // the application log
    int exit_code = -1;

    // The answer line of the n-th call of this command (0-based).
    json answer(const std::string& cmd, std::size_t n = 0) const;
    std::vector<json> events(const std::string& name) const;
    // The "line" of every "deploy:log" event, in order.
    std::vector<std::string> log_lines() const;
};

// Runs ipc-runner in the home with these input lines.
IpcRun run_ipc(const TempHome& home, const std::vector<json>& input, int timeout_s = 120);
json call(const std::string& cmd, json args = json::object());
// The runner step that waits until every running call has answered.
inline json wait() { return json{{"wait", true}}; }
// Each call followed by a wait: asynchronous answers come in the order the calls finish,
// so one at a time makes the n-th answer of a command its n-th call's.
std::vector<json> in_turn(const std::vector<json>& calls);

}  // namespace testing_support
