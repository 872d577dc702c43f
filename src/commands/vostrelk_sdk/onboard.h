// The tool's non-interactive set-up: its argument list, the masked display of it,
// and the test for a gateway that was not ready yet when the tool finished.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands::vostrelk_sdk::onboard {

struct OnboardArgs {
    std::string auth_choice;
    std::optional<std::string> api_key;
    std::optional<std::string> base_url;
    std::optional<std::string> model_id;
    std::optional<std::string> compatibility;
    std::optional<std::string> cli_flag;
    std::uint16_t gateway_port = 0;
    bool install_daemon = false;
};

std::vector<std::string> build_onboard_args(const OnboardArgs& a);
// A closed or not yet reachable gateway: the tool saved its configuration all the same.
bool is_gateway_timing_error(std::string_view text);

}  // namespace commands::vostrelk_sdk::onboard
