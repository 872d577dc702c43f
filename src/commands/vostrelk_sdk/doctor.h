// The tool's own diagnosis, run without interaction under a time limit. The record
// holds the raw bytes whatever the exit code; judging it is the caller's business.
// Blocks the calling thread (keep it off the main thread). Thread-safe.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/result.h"

namespace commands::vostrelk_sdk::doctor {

struct Variant {
    std::vector<std::string> args;
    std::chrono::seconds limit;
    std::string label;  // "[doctor]" or "[doctor] --fix"
    std::string words;  // "vostrelk doctor" or "vostrelk doctor --fix"
    std::string timeout_text;
};
const Variant& check_variant();
const Variant& fix_variant();

// "vostrelk doctor --non-interactive", 30 seconds.
vk::result<vk::proc::Output> run_non_interactive();
// "vostrelk doctor --fix --non-interactive", 120 seconds.
vk::result<vk::proc::Output> run_fix_non_interactive();
// One run of a variant (tests shorten the limit this way).
vk::result<vk::proc::Output> run_variant(const Variant& v);

}  // namespace commands::vostrelk_sdk::doctor
