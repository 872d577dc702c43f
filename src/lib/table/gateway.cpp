// Commands of the gateway control and the uninstall.
#include "commands/cleanup/cleanup.h"
#include "commands/cli/doctor_commands.h"
#include "commands/cli/gateway_control.h"
#include "commands/cli/gateway_settings.h"
#include "commands/cli/gateway_status.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace cli = commands::cli;

// Accepted and not used: the runner always locates the tool itself.
std::optional<std::string> tool_path(const Call& c) { return c.opt<std::string>("vostrelkBin"); }

// Rows that return a plain record, such as the status, the system resources and the cleanup, use
// ok() with to_json() and have no error path. Any trouble they meet has to show inside the record,
// or as an exception.
constexpr Command kGateway[] = {
    {"check_gateway_status", Kind::async,
     [](const Call& c) {
         (void)tool_path(c);
         return ok(cli::check_gateway_status(c.app()).to_json());
     }},
    {"start_gateway", Kind::async,
     [](const Call& c) {
         auto bin = tool_path(c);
         // Leaving silent out means false, so a start is silent just when the caller asks for it.
         const bool silent = c.opt<bool>("silent").value_or(false);
         return answer(cli::start_gateway(c.app(), bin, silent));
     }},
    {"stop_gateway", Kind::async,
     [](const Call& c) {
         auto bin = tool_path(c);
         return answer(cli::stop_gateway(c.app(), bin));
     }},
    {"restart_gateway", Kind::async,
     [](const Call& c) {
         auto bin = tool_path(c);
         return answer(cli::restart_gateway(c.app(), bin));
     }},
    {"update_gateway_port", Kind::async,
     [](const Call& c) { return answer(cli::update_gateway_port(c.arg<std::uint16_t>("port"))); }},
    {"open_dashboard", Kind::async,
     [](const Call& c) { return answer(cli::open_dashboard(c.arg<std::uint16_t>("port"))); }},
    {"save_install_path", Kind::async,
     [](const Call& c) { return answer(cli::save_install_path(c.arg<AbsolutePath>("installPath"))); }},
    {"get_system_resources", Kind::async, [](const Call&) { return ok(cli::get_system_resources().to_json()); }},
    {"run_doctor", Kind::async,
     [](const Call& c) {
         (void)tool_path(c);
         // A doctor that could not run gives an error, while one that ran and found nothing gives
         // an empty list. Callers must keep these two apart.
         auto r = cli::run_doctor(c.app());
         if (!r) return err(r.error());
         // Made an array up front, so that no findings come out as [] and not as null.
         json items = json::array();
         for (const auto& i : *r) items.push_back(i.to_json());
         return ok(items);
     }},
    {"run_doctor_fix", Kind::async, [](const Call& c) { return answer(cli::run_doctor_fix(c.app())); }},
    {"cleanup_vostrelk", Kind::async,
     [](const Call& c) { return ok(commands::cleanup::cleanup_vostrelk(c.app()).to_json()); }},
};
}  // namespace

// Hands out a view of the static table without copying rows.
std::span<const Command> gateway_commands() { return kGateway; }

}  // namespace vk::ipc
