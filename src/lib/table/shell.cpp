// Commands of the application shell.
#include "commands/app_settings/app_settings.h"
#include "commands/pcid/pcid.h"
#include "lib/app_commands.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace as = commands::app_settings;

// Loads the switch anew for the call, so the answer follows a change made after the start.
Answer flag(const std::atomic<bool>& f) { return ok(f.load(std::memory_order_seq_cst)); }

// A row holds the command's name, its kind and a handler without captures. What a handler needs
// must therefore come through the Call or from namespace-level state.
constexpr Command kShell[] = {
    {"greet", Kind::sync, [](const Call& c) { return ok(vk::app::greet(c.arg<std::string>("name"))); }},
    {"get_disk_info", Kind::sync, [](const Call&) { return ok(vk::app::get_disk_info()); }},
    {"get_home_dir", Kind::sync, [](const Call&) { return answer(vk::app::get_home_dir()); }},
    {"open_directory", Kind::async,
     [](const Call& c) { return answer(vk::app::open_directory(c.arg<std::string>("path"))); }},
    {"get_device_id", Kind::async, [](const Call&) { return answer(commands::pcid::generate_pcid()); }},
    {"update_tray_menu", Kind::sync,
     [](const Call& c) {
         auto show = c.arg<std::string>("showText");
         auto check = c.arg<std::string>("checkUpdateText");
         auto quit = c.arg<std::string>("quitText");
         // The lookup yields something that can be empty, so it is tested before the dereference
         // below. Without the items the command answers with an error and the tray stays as it
         // was.
         auto items = c.app().state<desktop::TrayMenuItems>();
         if (!items)
             return err(
                 "state not managed for field `items` on command `update_tray_menu`. You must call "
                 "`.manage()` before using this command");
         return answer(vk::app::update_tray_menu(*items, show, check, quit));
     }},
    {"is_ga4_debug_enabled", Kind::sync, [](const Call&) { return flag(as::GA4_DEBUG_MODE); }},
    {"is_skip_doctor_fix", Kind::sync, [](const Call&) { return flag(as::SKIP_DOCTOR_FIX); }},
    {"is_skip_npm_install", Kind::sync, [](const Call&) { return flag(as::SKIP_NPM_INSTALL); }},
    {"is_devtools_enabled", Kind::sync, [](const Call&) { return ok(false); }},
    {"request_exit", Kind::sync,
     [](const Call&) {
         // Nothing ends here: the handler raises the flag and answers, and the exit is left to
         // whoever reads the flag.
         as::EXIT_REQUESTED.store(true, std::memory_order_seq_cst);
         return ok();
     }},
    {"set_app_setting", Kind::sync,
     [](const Call& c) {
         auto key = c.arg<std::string>("key");
         // The value is read as a bool, so this route sets on/off settings only. A failed change
         // comes back as the command's error.
         auto value = c.arg<bool>("value");
         return answer(as::set_app_setting(key, value));
     }},
    {"get_app_settings", Kind::sync, [](const Call&) { return ok(as::read_settings().to_json()); }},
    {"set_installer_language", Kind::sync,
     [](const Call& c) {
         (void)c.arg<std::string>("lang");
         return ok();
     }},
    {"get_installer_language", Kind::sync, [](const Call&) { return ok(); }},
};
}  // namespace

// The span refers to a table of static storage, so callers may keep it for the life of the
// process.
std::span<const Command> shell_commands() { return kShell; }

}  // namespace vk::ipc
