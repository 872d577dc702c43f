// Commands of the upgrades: the tool upgrade in tiers, the application's own update
// and the update-information request.
#include "commands/upgrade/upgrade.h"

#include "commands/cli_upgrade/check.h"
#include "commands/cli_upgrade/snapshot.h"
#include "commands/cli_upgrade/tiered.h"
#include "commands/install/kept_tree.h"
#include "commands/vinfo/vinfo.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace cu = commands::cli_upgrade;
namespace up = commands::upgrade;
namespace vi = commands::vinfo;

// Answers for results whose value has a to_json member and whose error converts straight to JSON.
// A result without a value does not fit here, since r->to_json() needs one.
template <class T>
Answer record(const vk::result<T>& r) {
    if (!r) return err(json(r.error()));
    return ok(r->to_json());
}

// UpdateError answers: the code text alone.
template <class T>
Answer coded(const vk::result<T, commands::update_error::UpdateError>& r) {
    if (!r) return err(r.error().to_json());
    // The choice is made at compile time because a void result has no value to convert, and the
    // other branch would not compile for it. Success without a value is answered as JSON null.
    if constexpr (std::is_void_v<T>) {
        return ok(nullptr);
    } else {
        return ok(json(r.value()));
    }
}

// The wrapper follows the error type of the call: record for the tool upgrade, coded for the
// operations that fail with an UpdateError. Calls whose outcome is not a result are answered with
// ok directly.
constexpr Command kUpgrade[] = {
    // Once a start: whether an interrupted upgrade's earlier tool was put back, for the page to say so.
    {"take_restored_upgrade", Kind::async, [](const Call&) { return ok(commands::install::take_restored_at_start()); }},
    {"check_cli_update", Kind::async,
     [](const Call& c) { return record(cu::check_cli_update(c.arg<std::string>("manifestJson"))); }},
    {"install_member_deps_snapshot", Kind::async,
     [](const Call& c) {
         auto m = c.arg<std::string>("manifestJson");
         // Spelled as std::string, not auto, so that the AbsolutePath read from the call is
         // converted to text here.
         std::string dir = c.arg<AbsolutePath>("installDir");
         return record(cu::install_member_deps_snapshot(c.app(), m, dir));
     }},
    {"install_cli_upgrade_tiered", Kind::async,
     [](const Call& c) {
         // The values read with opt may be missing from the call and are handed on as they come.
         // The manifest, the install directory and the snapshot choice are read with arg.
         cu::UpgradeArgs a;
         a.manifest_json = c.arg<std::string>("manifestJson");
         a.install_dir = c.arg<AbsolutePath>("installDir");
         a.node_archive = c.opt<std::string>("nodeArchive");
         a.target_node_version = c.opt<std::string>("targetNodeVersion");
         a.registry = c.opt<std::string>("registry");
         a.use_cdn_snapshot = c.arg<bool>("useCdnSnapshot");
         a.snapshot_archive = c.opt<std::string>("snapshotArchive");
         return record(cu::install_cli_upgrade_tiered(c.app(), a));
     }},
    {"cancel_install_cli_upgrade", Kind::async,
     [](const Call& c) {
         // The answer says only that the cancel call returned. The outcome of the upgrade itself
         // is the answer of install_cli_upgrade_tiered.
         cu::cancel_install_cli_upgrade(c.app());
         return ok();
     }},
    {"request_upgrade_snapshot_switch", Kind::sync,
     [](const Call&) {
         // Neither the application nor an argument is passed, so the request can reach a running
         // upgrade only through state outside this call.
         cu::request_upgrade_snapshot_switch();
         return ok();
     }},
    {"install_update", Kind::sync,
     [](const Call& c) { return coded(up::install_update(c.app(), c.arg<std::string>("filePath"))); }},
    {"get_app_version", Kind::sync, [](const Call&) { return ok(up::get_app_version()); }},
    {"get_platform_key", Kind::sync, [](const Call&) { return ok(up::get_platform_key()); }},
    {"compare_versions", Kind::sync,
     [](const Call& c) {
         // Read into locals first, because C++ does not fix the order in which function arguments
         // are evaluated. This way "a" is read before "b".
         auto a = c.arg<std::string>("a");
         auto b = c.arg<std::string>("b");
         return ok(up::compare_versions(a, b));
     }},
    {"get_temp_dir", Kind::sync, [](const Call&) { return coded(up::get_temp_dir()); }},
    {"download_update", Kind::async,
     [](const Call& c) {
         auto url = c.arg<std::string>("url");
         std::string save = c.arg<AbsolutePath>("savePath");
         auto md5 = c.arg<std::string>("expectedMd5");
         return coded(up::download_update(c.app(), url, save, md5));
     }},
    {"cancel_download", Kind::sync,
     [](const Call&) {
         up::cancel_download_update();
         return ok();
     }},
    {"check_update_vinfo", Kind::async,
     [](const Call& c) {
         vi::VinfoRequest r;
         // The keys are the field names themselves; a and u are read as unsigned 32-bit numbers,
         // the others as text.
         r.s = c.arg<std::string>("s");
         r.v = c.arg<std::string>("v");
         r.a = c.arg<std::uint32_t>("a");
         r.u = c.arg<std::uint32_t>("u");
         r.p = c.arg<std::string>("p");
         r.lang = c.arg<std::string>("lang");
         return coded(vi::check_update_vinfo(r));
     }},
};
}  // namespace

// Like the shell's table, this one has static storage, so the span does not dangle.
std::span<const Command> upgrade_commands() { return kUpgrade; }

}  // namespace vk::ipc
