// The strict argument reader as the front end meets it: through real commands.
#include <gtest/gtest.h>

#include "test_home.h"

using testing_support::call;
using testing_support::ojson;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

TEST(ArgsIpc, UnsignedStepRefusesFloatNegativeOutOfRangeAndText) {
    TempHome h;
    const std::vector<std::pair<ojson, std::string>> cases = {
        {1.5, "invalid type: floating point `1.5`, expected u32"},
        {-1, "invalid value: integer `-1`, expected u32"},
        {4294967296LL, "invalid value: integer `4294967296`, expected u32"},
        {"2", "invalid type: string \"2\", expected u32"},
    };
    std::vector<ojson> input;
    for (const auto& [step, _] : cases)
        input.push_back(call("download_no_save", {{"url", "http://127.0.0.1:9/x"}, {"step", step}}));
    auto r = run_ipc(h, input);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Answers of asynchronous calls may arrive in any order: look for each text.
        bool found = false;
        for (std::size_t n = 0; n < cases.size(); ++n)
            found |= r.answer("download_no_save", n).value("err", "") ==
                     "invalid args `step` for command `download_no_save`: " + cases[i].second;
        EXPECT_TRUE(found) << cases[i].second;
    }
    // The body never ran: no download was logged.
    EXPECT_TRUE(r.events("deploy:progress").empty());
}

TEST(ArgsIpc, PortRefusesFloatNegativeAndOutOfRange) {
    TempHome h;
    auto r = run_ipc(h, {call("check_port_available", {{"port", 1.5}}), call("check_port_available", {{"port", -1}}),
                         call("check_port_available", {{"port", 70000}})});
    const std::string prefix = "invalid args `port` for command `check_port_available`: ";
    EXPECT_EQ(r.answer("check_port_available", 0)["err"], prefix + "invalid type: floating point `1.5`, expected u16");
    EXPECT_EQ(r.answer("check_port_available", 1)["err"], prefix + "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(r.answer("check_port_available", 2)["err"], prefix + "invalid value: integer `70000`, expected u16");
}

}  // namespace
