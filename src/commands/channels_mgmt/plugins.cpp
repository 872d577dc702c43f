// The channel plugin commands.
#include "commands/vostrelk_sdk/plugins.h"

#include "commands/channels_mgmt/channels_mgmt.h"
#include "core/logging.h"

namespace commands::channels_mgmt {

namespace plugins = commands::vostrelk_sdk::plugins;

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::channels_mgmt"); }

// The tool would read a leading "-" as one of its own options.
vk::status plain_argument(const std::string& value, const char* what) {
    // `what` only names the argument in the message: an id of "-x" gives "invalid plugin id: -x".
    // An empty value is not refused here.
    if (!value.empty() && value.front() == '-') return vk::fail(std::string("invalid plugin ") + what + ": " + value);
    return {};
}

// Drops the text the tool printed on success and keeps only the error, for commands whose answer
// is a plain true.
vk::result<bool> done(const vk::result<std::string>& r) {
    if (!r) return vk::fail(r.error());
    return true;
}

}  // namespace

// Shares extract_json with the channel status, so text before the first "{" is skipped and the
// keys keep the tool's order.
vk::result<json> list_plugins() {
    auto out = plugins::list_json();
    if (!out) return vk::fail(out.error());
    return extract_json(*out);
}

// Unlike the other plugin commands that change something, this one returns the tool's own output.
// A failure is both logged and returned.
vk::result<std::string> install_channel_plugin(desktop::AppHandle& app, const std::string& package) {
    logger()->info("[channels] install_channel_plugin: {}", package);
    if (auto ok = plain_argument(package, "package"); !ok) return vk::fail(ok.error());
    auto r = plugins::install(app, package);
    if (!r) logger()->error("[channels] install_channel_plugin '{}' 失败: {}", package, r.error());
    return r;
}

vk::result<bool> uninstall_channel_plugin(desktop::AppHandle& app, const std::string& id) {
    logger()->info("[channels] uninstall_channel_plugin: {}", id);
    if (auto ok = plain_argument(id, "id"); !ok) return vk::fail(ok.error());
    auto r = plugins::uninstall(app, id);
    // Logged before done() converts the result; the caller still receives the same error.
    if (!r) logger()->error("[channels] uninstall_channel_plugin '{}' 失败: {}", id, r.error());
    return done(r);
}

// Enabling and disabling write no log line here, so a failure shows only in the returned error.
vk::result<bool> enable_channel_plugin(desktop::AppHandle& app, const std::string& id) {
    if (auto ok = plain_argument(id, "id"); !ok) return vk::fail(ok.error());
    return done(plugins::enable(app, id));
}

vk::result<bool> disable_channel_plugin(desktop::AppHandle& app, const std::string& id) {
    if (auto ok = plain_argument(id, "id"); !ok) return vk::fail(ok.error());
    return done(plugins::disable(app, id));
}

}  // namespace commands::channels_mgmt
