// The IPC dispatch: the command table of the application and the dispatcher that runs a
// call the desktop layer hands over (desktop/ipc_frame.h) by its name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app_handle.h"
#include "desktop/ipc_frame.h"

namespace vk::ipc {

// A synchronous command runs on the thread that received the call, which for the window is the
// UI main thread: it holds the window's frames while it runs. Anything that can take longer than
// a frame (runs a tool, reads the credential store, touches the network) is asynchronous and
// answers the same call from a runtime task.
enum class Kind { sync, async };

struct Command {
    const char* name;
    Kind kind;
    // Reads its arguments first (an ArgError ends the call before the body runs), then runs the body.
    Answer (*handler)(const Call&);
};

// Matches the name exactly against the table; false when it is not there.
// Synchronous commands run on the calling thread, asynchronous ones as runtime tasks.
class Dispatcher {
public:
    explicit Dispatcher(std::span<const Command> table);
    // The application's fixed table of every command.
    static const Dispatcher& app();

    bool dispatch(desktop::AppHandle& app, Invoke msg) const;
    const Command* find(std::string_view name) const;
    std::span<const Command> table() const { return table_; }

private:
    std::vector<Command> table_;
};

// The tables of each subsystem, joined by Dispatcher::app().
std::span<const Command> shell_commands();
std::span<const Command> bridge_commands();
std::span<const Command> network_commands();
std::span<const Command> install_commands();
std::span<const Command> gateway_commands();
std::span<const Command> channels_commands();
std::span<const Command> upgrade_commands();
std::span<const Command> account_commands();

}  // namespace vk::ipc
