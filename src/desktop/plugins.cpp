/*
 * Answers the framework commands that pages call: windows, events, application info, opening
 * links, logging, autostart and folder picking. FrameworkCommands::handle checks the grant, splits
 * the command name into plugin and operation, and resolves with a JSON answer, leaving window
 * operations to window_command. Answers pass through vk::ipc::shown on their way out. Argument
 * readers report a bad value by throwing ArgError, which handle turns into an error answer and
 * window_config_from_options into a failed result.
 */
#include "desktop/plugins.h"

#include <cstdlib>
#include <map>

#include "core/fsutil.h"
#include "core/logging.h"
#include "core/text.h"
#include "platform/system.h"

namespace desktop {

namespace {

using vk::ipc::Answer;
using vk::ipc::Call;
using vk::ipc::err;
using vk::ipc::ok;

// PageLogSink skips records by this exact logger name, so the two must stay the same or a page's
// lines come back to it.
auto page_log() { return vk::log::get("vostrelk_app_lib::webview"); }

Answer status_answer(const vk::status& s) { return s ? ok() : err(s.error()); }

// One argument of an entry's Exec line. Three readers undo three layers, so they are built inside out:
// the argument quoting escapes `"`, `` ` ``, `$` and `\`; the key file's string escapes then double every
// backslash; and the launcher reads `%` as a field code, so a literal one is written `%%`.
std::string desktop_entry_quote(const std::string& arg) {
    // For example `a$5%` becomes `"a\\$5%%"`: the key file reader leaves `\$`, the argument
    // quoting leaves `$`, and `%%` reads as `%`. A single backslash becomes four, halved once by
    // each of the first two readers. The outer quotes are added even to an empty argument, so it
    // still counts as one.
    std::string out = "\"";
    for (char ch : arg) {
        if (ch == '%')
            out += "%%";
        else if (ch == '\\')
            out += R"(\\\\)";
        else if (ch == '"' || ch == '`' || ch == '$')
            out += R"(\\)" + std::string(1, ch);
        else
            out += ch;
    }
    return out + "\"";
}

// The desktop entry file is the whole state: enable writes it, disable removes it and is_enabled
// looks for it. Nothing is cached, so a change made outside the process is seen on the next call.
class XdgAutostart : public Autostart {
public:
    XdgAutostart(std::string id, std::filesystem::path exe, std::vector<std::string> args)
        : id_(std::move(id)), exe_(std::move(exe)), args_(std::move(args)) {}

    // Worked out anew on each call. An empty XDG_CONFIG_HOME counts as unset; with home `/home/u`
    // and id `app` the result is `/home/u/.config/autostart/app.desktop`.
    std::filesystem::path entry() const {
        const char* x = std::getenv("XDG_CONFIG_HOME");
        std::filesystem::path base =
            (x && *x) ? std::filesystem::path(x) : std::filesystem::path(vk::fs::home_dir().value_or("")) / ".config";
        return base / "autostart" / (id_ + ".desktop");
    }
    vk::status enable() override {
        std::string exec = desktop_entry_quote(exe_.string());
        for (const auto& a : args_) exec += " " + desktop_entry_quote(a);
        std::string text =
            "[Desktop Entry]\nType=Application\nName=VostrelkTool\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\n";
        // The autostart folder may not exist yet, so it is made before the write. Enabling again
        // rewrites the entry with the current executable and arguments.
        if (auto r = vk::fs::create_dirs(entry().parent_path()); !r) return r;
        return vk::fs::write_atomic(entry(), text);
    }
    vk::status disable() override {
        std::error_code ec;
        // Removing a file that is not there sets no error, so disabling twice succeeds.
        std::filesystem::remove(entry(), ec);
        if (ec) return vk::fail(ec.message());
        return {};
    }
    vk::result<bool> is_enabled() override {
        std::error_code ec;
        // The overload with an error code does not throw on a failed lookup; such a failure reads
        // as not enabled.
        return std::filesystem::exists(entry(), ec);
    }

private:
    std::string id_;
    std::filesystem::path exe_;
    std::vector<std::string> args_;
};

// Absent and null both give nothing, and integers are accepted as well as floats. Another type
// throws ArgError, so the caller must catch it.
std::optional<double> opt_number(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_number())
        throw vk::ipc::ArgError(std::string("invalid window option `") + key + "`: expected a number");
    return it->get<double>();
}

// The default also stands in for an explicit null. There is no coercion: 1 or "true" throws.
bool opt_bool(const json& o, const char* key, bool dflt) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return dflt;
    if (!it->is_boolean())
        throw vk::ipc::ArgError(std::string("invalid window option `") + key + "`: expected a boolean");
    return it->get<bool>();
}

// An empty string that was given is kept; the default replaces only an absent or null value.
std::string opt_string(const json& o, const char* key, std::string dflt) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return dflt;
    if (!it->is_string())
        throw vk::ipc::ArgError(std::string("invalid window option `") + key + "`: expected a string");
    return it->get<std::string>();
}

}  // namespace

std::unique_ptr<Autostart> make_xdg_autostart(std::string app_id, std::filesystem::path exe,
                                              std::vector<std::string> args) {
    return std::make_unique<XdgAutostart>(std::move(app_id), std::move(exe), std::move(args));
}

bool shell_open_allowed(const std::string& target) {
    auto colon = target.find(':');
    if (colon == std::string::npos) return false;
    auto scheme = vk::text::to_lower_ascii(target.substr(0, colon));
    if (scheme == "http" || scheme == "https") return target.compare(colon, 3, "://") == 0 && target.size() > colon + 3;
    return scheme == "mailto" || scheme == "tel";
}

// The one shape for a monitor, shared by available_monitors, primary_monitor and current_monitor,
// so a change here reaches the three answers.
json monitor_json(const Monitor& m) {
    return {{"name", m.name},
            {"position", {{"x", m.x}, {"y", m.y}}},
            {"size", {{"width", m.width}, {"height", m.height}}},
            {"scaleFactor", m.scale_factor}};
}

vk::result<WindowConfig> window_config_from_options(const json& o) {
    if (!o.is_object()) return vk::fail("window options must be an object");
    WindowConfig c;
    // The option readers throw while this function reports by result, so the first bad option ends
    // the reading and its text becomes the failure.
    try {
        c.label = opt_string(o, "label", "");
        c.url = opt_string(o, "url", "index.html");
        c.title = opt_string(o, "title", "");
        // Width and height get a default, while the minimum size and the position stay unset when
        // not given.
        c.width = opt_number(o, "width").value_or(800);
        c.height = opt_number(o, "height").value_or(600);
        c.min_width = opt_number(o, "minWidth");
        c.min_height = opt_number(o, "minHeight");
        c.x = opt_number(o, "x");
        c.y = opt_number(o, "y");
        c.center = opt_bool(o, "center", false);
        c.resizable = opt_bool(o, "resizable", true);
        c.decorations = opt_bool(o, "decorations", true);
        c.transparent = opt_bool(o, "transparent", false);
        c.shadow = opt_bool(o, "shadow", true);
        c.always_on_top = opt_bool(o, "alwaysOnTop", false);
        c.skip_taskbar = opt_bool(o, "skipTaskbar", false);
        c.focus = opt_bool(o, "focus", true);
        c.visible = opt_bool(o, "visible", true);
    } catch (const vk::ipc::ArgError& e) {
        return vk::fail(std::string(e.what()));
    }
    if (c.label.empty()) return vk::fail("a window needs a label");
    // The cast matters: isalnum is undefined for a negative char, which a byte of non-ASCII text
    // can be.
    for (char ch : c.label)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '/' || ch == ':'))
            return vk::fail("window label `" + c.label + "` may hold only letters, digits, -, /, : and _");
    // An explicit 0 is not replaced by the default, so it is caught here.
    if (c.width <= 0 || c.height <= 0) return vk::fail("window size must be positive");
    c.url = resolve_app_url(c.url);
    return c;
}

// Works down a chain of plugin blocks, each answering the operations it knows and returning. Every
// path but the folder picker's answers before this returns.
void FrameworkCommands::handle(AppHandle& app, const std::string& window, bool local_page, const std::string& cmd,
                               const json& args, std::function<void(Answer)> answer_page) const {
    // A kept copy: the folder picker answers after this returns.
    auto resolve = [answer_page = std::move(answer_page)](Answer a) { answer_page(vk::ipc::shown(std::move(a))); };
    // The grant is checked before any argument is read, so a refused call has no effect and learns
    // nothing about its arguments.
    if (auto g = grants_.check(cmd, window, local_page); !g) return resolve(err(g.error()));
    auto rest = cmd.substr(kPluginPrefix.size());
    // After the prefix, `window.set_title` splits into plugin `window` and operation `set_title`.
    // Without a dot the whole rest is the plugin and the operation is empty.
    auto dot = rest.find('.');
    auto plugin = rest.substr(0, dot);
    auto op = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    Call c(app, cmd, args, window);
    try {
        if (plugin == "window") return resolve(window_command(app, window, op, args));
        if (plugin == "event") {
            // Nothing is registered here, so both succeed without reading `event`.
            if (op == "listen" || op == "unlisten") return resolve(ok());
            auto event = c.arg<std::string>("event");
            // A missing payload is sent as JSON null.
            json payload = c.opt<json>("payload").value_or(json());
            if (op == "emit") return resolve(status_answer(app.emit(event, payload)));
            if (op == "emit_to")
                return resolve(status_answer(app.emit_to(c.arg<std::string>("target"), event, payload)));
        }
        if (plugin == "app") {
            if (op == "version") return resolve(ok(info_.version));
            if (op == "name") return resolve(ok(info_.name));
            if (op == "identifier") return resolve(ok(info_.identifier));
            if (op == "framework_version") return resolve(ok(info_.framework_version));
        }
        if (plugin == "shell" && op == "open") {
            auto target = c.arg<std::string>("path");
            // This test must stay ahead of open_with_system, which hands the target to the system.
            if (!shell_open_allowed(target)) return resolve(err("scheme not allowed for shell open: " + target));
            return resolve(status_answer(platform::open_with_system(target)));
        }
        if (plugin == "log" && op == "log") {
            auto level = c.opt<std::string>("level").value_or("info");
            auto message = c.arg<std::string>("message");
            // from_str gives `off` for a name it does not know, so an unknown level is logged as
            // info.
            auto lvl = spdlog::level::from_str(level);
            if (lvl == spdlog::level::off) lvl = spdlog::level::info;
            // The message is an argument and not the format string, so braces written by the page
            // are printed as they are.
            page_log()->log(lvl, "[page:{}] {}", window, message);
            return resolve(ok());
        }
        // Without an autostart object the block is skipped and the command ends as not available;
        // the dialog block treats a missing picker the same way.
        if (plugin == "autostart" && autostart_) {
            if (op == "enable") return resolve(status_answer(autostart_->enable()));
            if (op == "disable") return resolve(status_answer(autostart_->disable()));
            if (op == "is_enabled") return resolve(vk::ipc::answer(autostart_->is_enabled()));
        }
        if (plugin == "dialog" && op == "open" && dialogs_) {
            const json& o = args.is_object() ? args : json::object();
            // The options may sit under `options` or directly among the arguments; a Call around
            // the nested object gives both the same strict reading.
            auto opts = o.contains("options") ? Call(app, cmd, o["options"], window) : c;
            if (!opts.opt<bool>("directory").value_or(false)) return resolve(err("only folder picking is offered"));
            auto title = opts.opt<std::string>("title").value_or("");
            auto start = opts.opt<std::string>("defaultPath").value_or("");
            // No folder in the result is answered as success with null, not as an error.
            dialogs_->pick_folder(title, start,
                                  [resolve](std::optional<std::string> p) { resolve(p ? ok(*p) : ok(nullptr)); });
            // The picker's callback owns the answer now; falling through would send a second one.
            return;
        }
        if (plugin == "webview" && op == "create_webview_window") {
            // Without an `options` key the arguments themselves are taken as the options.
            auto cfg = window_config_from_options(c.opt<json>("options").value_or(args));
            if (!cfg) return resolve(err(cfg.error()));
            auto w = app.create_window(*cfg);
            return resolve(w ? ok() : err(w.error()));
        }
        if (plugin == "webview" && op == "get_all_webviews") {
            json labels = json::array();
            // Each window is listed as one webview that bears the window's own label.
            for (const auto& l : app.window_labels()) labels.push_back({{"label", l}, {"windowLabel", l}});
            return resolve(ok(labels));
        }
    } catch (const vk::ipc::ArgError& e) {
        return resolve(err(std::string(e.what())));
    }
    // Also reached by a known plugin with an operation its block did not answer.
    resolve(err("framework command " + cmd + " is not available"));
}

// The order matters: queries that need no target come first, then the target is chosen and
// permitted, then looked up, and only then does an operation run on it.
Answer FrameworkCommands::window_command(AppHandle& app, const std::string& caller, const std::string& op,
                                         const json& args) const {
    if (op == "get_all_windows") return ok(json(app.window_labels()));
    if (op == "available_monitors" || op == "primary_monitor") {
        auto ms = app.monitors();
        // The first monitor listed counts as the primary one; with no monitors the answer is null.
        if (op == "primary_monitor") return ms.empty() ? ok(nullptr) : ok(monitor_json(ms.front()));
        json out = json::array();
        for (const auto& m : ms) out.push_back(monitor_json(m));
        return ok(out);
    }
    // The target is the calling window unless the page names another.
    std::string label = caller;
    // A label that is not a string is ignored and the caller stays the target.
    if (args.is_object() && args.contains("label") && args["label"].is_string())
        label = args["label"].get<std::string>();
    // Only the main window steers others; the rest act on themselves alone.
    if (label != caller && caller != "main") return err("window " + caller + " may not act on window " + label);
    // Looked up after the permission check, so a refused caller gets the same answer whether or
    // not the named window exists.
    auto w = app.get_window(label);
    if (!w) return err("window not found: " + label);
    if (op == "show") return status_answer(w->show());
    if (op == "hide") return status_answer(w->hide());
    if (op == "close") return status_answer(w->close());
    if (op == "set_focus") return status_answer(w->set_focus());
    if (op == "minimize") return status_answer(w->minimize());
    if (op == "maximize") return status_answer(w->maximize());
    if (op == "unmaximize") return status_answer(w->unmaximize());
    if (op == "start_dragging") return status_answer(w->start_dragging());
    if (op == "is_visible") return ok(w->is_visible());
    if (op == "is_maximized") return vk::ipc::answer(w->is_maximized());
    if (op == "title") return vk::ipc::answer(w->title());
    // The state is read first, and a failed read ends the command without changing the window.
    if (op == "toggle_maximize") {
        auto m = w->is_maximized();
        if (!m) return err(m.error());
        return status_answer(*m ? w->unmaximize() : w->maximize());
    }
    if (op == "set_title") {
        // No Call is passed in here, so the type is checked by hand with the argument reader's
        // prefix wording.
        if (!args.is_object() || !args.contains("value") || !args["value"].is_string())
            return err("invalid args `value` for command `plugin:window.set_title`: expected a string");
        return status_answer(w->set_title(args["value"].get<std::string>()));
    }
    if (op == "current_monitor") {
        auto m = w->current_monitor();
        return m ? ok(monitor_json(*m)) : ok(nullptr);
    }
    // These five share one geometry read; scale_factor is the one left for the last return, so an
    // operation added to the condition needs its own line before that.
    if (op == "inner_position" || op == "outer_position" || op == "inner_size" || op == "outer_size" ||
        op == "scale_factor") {
        auto g = w->geometry();
        if (!g) return err(g.error());
        if (op == "inner_position") return ok({{"x", g->inner_x}, {"y", g->inner_y}});
        if (op == "outer_position") return ok({{"x", g->outer_x}, {"y", g->outer_y}});
        if (op == "inner_size") return ok({{"width", g->inner_width}, {"height", g->inner_height}});
        if (op == "outer_size") return ok({{"width", g->outer_width}, {"height", g->outer_height}});
        return ok(g->scale_factor);
    }
    // Maps each remaining query to the WindowState field that answers it, so one state read serves
    // them all. A new flag needs just an entry here.
    static const std::map<std::string, bool WindowState::*, std::less<>> flags = {
        {"is_always_on_top", &WindowState::always_on_top}, {"is_focused", &WindowState::focused},
        {"is_decorated", &WindowState::decorated},         {"is_resizable", &WindowState::resizable},
        {"is_minimized", &WindowState::minimized},         {"is_fullscreen", &WindowState::fullscreen}};
    if (auto f = flags.find(op); f != flags.end()) {
        auto st = w->state();
        if (!st) return err(st.error());
        return ok((*st).*(f->second));
    }
    return err("framework command plugin:window." + op + " is not available");
}

}  // namespace desktop
