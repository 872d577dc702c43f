#include "lib/ipc.h"

#include <algorithm>
#include <cmath>

#include "desktop/grants.h"
#include "lib/logging.h"
#include "lib/runtime.h"
#include "lib/secrets.h"
#include "lib/text.h"

namespace vk::ipc {

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: {
            std::string s = v.dump();
            return "floating point `" + s + "`";
        }
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::optional<std::string> find_text_with_nul(const json& v) {
    auto has_nul = [](const std::string& t) { return t.find('\0') != std::string::npos; };
    if (v.is_string()) {
        if (has_nul(v.get_ref<const json::string_t&>())) return v.get<std::string>();
    } else if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (has_nul(it.key())) return it.key();
            if (auto f = find_text_with_nul(it.value())) return f;
        }
    } else if (v.is_array()) {
        for (const auto& e : v)
            if (auto f = find_text_with_nul(e)) return f;
    }
    return std::nullopt;
}

void refuse_nul(const std::string& prefix, const json& v) {
    if (auto f = find_text_with_nul(v))
        throw ArgError(prefix + "invalid value: " + describe(json(*f)) + ", expected a string without NUL characters");
}

// Known before the value is converted, so even an argument error about it comes back masked.
std::string Call::secret(const std::string& key, vk::secrets::Keep keep) const {
    if (const json* m = member(key); m && m->is_string()) vk::secrets::remember(m->get_ref<const std::string&>(), keep);
    return arg<std::string>(key);
}

std::optional<std::string> Call::secret_opt(const std::string& key, vk::secrets::Keep keep) const {
    if (const json* m = member(key); m && m->is_string()) vk::secrets::remember(m->get_ref<const std::string&>(), keep);
    return opt<std::string>(key);
}

// Flags and records configure a channel or a provider: their credentials are kept.
std::vector<std::string> Call::flags(const std::string& key) const {
    auto v = arg<std::vector<std::string>>(key);
    for (const auto& s : vk::secrets::flag_values(v)) vk::secrets::remember(s, vk::secrets::Keep::always);
    return v;
}

json Call::record(const std::string& key) const {
    auto v = arg<json>(key);
    std::vector<std::string> found;
    vk::secrets::collect(v, found);
    for (const auto& s : found) vk::secrets::remember(s, vk::secrets::Keep::always);
    return v;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_scheduled_text(std::string_view name) {
    return "Command " + std::string(name) + " could not be started: too many commands are running";
}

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
    if (it == table_.end() || std::string_view(it->name) != name) return nullptr;
    return &*it;
}

namespace {
// An error text reaches a dialog, a toast and the analytics; a tool's whole standard error is no message.
Answer bounded(Answer a) {
    if (!a.ok && a.value.is_string() && a.value.get_ref<const std::string&>().size() > text::kErrorTextBytes)
        a.value = text::keep_ends(a.value.get_ref<const std::string&>(), text::kErrorTextBytes);
    return a;
}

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

// Masked before it is cut, so no part of a secret is left at a cut.
Answer shown(Answer a) {
    if (auto m = a.ok ? vk::secrets::masked_answer(a.value) : vk::secrets::masked_json(a.value)) a.value = std::move(*m);
    return bounded(std::move(a));
}

bool Dispatcher::dispatch(desktop::AppHandle& app, Invoke msg) const {
    const Command* c = find(msg.cmd);
    if (!c) return false;
    // Only the bridge's pages reach here, so the page is always one of ours.
    if (auto allowed = desktop::GrantTable::app().check(c->name, msg.window, true); !allowed) {
        vk::log::get("vostrelk_app_lib::ipc")->warn("[ipc] refused: {}", allowed.error());
        msg.resolve(err(json(allowed.error())));
        return true;
    }
    if (c->kind == Kind::sync) {
        Call call(app, std::move(msg.cmd), std::move(msg.args), std::move(msg.window));
        msg.resolve(shown(run_guarded(*c, call)));
        return true;
    }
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
