// Commands of installation and environment.
#include "commands/install/node_install.h"
#include "commands/install/npm.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace ins = commands::install;

template <class T>
Answer install_answer(const vk::result<T>& r) {
    if (!r) return err(json(r.error()));
    return ok(r->to_json());
}

struct NpmArgs {
    std::string install_dir, node_path, version;
    std::optional<std::string> registry;
    explicit NpmArgs(const Call& c)
        : install_dir(c.arg<std::string>("installDir")),
          node_path(c.arg<std::string>("nodePath")),
          version(c.arg<std::string>("version")),
          registry(c.opt<std::string>("registry")) {}
};

constexpr Command kInstall[] = {
    {"silent_install_node", Kind::async,
     [](const Call& c) {
         auto archive = c.arg<std::string>("archivePath");
         auto dir = c.arg<std::string>("installDir");
         return install_answer(ins::silent_install_node(c.app(), archive, dir));
     }},
    {"install_vostrelk_via_npm", Kind::async,
     [](const Call& c) {
         NpmArgs a(c);
         return install_answer(ins::install_vostrelk_via_npm(c.app(), a.install_dir, a.node_path, a.version, a.registry));
     }},
    {"install_vostrelk_via_npm_progress", Kind::async,
     [](const Call& c) {
         NpmArgs a(c);
         return install_answer(
             ins::install_vostrelk_via_npm_progress(c.app(), a.install_dir, a.node_path, a.version, a.registry));
     }},
    {"cancel_npm_install", Kind::sync,
     [](const Call&) {
         ins::NPM_INSTALL_CANCELLED.store(true);
         return ok();
     }},
    {"reset_npm_install_cancel", Kind::sync,
     [](const Call&) {
         ins::NPM_INSTALL_CANCELLED.store(false);
         return ok();
     }},
};
}  // namespace

std::span<const Command> install_commands() { return kInstall; }

}  // namespace vk::ipc
