// Child processes over POSIX: each child in its own process group, both pipes
// drained together, time limits and cancel that kill the whole group, and a short
// grace after exit because a detached grandchild may hold the pipes open for ever.
// The environment is always explicit; the process's own environment is never changed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace vk::proc {

using namespace std::chrono_literals;

struct Spec {
    // argv[0] without a '/' is looked up in the PATH of the child's environment.
    std::vector<std::string> argv;
    // Full "KEY=VALUE" list; nothing means the application environment (see environment()).
    std::optional<std::vector<std::string>> env;
    std::string cwd;
    std::optional<std::chrono::milliseconds> timeout;
    std::chrono::milliseconds pipe_grace = 300ms;
    // Each complete line as it arrives (without its "\n"), then any unterminated rest at the end.
    std::function<void(const std::string& line, bool is_stderr)> on_line;
    // Polled while the child runs (every few milliseconds); true kills its group.
    std::function<bool()> cancel;
    // Called once with the child's pid right after it started.
    std::function<void(int pid)> on_spawn;
    // Standard input; nothing connects /dev/null.
    std::optional<std::string> stdin_data;
    // Keep the output in Output::out/err.
    bool capture = true;
    // A line longer than this reaches on_line cut, ending in vk::text::kCutMark, and the rest of it up to
    // its newline is dropped: a tool printing without newlines must not grow us without end.
    std::size_t max_line = 64 * 1024;
    // Output::out and err each keep at most about this much: the start and the end, kCutMark between.
    std::size_t max_capture = 16 * 1024 * 1024;
};

struct Output {
    std::string out;
    std::string err;
    std::optional<int> code;    // absent when a signal ended the child
    std::optional<int> signal;  // the signal that ended it
    bool timed_out = false;
    bool cancelled = false;
    int pid = 0;
    bool success() const { return code && *code == 0; }
};

// Runs the child to its end. Fails only when it cannot be started: the text names the program and the reason.
result<Output> run(const Spec& spec);

// Starts a child detached from us (its own session, standard streams on /dev/null or the given log file)
// and returns its pid without waiting.
result<int> spawn_detached(const Spec& spec, const std::string& log_file = "");

// The application environment: the process's own, with the PATH override applied.
std::vector<std::string> environment();
// The value of one variable in an environment list.
std::optional<std::string> env_get(const std::vector<std::string>& env, const std::string& key);
void env_set(std::vector<std::string>& env, const std::string& key, const std::string& value);

// The application-level PATH that every spawn uses in place of the process's own.
void set_path_override(std::string path);
// Back to the process's own PATH (tests).
void clear_path_override();
std::optional<std::string> path_override();
// The PATH the application currently runs with (the override, else the process's own).
std::string effective_path();
// Puts `dir` first in the application PATH unless it already is one of its elements;
// check and change are one step, so concurrent callers never lose each other's folder.
// True when it was added.
bool prepend_path_override(const std::string& dir);

// The executable that a bare name resolves to in a PATH value; empty and relative
// elements are skipped, so nothing is ever taken from the working folder.
std::optional<std::string> which(const std::string& name, const std::string& path_value);

}  // namespace vk::proc
