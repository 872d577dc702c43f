/*
 * Lets a WebDriver session drive the existing main view, and runs the test commands that reach the
 * rest of the application. A session goes from the context's "automation-started" signal to a
 * second signal that asks for a view. Commands take a separate path: each is matched by name and
 * answered through `resolve`, at once or, for the event burst, from a worker.
 */
#include "desktop/gtk/automation.h"

#include "core/runtime.h"
#include "desktop/gtk/app.h"

namespace desktop::gtk {

namespace {

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "VostrelkTool");
    webkit_application_info_set_version(info, 1, 5, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. It
    // hands out the open "main" view instead of making one, or null when that window is gone.
    auto on_create_web_view = +[](WebKitAutomationSession*, gpointer a) -> WebKitWebView* {
        auto w = static_cast<GtkApp*>(a)->window("main");
        return w ? w->view() : nullptr;
    };
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
}

}  // namespace

void allow_automation(WebKitWebContext* ctx, GtkApp& app) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    // The handler keeps only the address of `app`, so `app` must outlive the signal connection.
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), &app);
}

void automation_command(GtkApp& app, const std::string& cmd, const json& args,
                        const std::function<void(vk::ipc::Answer)>& resolve) {
    // A missing or non-string argument reads as empty text, so a command without "label" fails the
    // window lookup below instead of throwing.
    auto str = [&](const char* k) { return args.contains(k) && args[k].is_string() ? args[k].get<std::string>() : ""; };
    if (cmd == "automation:eval") {
        auto w = app.window(str("label"));
        if (!w) return resolve(vk::ipc::err("window not found: " + str("label")));
        // With no callback given, the answer below means the script was handed over, not that it
        // finished or succeeded.
        webkit_web_view_evaluate_javascript(w->view(), str("script").c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return resolve(vk::ipc::ok());
    }
    if (cmd == "automation:tray_menu") return resolve(vk::ipc::ok(app.tray().choose(str("id"))));
    if (cmd == "automation:async_events") {
        int count = args.contains("count") && args["count"].is_number_integer() ? args["count"].get<int>() : 1;
        std::string event = str("event");
        // An object "payload" is sent with each event, "n" counting them.
        json payload = args.contains("payload") && args["payload"].is_object() ? args["payload"] : json::object();
        // The worker may run after this function returns, so the arguments are copied; only `app`
        // is held by reference. A count of 3 emits n = 0, 1, 2 and then answers 3.
        const bool scheduled = vk::Runtime::instance().spawn([&app, count, event, payload, resolve] {
            for (int i = 0; i < count; ++i) {
                json p = payload;
                p["n"] = i;
                (void)app.emit(event, p);
            }
            resolve(vk::ipc::ok(count));
        });
        // A refused task never runs, so the answer has to come from here.
        if (!scheduled) resolve(vk::ipc::err(vk::ipc::not_scheduled_text(cmd)));
        return;
    }
    resolve(vk::ipc::err("unknown automation command " + cmd));
}

}  // namespace desktop::gtk
