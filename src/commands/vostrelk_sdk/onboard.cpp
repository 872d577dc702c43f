/*
 * Builds the argument list for the tool's non-interactive set-up and classifies the text of a
 * failed run. The list starts with a fixed part, and auth_choice then decides which key and
 * endpoint options follow. The classifier works on text alone and shares no state with the
 * builder.
 */
#include "commands/vostrelk_sdk/onboard.h"

#include <cctype>

#include "commands/vostrelk_sdk/runner.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::onboard {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::onboard"); }

// Each option is added with its value or not at all, so an absent field never leaves a flag
// without its argument.
void add_custom_pairs(std::vector<std::string>& v, const OnboardArgs& a) {
    if (a.base_url) v.insert(v.end(), {"--custom-base-url", *a.base_url});
    if (a.model_id) v.insert(v.end(), {"--custom-model-id", *a.model_id});
    if (a.compatibility) v.insert(v.end(), {"--custom-compatibility", *a.compatibility});
}

// "1006" as a code of its own, not as digits inside a longer number such as a port or a size.
bool has_close_code_1006(const std::string& s) {
    // The cast matters: passing a negative char to isdigit is undefined, and the text may hold
    // non-ASCII bytes.
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    for (auto pos = s.find("1006"); pos != std::string::npos; pos = s.find("1006", pos + 1)) {
        // Looks at the neighbours within the bounds of the text: "code 1006)" matches, "10060" and
        // "21006" do not, and the search goes on after a rejected hit.
        bool before = pos > 0 && digit(s[pos - 1]);
        bool after = pos + 4 < s.size() && digit(s[pos + 4]);
        if (!before && !after) return true;
    }
    return false;
}
}  // namespace

// Every element is one process argument, so values need no quoting.
std::vector<std::string> build_onboard_args(const OnboardArgs& a) {
    std::vector<std::string> v = {"onboard",
                                  "--non-interactive",
                                  "--accept-risk",
                                  "--mode",
                                  "local",
                                  "--auth-choice",
                                  a.auth_choice,
                                  "--gateway-port",
                                  std::to_string(a.gateway_port),
                                  "--gateway-bind",
                                  "loopback",
                                  "--daemon-runtime",
                                  "node",
                                  "--skip-skills"};
    if (a.install_daemon) v.emplace_back("--install-daemon");
    // Placed after the daemon flag, so "skip" can still install the daemon but carries no key or
    // endpoint options.
    if (a.auth_choice == "skip") return v;
    // This choice has its own key flag and ignores cli_flag; returning here keeps the general key
    // handling below from adding the key twice.
    if (a.auth_choice == "custom-api-key") {
        if (a.api_key) v.insert(v.end(), {"--custom-api-key", *a.api_key, "--secret-input-mode", "plaintext"});
        add_custom_pairs(v, a);
        return v;
    }
    // The key needs a provider-specific flag. Without one it is left out with a warning and the
    // remaining arguments are still returned.
    if (a.api_key && a.cli_flag) {
        v.insert(v.end(), {*a.cli_flag, *a.api_key, "--secret-input-mode", "plaintext"});
    } else if (a.api_key) {
        logger()->warn("[onboard] auth_choice='{}' 有 api_key 但无 cli_flag，跳过 key flag", a.auth_choice);
    }
    if (a.auth_choice == "vllm" || a.auth_choice == "sglang" || a.auth_choice == "ollama" ||
        a.auth_choice == "lmstudio")
        add_custom_pairs(v, a);
    return v;
}

// The text is lowered first, so the search words must be lower-case. One hit is enough, except
// that "gateway" and "websocket" count only together, in any order.
bool is_gateway_timing_error(std::string_view text) {
    std::string s = vk::text::to_lower_ascii(text);
    auto has = [&](const char* n) { return s.find(n) != std::string::npos; };
    return has("gateway closed") || has_close_code_1006(s) || has("abnormal closure") || has("no close reason") ||
           has("schtasks") || has("service install") || (has("gateway") && has("websocket"));
}

}  // namespace commands::vostrelk_sdk::onboard
