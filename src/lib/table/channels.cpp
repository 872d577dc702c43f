// Commands of chat channels, channel plugins and skills.
#include "commands/channels_mgmt/channels_mgmt.h"
#include "commands/pelvask/pelvask.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace mgmt = commands::channels_mgmt;
namespace pelvask = commands::pelvask;
namespace provider = commands::pelvask::provider;

// `options` is a record of its own; a bad one fails like any other argument.
std::optional<provider::BrowseOptions> browse_options(const Call& c) {
    auto raw = c.opt<json>("options");
    // Missing options are no error: the search then runs with an empty optional.
    if (!raw) return std::nullopt;
    auto o = provider::BrowseOptions::from_json(*raw);
    // This helper returns options and not an Answer, so it reports a bad record by throwing, which
    // leaves the calling lambda before the search starts. For pelvask_search the text begins
    // "invalid args `options` for command `pelvask_search`: " and ends with the parser's own
    // reason.
    if (!o) throw ArgError("invalid args `options` for command `" + c.command() + "`: " + o.error());
    return *o;
}

// The rows fall into two groups: those calling mgmt handle channels and their plugins, those
// calling pelvask handle skills. All are async, so none of them holds up the window's thread.
constexpr Command kChannels[] = {
    {"add_channel", Kind::async,
     [](const Call& c) {
         auto channel = c.arg<std::string>("channel");
         auto flags = c.flags("flags");
         return answer(mgmt::add_channel(c.app(), channel, flags));
     }},
    {"disable_channel_plugin", Kind::async,
     [](const Call& c) { return answer(mgmt::disable_channel_plugin(c.app(), c.arg<std::string>("id"))); }},
    {"enable_channel_plugin", Kind::async,
     [](const Call& c) { return answer(mgmt::enable_channel_plugin(c.app(), c.arg<std::string>("id"))); }},
    {"get_channel_logs", Kind::async,
     [](const Call& c) {
         auto channel = c.arg<std::string>("channel");
         // No default is set here. When lines is absent the empty optional goes on, and the choice
         // is left to get_channel_logs.
         auto lines = c.opt<std::uint32_t>("lines");
         return answer(mgmt::get_channel_logs(channel, lines));
     }},
    {"get_channels_status", Kind::async, [](const Call&) { return answer(mgmt::get_channels_status()); }},
    {"install_channel_plugin", Kind::async,
     [](const Call& c) { return answer(mgmt::install_channel_plugin(c.app(), c.arg<std::string>("package"))); }},
    {"install_skill", Kind::async,
     [](const Call& c) { return answer(pelvask::install_skill(c.arg<std::string>("slug"))); }},
    // Reads the configuration, whose size is the user's: never on the window's thread.
    {"is_skill_installed", Kind::async,
     [](const Call& c) { return ok(pelvask::is_skill_installed(c.arg<std::string>("slug"))); }},
    {"launch_channel_login", Kind::async,
     [](const Call& c) { return answer(mgmt::launch_channel_login(c.arg<std::string>("channel"))); }},
    {"list_channels", Kind::async,
     [](const Call&) {
         auto r = mgmt::list_channels();
         if (!r) return err(r.error());
         // Starting from json::array() matters for an empty list: the answer is then [], whereas a
         // default json would be null and break a caller that loops over it.
         json out = json::array();
         for (const auto& item : *r) out.push_back(item.to_json());
         // The array is local and not used again, so it is moved out and its items are not copied.
         return ok(std::move(out));
     }},
    {"list_plugins", Kind::async, [](const Call&) { return answer(mgmt::list_plugins()); }},
    {"pelvask_get_detail", Kind::async,
     [](const Call& c) {
         // Detail, readme and search go through PROVIDER(), while install_skill and
         // is_skill_installed call the pelvask namespace directly. The record has its own
         // to_json(), hence the error check by hand before it is read.
         auto r = pelvask::PROVIDER().get_detail(c.arg<std::string>("slug"));
         if (!r) return err(r.error());
         return ok(r->to_json());
     }},
    {"pelvask_get_readme", Kind::async,
     [](const Call& c) { return answer(pelvask::PROVIDER().get_readme(c.arg<std::string>("slug"))); }},
    {"pelvask_search", Kind::async,
     [](const Call& c) {
         auto query = c.arg<std::string>("query");
         auto limit = c.opt<std::uint32_t>("limit");
         auto cursor = c.opt<std::string>("cursor");
         // Options are parsed last, so a bad query, limit or cursor is reported ahead of a bad
         // options record. Nothing is searched until all four have been read.
         auto options = browse_options(c);
         auto r = pelvask::PROVIDER().search(query, limit, cursor, options);
         if (!r) return err(r.error());
         return ok(r->to_json());
     }},
    {"remove_channel", Kind::async,
     [](const Call& c) { return answer(mgmt::remove_channel(c.app(), c.arg<std::string>("channel"))); }},
    {"uninstall_channel_plugin", Kind::async,
     [](const Call& c) { return answer(mgmt::uninstall_channel_plugin(c.app(), c.arg<std::string>("id"))); }},
    {"write_channel_config", Kind::async,
     [](const Call& c) {
         auto channel = c.arg<std::string>("channel");
         // The configuration is read with record(), not arg<json>(), and handed over in one piece;
         // this row does not look at its fields.
         auto config = c.record("config");
         return answer(mgmt::write_channel_config(channel, config));
     }},
};
}  // namespace

// Valid for the whole run, as the array behind it has static storage.
std::span<const Command> channels_commands() { return kChannels; }

}  // namespace vk::ipc
