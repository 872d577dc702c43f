// ipc-runner: dispatches JSON-line calls through the real dispatcher with a recording
// application handle and prints every event and answer as a JSON line.
//
//   {"cmd": "greet", "args": {"name": "x"}}        a call; "id" is echoed when given
//   {"wait": true}                                  wait until every running call has answered
//   {"sleep": 200}                                  pause for that many milliseconds
//   {"wait_for_event": "deploy:npm-progress", "payload": {"stage": "installing"}, "timeout_ms": 20000}
//                                                   wait until such an event (its payload holding
//                                                   those keys with those values) has been printed
//                                                   after the one the previous wait_for_event matched;
//                                                   on timeout an {"err": "runner: ..."} line, then on
//   {"cmd": ..., "window": "popup-window"}         a call from another window than "main"
//   {"touch": "/abs/path"}                          create that file (empty) when it is missing, e.g. a
//                                                   marker a scripted fake waits for
//   {"wait_for_file": "/abs/path", "timeout_ms": 20000}
//                                                   wait until that file exists, e.g. a marker a
//                                                   scripted fake writes; on timeout an {"err": ...} line
//   {"write": "/abs/path", "content": "..."}        replace that file's content, as a person editing it
//                                                   by hand while the application runs; without
//                                                   "content" the file is removed
//   {"quit": 0}                                     end with that code at once, the way the application
//                                                   ends when its last window goes or the tray quits:
//                                                   running calls are not waited for
//   {"force_quit": true}                            end by SIGKILL at once, the way a user's force-quit
//                                                   ends it: nothing of the process runs any more
//
// --describe prints, instead, what the front end's contract tests check their side against, as one
// JSON document: {"commands": [{"name", "kind"}], "grants": [{"window", "everyAppCommand",
// "commands"}], "events": [{"name", "prefix"}], "logKeys": [{"key", "params", "line"}]}: the log keys
// are the back end's text table, each with its placeholders and its text filled with "<name>" for each.
//
// Output: {"event":"deploy:log","payload":{...}} (plus "target" for one window),
// then {"ok":...} or {"err":...} (plus "cmd" and "id"). The application log goes to
// standard error, or to --log-dir DIR as the rotating file. --gateway-probe-ms N waits N ms before
// each readiness probe of a gateway start, --gateway-stop-confirm-ms N gives a stopped gateway N ms
// to leave its port (for cases that wait the schedules out). Secrets go to an in-memory
// credential store that lasts for the run. At end of input the runner waits for running
// calls, then exits 0.
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/cli/gateway_control.h"
#include "commands/texts.h"
#include "core/logging.h"
#include "desktop/event_names.h"
#include "desktop/grants.h"
#include "lib/app_shell.h"
#include "lib/ipc.h"
#include "platform/credentials.h"
#include "recording_app.h"
#include "recording_credentials.h"

namespace {
std::mutex g_out_mu;
std::mutex g_pending_mu;
std::condition_variable g_pending_cv;
int g_pending = 0;

void print(const json& j) {
    std::lock_guard lk(g_out_mu);
    std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

void wait_all() {
    std::unique_lock lk(g_pending_mu);
    g_pending_cv.wait(lk, [] { return g_pending == 0; });
}

// Every event printed so far, for wait_for_event; `g_event_cursor` is the first one
// the next wait may match.
std::mutex g_events_mu;
std::condition_variable g_events_cv;
std::vector<std::pair<std::string, json>> g_events;
std::size_t g_event_cursor = 0;

void record_event(const std::string& name, const json& payload) {
    std::lock_guard lk(g_events_mu);
    g_events.emplace_back(name, payload);
    g_events_cv.notify_all();
}

bool matches(const std::string& name, const json& payload, const std::string& want, const json& pattern) {
    if (name != want) return false;
    if (!pattern.is_object()) return true;
    for (auto it = pattern.begin(); it != pattern.end(); ++it)
        if (!payload.is_object() || !payload.contains(it.key()) || payload[it.key()] != it.value()) return false;
    return true;
}

void wait_for_event(const json& req) {
    const std::string want = req["wait_for_event"].get<std::string>();
    const json pattern = req.contains("payload") ? req["payload"] : json();
    const auto limit = std::chrono::milliseconds(req.value("timeout_ms", 20000));
    std::unique_lock lk(g_events_mu);
    const bool found = g_events_cv.wait_for(lk, limit, [&] {
        for (; g_event_cursor < g_events.size(); ++g_event_cursor) {
            const auto& [name, payload] = g_events[g_event_cursor];
            if (matches(name, payload, want, pattern)) {
                ++g_event_cursor;
                return true;
            }
        }
        return false;
    });
    lk.unlock();
    if (!found) print(json{{"err", "runner: timed out waiting for event " + want + " " + pattern.dump()}});
}

json describe() {
    json commands = json::array();
    for (const auto& c : vk::ipc::Dispatcher::app().table())
        commands.push_back({{"name", c.name}, {"kind", c.kind == vk::ipc::Kind::sync ? "sync" : "async"}});
    json grants = json::array();
    for (const auto& cap : desktop::app_capabilities())
        grants.push_back(
            {{"window", cap.window}, {"everyAppCommand", cap.every_app_command}, {"commands", cap.commands}});
    json events = json::array();
    for (const auto& e : desktop::events::kAll) events.push_back({{"name", e.name}, {"prefix", e.prefix}});
    // Each text filled with its own placeholders' names, so the page can fill the same text with the
    // same values and compare: both sides read the placeholder format on their own.
    json texts = json::array();
    for (const auto& e : commands::texts::generated::kEntries) {
        const auto params = commands::texts::placeholders(e.text);
        json probe = json::object();
        for (const auto& p : params) probe[p] = "<" + p + ">";
        texts.push_back({{"key", e.key}, {"params", params}, {"line", commands::texts::fill(e.text, probe)}});
    }
    return {{"commands", commands}, {"grants", grants}, {"events", events}, {"logKeys", texts}};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--describe") == 0) {
        std::cout << describe().dump(2) << '\n';
        return 0;
    }
    std::string log_dir;
    auto& waits = commands::cli::start_timings();
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--log-dir") == 0 && has_value) {
            log_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--gateway-probe-ms") == 0 && has_value) {
            // A case whose gateway never answers need not wait the whole start schedule.
            const std::chrono::milliseconds each{std::stoi(argv[++i])};
            waits.readiness.assign(waits.readiness.size(), each);
            waits.fallback_wait = each;
        } else if (std::strcmp(argv[i], "--gateway-stop-confirm-ms") == 0 && has_value) {
            // A case whose gateway never leaves its port need not wait the whole stop window.
            waits.stop_confirm = std::chrono::milliseconds(std::stoi(argv[++i]));
        }
    }
    vk::log::init({.log_dir = log_dir, .to_stdout = false});
    if (log_dir.empty()) vk::log::add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    // The session's secret service is no test's to touch.
    platform::set_credential_store(std::make_shared<testing_support::RecordingCredentialStore>());

    testing_support::RecordingApp app;
    app.on_event([](const testing_support::RecordedEvent& e) {
        json j;
        j["event"] = e.event;
        if (!e.target.empty()) j["target"] = e.target;
        j["payload"] = e.payload;
        print(j);
        record_event(e.event, e.payload);
    });

    const auto& dispatcher = vk::ipc::Dispatcher::app();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        json req;
        try {
            req = json::parse(line);
        } catch (const std::exception& e) {
            print(json{{"err", std::string("runner: bad input line: ") + e.what()}});
            continue;
        }
        if (req.contains("quit") && req["quit"].is_number_integer()) vk::app::end_process(req["quit"].get<int>());
        if (req.contains("force_quit")) {
            std::fflush(nullptr);
            ::raise(SIGKILL);
        }
        if (req.contains("wait")) {
            wait_all();
            continue;
        }
        if (req.contains("sleep") && req["sleep"].is_number_unsigned()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(req["sleep"].get<std::uint64_t>()));
            continue;
        }
        if (req.contains("wait_for_event") && req["wait_for_event"].is_string()) {
            wait_for_event(req);
            continue;
        }
        if (req.contains("wait_for_file") && req["wait_for_file"].is_string()) {
            const std::string path = req["wait_for_file"].get<std::string>();
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(req.value("timeout_ms", 20000));
            std::error_code ec;
            while (!std::filesystem::exists(path, ec) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!std::filesystem::exists(path, ec)) print(json{{"err", "runner: timed out waiting for file " + path}});
            continue;
        }
        if (req.contains("touch") && req["touch"].is_string()) {
            std::ofstream touched(req["touch"].get<std::string>(), std::ios::app);
            continue;
        }
        if (req.contains("write") && req["write"].is_string()) {
            const std::string path = req["write"].get<std::string>();
            if (req.contains("content") && req["content"].is_string())
                std::ofstream(path, std::ios::binary | std::ios::trunc) << req["content"].get<std::string>();
            else
                std::remove(path.c_str());
            continue;
        }
        if (!req.contains("cmd") || !req["cmd"].is_string()) {
            print(json{{"err", "runner: a call needs \"cmd\""}});
            continue;
        }
        std::string cmd = req["cmd"].get<std::string>();
        json id = req.contains("id") ? req["id"] : json();
        vk::ipc::Invoke msg;
        msg.cmd = cmd;
        msg.args = req.contains("args") ? req["args"] : json::object();
        if (req.contains("window") && req["window"].is_string()) msg.window = req["window"].get<std::string>();
        {
            std::lock_guard lk(g_pending_mu);
            ++g_pending;
        }
        msg.resolve = [cmd, id](const vk::ipc::Answer& a) {
            json j;
            j[a.ok ? "ok" : "err"] = a.value;
            j["cmd"] = cmd;
            if (!id.is_null()) j["id"] = id;
            print(j);
            std::lock_guard lk(g_pending_mu);
            --g_pending;
            g_pending_cv.notify_all();
        };
        auto resolve = msg.resolve;
        if (!dispatcher.dispatch(app, std::move(msg))) resolve(vk::ipc::err(vk::ipc::not_found_text(cmd)));
    }
    wait_all();
    return 0;
}
