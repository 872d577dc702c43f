/*
 * Turns each plugin operation into one blocking run of the tool with its own time limit. Listing
 * uses the plain runner and needs no app handle, while the operations that change something go
 * through the logging runner, which takes one.
 */
#include "commands/vostrelk_sdk/plugins.h"

#include "commands/vostrelk_sdk/runner.h"

namespace commands::vostrelk_sdk::plugins {

vk::result<std::string> list_json() {
    return runner::run_cmd({"plugins", "list", "--json"}, {.timeout = kListTimeout});
}

// Has the longest limit, as the package must first be fetched.
vk::result<std::string> install(desktop::AppHandle& app, const std::string& package) {
    return runner::run_cmd_with_logs(app, {"plugins", "install", package}, {.timeout = kInstallTimeout});
}

vk::result<std::string> uninstall(desktop::AppHandle& app, const std::string& id) {
    return runner::run_cmd_with_logs(app, {"plugins", "uninstall", id}, {.timeout = kChangeTimeout});
}

vk::result<std::string> enable(desktop::AppHandle& app, const std::string& id) {
    return runner::run_cmd_with_logs(app, {"plugins", "enable", id}, {.timeout = kChangeTimeout});
}

vk::result<std::string> disable(desktop::AppHandle& app, const std::string& id) {
    return runner::run_cmd_with_logs(app, {"plugins", "disable", id}, {.timeout = kChangeTimeout});
}

}  // namespace commands::vostrelk_sdk::plugins
