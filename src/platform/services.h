// Seams to the process and service tools of the target system (user id, service
// manager, socket and process listings, the user's crontab) and to the process table
// and machine figures. The tool names and the launch-agent folder are settings of
// this one place: a platform or a test may change them before threads start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform {

struct ServiceTools {
    std::string id = "id";
    std::string launchctl = "launchctl";
    std::string lsof;  // the absolute path on the target, the PATH name elsewhere
    std::string ps = "ps";
    std::string crontab = "crontab";
};
// Thread-safe to read; set only before threads start.
ServiceTools& service_tools();

// The user's launch-agent folder: {home}/Library/LaunchAgents.
std::filesystem::path launch_agents_dir(const std::filesystem::path& home);

// One entry of the process table.
struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;                // raw bytes of the process name
    std::optional<std::string> exe;  // the executable's path when the system tells it
    std::string cmdline;             // the arguments joined by blanks (empty when unknown)
    std::vector<std::string> args;   // the same arguments one by one
    // When the process started, in the system's own units: two processes that had one pid
    // in turn never share it. Nothing when the system does not tell.
    std::optional<std::uint64_t> started;
};

// A fresh snapshot of the live processes (dead ones left out).
//
// When the environment variable VK_PROCESS_SCOPE is set, only processes whose own
// environment carries the same VK_PROCESS_SCOPE value are listed: a test gives every
// process it starts one value, so that what it runs can never see, let alone kill,
// a process it did not create.
std::vector<ProcessInfo> list_processes();
// The same for one pid: nothing when it is not alive (or outside the scope).
std::optional<ProcessInfo> find_process(std::uint32_t pid);
// Whether the process still holds a TCP socket listening on `port`, read from the system's own
// tables without running a tool; nothing when this system cannot tell that way.
std::optional<bool> listens_on(std::uint32_t pid, std::uint16_t port);
// Sends SIGKILL. Error: the system's text.
vk::status kill_process(std::uint32_t pid);

// Processor time counters, one entry per logical processor.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};
std::vector<CpuTimes> sample_cpus();
// The mean load in percent of every processor between two samples (0 with none), clamped to 0..100.
double cpu_usage_between(const std::vector<CpuTimes>& a, const std::vector<CpuTimes>& b);

struct MemoryFigures {
    std::uint64_t used_bytes = 0;
    std::uint64_t total_bytes = 0;
};
// A fresh reading of the memory statistics; zeros when they cannot be read.
MemoryFigures memory_figures();

}  // namespace platform
