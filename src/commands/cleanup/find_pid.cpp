#include "commands/cleanup/find_pid.h"

#include <string>

#include "lib/logging.h"
#include "lib/process.h"
#include "lib/text.h"
#include "platform/services.h"

namespace commands::cleanup {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::cleanup"); }
}  // namespace

std::optional<std::uint32_t> parse_first_pid(std::string_view listing) {
    auto nl = listing.find('\n');
    std::string_view first = listing.substr(0, nl);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    first = vk::text::trim_unicode(first);
    return vk::text::parse_decimal<std::uint32_t>(first);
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

}  // namespace commands::cleanup
