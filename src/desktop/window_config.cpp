#include "desktop/window_config.h"

namespace desktop {

bool is_app_url(const std::string& url) {
    const std::string prefix = std::string(kAppOrigin) + "/";
    return url.compare(0, prefix.size(), prefix) == 0 || url == kAppOrigin;
}

std::string resolve_app_url(const std::string& url) {
    // An address with a scheme of its own is absolute.
    auto colon = url.find(':');
    auto slash = url.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return url;
    std::string rel = url;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    return std::string(kAppOrigin) + "/" + rel;
}

}  // namespace desktop
