// Commands of installation and environment.
#include "commands/cli/install_script.h"
#include "commands/detect/detect.h"
#include "commands/install/node_install.h"
#include "commands/install/npm.h"
#include "commands/install/path_env.h"
#include "commands/shell_integration/shell_integration.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace ins = commands::install;

// Works for any result whose value has a to_json() member and whose error converts to json. The
// Node install and both npm installs end here, so they share one answer shape; T is deduced from
// the result.
template <class T>
Answer install_answer(const vk::result<T>& r) {
    // Must return before the arrow below, which needs a value.
    if (!r) return err(json(r.error()));
    return ok(r->to_json());
}

// The plain npm install and the one with progress take the same arguments, so both read them
// through this type and cannot drift apart.
struct NpmArgs {
    std::string install_dir, node_path, version;
    std::optional<std::string> registry;
    // Members are initialised in the order they are declared, whatever the order of this list:
    // install_dir, node_path, version, registry. Moving a field therefore changes which bad
    // argument is reported first. The install folder is read as AbsolutePath and stored as text,
    // the node path as plain text.
    explicit NpmArgs(const Call& c)
        : install_dir(c.arg<AbsolutePath>("installDir")),
          node_path(c.arg<std::string>("nodePath")),
          version(c.arg<std::string>("version")),
          registry(c.opt<std::string>("registry")) {}
};

namespace det = commands::detect;
namespace shi = commands::shell_integration;

constexpr Command kInstall[] = {
    {"is_vostrelk_deployed", Kind::sync, [](const Call&) { return ok(det::is_vostrelk_deployed()); }},
    {"check_port_available", Kind::sync,
     [](const Call& c) { return ok(det::check_port_available(c.arg<std::uint16_t>("port")).to_json()); }},
    {"check_dependency", Kind::async,
     [](const Call& c) { return ok(det::check_dependency(c.arg<std::string>("name")).to_json()); }},
    {"detect_platform", Kind::sync, [](const Call&) { return ok(det::detect_platform().to_json()); }},
    {"silent_install_node", Kind::async,
     [](const Call& c) {
         auto archive = c.arg<std::string>("archivePath");
         // The type is written out so that AbsolutePath converts to std::string here; with auto
         // the variable would stay an AbsolutePath.
         std::string dir = c.arg<AbsolutePath>("installDir");
         return install_answer(ins::silent_install_node(c.app(), archive, dir));
     }},
    {"install_vostrelk_via_npm", Kind::async,
     [](const Call& c) {
         // Building this reads all the arguments, so a bad one fails the command before npm is
         // started.
         NpmArgs a(c);
         return install_answer(
             ins::install_vostrelk_via_npm(c.app(), a.install_dir, a.node_path, a.version, a.registry));
     }},
    {"install_vostrelk_via_npm_progress", Kind::async,
     [](const Call& c) {
         NpmArgs a(c);
         return install_answer(
             ins::install_vostrelk_via_npm_progress(c.app(), a.install_dir, a.node_path, a.version, a.registry));
     }},
    {"cancel_npm_install", Kind::sync,
     [](const Call&) {
         // Raises a shared flag and returns at once. The success means that the wish to cancel is
         // recorded, not that a running install has ended. Being sync, the row does not wait
         // behind an install's own async work.
         ins::NPM_INSTALL_CANCELLED.store(true);
         return ok();
     }},
    {"reset_npm_install_cancel", Kind::sync,
     [](const Call&) {
         // The flag keeps its value between calls, and neither npm row in this table lowers it.
         // Calling this during an install would take back a cancel that has not been noticed yet.
         ins::NPM_INSTALL_CANCELLED.store(false);
         return ok();
     }},
    {"ensure_path_env", Kind::async,
     [](const Call& c) { return answer(ins::ensure_path_env(c.app(), c.arg<AbsolutePath>("dir"))); }},
    {"get_shell_integration_status", Kind::async,
     [](const Call&) { return ok(shi::get_shell_integration_status().to_json()); }},
    {"setup_shell_integration", Kind::async,
     [](const Call& c) { return answer(shi::setup_shell_integration(c.app(), c.arg<bool>("enable"))); }},
    {"open_terminal", Kind::async, [](const Call&) { return answer(shi::open_terminal()); }},
    {"open_terminal_with_command", Kind::async,
     [](const Call& c) { return answer(shi::open_terminal_with_command(c.arg<std::string>("command"))); }},
    {"run_install_script", Kind::async,
     [](const Call& c) {
         // The script type goes on as free text; run_install_script has to deal with an unknown
         // one.
         auto type = c.arg<std::string>("scriptType");
         auto flags = c.flags("flags");
         return answer(commands::cli::run_install_script(c.app(), type, flags));
     }},
};
}  // namespace

// Callers see the rows through this span and cannot change them.
std::span<const Command> install_commands() { return kInstall; }

}  // namespace vk::ipc
