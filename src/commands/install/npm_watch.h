// What a running npm is doing, read from npm's own request lines (it runs at its "http"
// log level) and from the tree it writes: the packages it has looked up, the tarballs that
// have actually arrived, and whether anything has moved at all for a while.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace commands::install {

namespace stdfs = std::filesystem;

// The limits every npm run of ours is given, so that a registry that goes away ends the
// run in about a minute instead of npm's own quarter of an hour.
struct NpmLimits {
    int fetch_retries = 2;
    std::chrono::milliseconds retry_min{2'000};
    std::chrono::milliseconds retry_max{10'000};
    std::chrono::milliseconds fetch_timeout{30'000};
    // A run in which nothing has moved this long is ended.
    std::chrono::milliseconds idle{60'000};
    // The shipped values, lowered by VK_NPM_FETCH_RETRIES, VK_NPM_FETCH_TIMEOUT_MS and
    // VK_NPM_IDLE_MS where set (a test world that must not wait a minute per case).
    static NpmLimits current();
    // npm's own options for these limits.
    std::vector<std::string> npm_args() const;
};

// The cause of a run ended for silence: `text` for the answer (the master table's words), `line`
// the values of the install.npm_stopped line, which name the cause by its key ("error_key") so the
// page reads it in its own language.
struct NpmIdleCause {
    std::string text;
    json line;
};
NpmIdleCause npm_idle_cause(std::chrono::milliseconds idle);

// One kind of npm standard-error line.
enum class NpmLine { Error, Request, Retry, Other };
struct NpmRequestLine {
    std::string url;
    bool tarball = false;
};
// "npm http fetch GET 200 <url> 12ms (cache miss)" is a request that was answered;
// "npm http fetch GET <url> attempt 1 failed with …" a retry; "npm error …" an error line.
NpmLine classify_npm_line(std::string_view line, NpmRequestLine* request = nullptr);

class NpmActivity {
public:
    NpmActivity(stdfs::path node_modules, std::chrono::milliseconds idle);

    // Called from the child's reader with each standard-error line; true for an error or
    // other line worth keeping for the report (not a request or retry line).
    bool on_line(std::string_view line);

    // Packages looked up and tarballs answered (npm names a request once its answer
    // begins), each address once.
    std::uint32_t packuments() const;
    std::uint32_t tarballs() const;
    // The package of the last tarball that arrived.
    std::optional<std::string> last_package() const;

    // True once no line (retries aside), no byte and no file of the tree has moved for the
    // idle limit. Looks at the tree at most once a second; callable from any thread.
    bool stalled();
    std::chrono::milliseconds idle_limit() const { return idle_; }
    // True once the tree has not changed for `quiet`: npm is past its downloads.
    bool tree_settled(std::chrono::milliseconds quiet);

private:
    using clock = std::chrono::steady_clock;
    void moved();
    void look_at_tree(std::unique_lock<std::mutex>& lk);

    stdfs::path node_modules_;
    std::chrono::milliseconds idle_;
    mutable std::mutex mu_;
    std::vector<std::string> looked_up_, arrived_;
    std::optional<std::string> last_;
    clock::time_point last_move_;
    clock::time_point last_look_;
    clock::time_point last_tree_change_;
    std::optional<std::uintmax_t> tree_sum_;
};

}  // namespace commands::install
