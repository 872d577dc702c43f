#include "core/service_addresses.h"

#include <cstdlib>
#include <utility>

#include "core/text.h"

namespace vk::services {
namespace {

// Front-end key, then the variable that overrides it.
constexpr std::pair<const char*, const char*> kOverrides[] = {
    {"memberBaseUrl", "VOSTRELK_ACCOUNT_API_BASE"},
    {"eventReportBaseUrl", "VOSTRELK_EVENT_REPORT_BASE"},
    {"semInstallReportUrl", "VOSTRELK_INSTALL_REPORT_URL"},
    {"ga4BaseUrl", "VOSTRELK_GA4_BASE"},
    {"cdnBaseUrl", "VOSTRELK_CDN_BASE"},
    {"manifestApiUrl", "VOSTRELK_MANIFEST_URL"},
    {"remoteConfigUrl", "VOSTRELK_REMOTE_CONFIG_URL"},
    {"vinfoUrl", "VOSTRELK_VINFO_URL"},
    {"pelvaskApiBase", "PELVASK_API_BASE"},
    {"tokenBridgeUrl", "AI_TOKEN_BRIDGE_BASE"},
    {"tokenServiceUrl", "NEW_API_BASE"},
    {"npmRegistry", "VOSTRELK_NPM_REGISTRY"},
    {"nodeDistUrl", "VOSTRELK_NODE_DIST"},
    {"npmOfficialRegistry", "VOSTRELK_NPM_OFFICIAL_REGISTRY"},
    {"websiteUrl", "VOSTRELK_WEBSITE_URL"},
    // The GA4 stream is a setting of the build, which names none; a test world names one to see
    // what the relay is sent.
    {"ga4MeasurementId", "VOSTRELK_GA4_MEASUREMENT_ID"},
    {"ga4ApiSecret", "VOSTRELK_GA4_API_SECRET"},
};

}  // namespace

json front_end_overrides() {
    json out = json::object();
    for (const auto& [key, var] : kOverrides) {
        const char* v = std::getenv(var);
        if (v && *v && vk::text::is_valid_utf8(v)) out[key] = v;
    }
    return out;
}

std::string front_end_script() {
    // The JSON library writes the value, so no override can break out of the literal.
    return "window.__VK_SERVICES__ = Object.freeze(" + front_end_overrides().dump(-1, ' ', true) + ");";
}

}  // namespace vk::services
