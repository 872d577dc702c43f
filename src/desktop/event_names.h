// The name of every event the back end sends to the pages. The front end names the same events in
// ui/src/bridge/events.ts; `ipc-runner --describe` prints this list and the front end's contract
// test compares the two, so a name changed on one side only fails a test instead of going quiet.
#pragma once

#include <array>
#include <string_view>

namespace desktop::events {

// The back end's log records, echoed to the web view's console.
inline constexpr const char* kLogRecord = "log://log";
// A deploy or upgrade step's log line, progress and failure.
inline constexpr const char* kDeployLog = "deploy:log";
inline constexpr const char* kDeployProgress = "deploy:progress";
inline constexpr const char* kDeployError = "deploy:error";
inline constexpr const char* kNpmProgress = "deploy:npm-progress";
inline constexpr const char* kSnapshotProgress = "deploy:snapshot-progress";
// The tool upgrade moved from one way of installing to another.
inline constexpr const char* kMigration = "cn:migration-event";
// The application's own update: the installer download, and the last word before the exit.
inline constexpr const char* kUpdateProgress = "update-progress";
inline constexpr const char* kUpdateBeforeExit = "update-before-exit";
// The tray's "check for updates" item.
inline constexpr const char* kTrayCheckUpdate = "tray-check-update";
// The sign-in window reached its callback.
inline constexpr const char* kLoginSuccess = "login-success";
// One chat request's stream: each name is followed by the request's id.
inline constexpr const char* kTokenChatChunkPrefix = "token-chat-chunk-";
inline constexpr const char* kTokenChatErrorPrefix = "token-chat-error-";
inline constexpr const char* kTokenChatDonePrefix = "token-chat-done-";

struct Name {
    std::string_view name;
    // True when the event's name is this text followed by an id.
    bool prefix = false;
};

inline constexpr std::array kAll = {
    Name{kLogRecord},
    Name{kDeployLog},
    Name{kDeployProgress},
    Name{kDeployError},
    Name{kNpmProgress},
    Name{kSnapshotProgress},
    Name{kMigration},
    Name{kUpdateProgress},
    Name{kUpdateBeforeExit},
    Name{kTrayCheckUpdate},
    Name{kLoginSuccess},
    Name{kTokenChatChunkPrefix, true},
    Name{kTokenChatErrorPrefix, true},
    Name{kTokenChatDonePrefix, true},
};

}  // namespace desktop::events
