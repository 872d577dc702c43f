/*
 * Routes a front-end call to its handler by command name. dispatch looks the name up, checks the
 * grant for the calling window, and then runs the handler through run_guarded, either in place or
 * on a runtime worker. A known command is answered from here whatever happens; only an unknown
 * name returns false and leaves the answer to the caller.
 */
#include "lib/ipc.h"

#include <algorithm>

#include "core/logging.h"
#include "core/runtime.h"
#include "desktop/grants.h"

namespace vk::ipc {

// Keeps a sorted copy, which the binary search in find depends on. The string_view comparison
// orders by text, where bare char pointers would compare addresses.
Dispatcher::Dispatcher(std::span<const Command> table) : table_(table.begin(), table.end()) {
    std::sort(table_.begin(), table_.end(),
              [](const Command& a, const Command& b) { return std::string_view(a.name) < std::string_view(b.name); });
}

const Dispatcher& Dispatcher::app() {
    static const Dispatcher d = [] {
        std::vector<Command> all;
        for (auto part : {shell_commands(), bridge_commands(), network_commands(), install_commands(),
                          gateway_commands(), channels_commands(), upgrade_commands(), account_commands()})
            all.insert(all.end(), part.begin(), part.end());
        return Dispatcher(all);
    }();
    return d;
}

const Command* Dispatcher::find(std::string_view name) const {
    auto it = std::lower_bound(table_.begin(), table_.end(), name,
                               [](const Command& c, std::string_view n) { return std::string_view(c.name) < n; });
    // lower_bound stops at the first name not less than the wanted one, which may be a different
    // name. The returned pointer is valid as long as the dispatcher lives.
    if (it == table_.end() || std::string_view(it->name) != name) return nullptr;
    return &*it;
}

namespace {
// An ArgError reaches the front end with its text unchanged, other exceptions with an "internal
// error" prefix.
Answer run_guarded(const Command& c, const Call& call) {
    try {
        return c.handler(call);
    } catch (const ArgError& e) {
        return err(json(e.what()));
    } catch (const std::exception& e) {
        // The one catch-all: nothing escapes across the IPC boundary.
        return err(json(std::string("internal error: ") + e.what()));
    } catch (...) {
        return err(json("internal error"));
    }
}
}  // namespace

bool Dispatcher::dispatch(desktop::AppHandle& app, Invoke msg) const {
    const Command* c = find(msg.cmd);
    if (!c) return false;
    // Only the bridge's pages reach here, so the page is always one of ours.
    if (auto allowed = desktop::GrantTable::app().check(c->name, msg.window, true); !allowed) {
        vk::log::get("vostrelk_app_lib::ipc")->warn("[ipc] refused: {}", allowed.error());
        msg.resolve(err(json(allowed.error())));
        // True means answered, not permitted: the refusal has already gone to the caller.
        return true;
    }
    if (c->kind == Kind::sync) {
        Call call(app, std::move(msg.cmd), std::move(msg.args), std::move(msg.window));
        msg.resolve(shown(run_guarded(*c, call)));
        return true;
    }
    // Shared because two paths may need the resolver: the task, or the branch below when no task
    // was scheduled. The task keeps app by reference, so the handle must outlive it.
    auto shared = std::make_shared<Invoke>(std::move(msg));
    const bool scheduled = Runtime::instance().spawn([c, shared, &app] {
        Call call(app, shared->cmd, std::move(shared->args), shared->window);
        shared->resolve(shown(run_guarded(*c, call)));
    });
    if (!scheduled) {
        vk::log::get("vostrelk_app_lib::ipc")->warn("[ipc] {} not scheduled: every worker is busy", c->name);
        shared->resolve(err(json(not_scheduled_text(c->name))));
    }
    return true;
}

}  // namespace vk::ipc
