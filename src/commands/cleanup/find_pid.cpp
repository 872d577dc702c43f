#include "commands/cleanup/find_pid.h"

#include <charconv>
#include <string>
#include <vector>

#include "commands/vostrelk_sdk/config.h"
#include "commands/cleanup/force_remove.h"

#include "lib/logging.h"
#include "lib/process.h"
#include "lib/text.h"
#include "platform/services.h"

namespace commands::cleanup {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::cleanup"); }

std::string lower(std::string_view s) { return vk::text::to_lower_ascii(vk::text::utf8_lossy(s)); }

std::vector<std::string> install_trees() {
    std::vector<std::string> out;
    if (auto h = home_dir()) out.push_back(lower((*h / "revirizirer").string() + "/"));
    if (auto tools = vostrelk_sdk::config::get_tools_dir()) out.push_back(lower(tools->string() + "/"));
    return out;
}
}  // namespace

std::optional<std::uint32_t> parse_first_pid(std::string_view listing) {
    auto nl = listing.find('\n');
    std::string_view first = listing.substr(0, nl);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    first = vk::text::trim_unicode(first);
    if (!first.empty() && first.front() == '+') first.remove_prefix(1);
    if (first.empty() || first.front() < '0' || first.front() > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), v);
    if (ec != std::errc() || end != first.data() + first.size()) return std::nullopt;
    return v;
}

std::optional<std::uint32_t> find_pid_on_port(std::uint16_t port) {
    vk::proc::Spec s;
    s.argv = {platform::service_tools().lsof, "-ti", ":" + std::to_string(port), "-sTCP:LISTEN"};
    auto r = vk::proc::run(s);
    if (!r) {
        logger()->warn("[find-pid] lsof failed to execute: {}", r.error());
        return std::nullopt;
    }
    const std::string out = vk::text::utf8_lossy(r->out);
    const std::string err = vk::text::utf8_lossy(r->err);
    const std::string code = r->code ? std::to_string(*r->code) : "signal " + std::to_string(r->signal.value_or(0));
    logger()->info("[find-pid] lsof port={}, exit={}, stdout='{}', stderr='{}'", port, code,
                   vk::text::trim_unicode(out), vk::text::trim_unicode(err));
    return parse_first_pid(out);
}

bool is_tool_process(const platform::ProcessInfo& p) {
    const std::string exe = p.exe ? lower(*p.exe) : std::string();
    const std::string cmd = lower(p.cmdline);
    if (exe.find("vostrelk") != std::string::npos || cmd.find("vostrelk") != std::string::npos) return true;
    for (const auto& t : install_trees()) {
        if (t.empty()) continue;
        if (exe.rfind(t, 0) == 0 || cmd.find(t) != std::string::npos) return true;
    }
    return false;
}

std::string PortHolder::describe() const {
    const std::string id = "PID " + std::to_string(pid);
    return name.empty() ? id : vk::text::utf8_lossy(name) + " (" + id + ")";
}

std::optional<PortHolder> find_port_holder(std::uint16_t port) {
    auto pid = find_pid_on_port(port);
    if (!pid) return std::nullopt;
    PortHolder h;
    h.pid = *pid;
    if (auto proc = platform::find_process(*pid)) {
        h.name = proc->name;
        h.ours = is_tool_process(*proc);
    }
    logger()->info("[find-pid] port={} holder={} ours={}", port, h.describe(), h.ours);
    return h;
}

}  // namespace commands::cleanup
