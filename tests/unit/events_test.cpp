/*
 * Sends log, progress and error records into a recording app, then compares the payloads as exact
 * text. Comparing dumped text makes key order part of the check: "line" must precede "i18n_key",
 * which sorting by name would reverse.
 */
#include "commands/events.h"

#include <gtest/gtest.h>

#include "recording_app.h"

namespace {

TEST(Events, RecordsKeepTheirKeyOrderAndOmitAbsentKeys) {
    testing_support::RecordingApp app;
    commands::emit_plain_log(app, "");
    commands::emit_i18n_log_with_line(app, "下载中", "network.download_starting");
    commands::emit_i18n_log_with_line(app, "端口 18789", "cli.gateway_not_ready", json{{"port", 18789}});
    commands::emit_progress(app, {2, 50, 0});
    commands::emit_error(app, {4, "失败"});
    auto ev = app.events();
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].event, "deploy:log");
    EXPECT_EQ(ev[0].payload.dump(), R"({"line":""})");
    EXPECT_EQ(ev[1].payload.dump(), R"({"line":"下载中","i18n_key":"network.download_starting"})");
    EXPECT_EQ(ev[2].payload.dump(),
              R"({"line":"端口 18789","i18n_key":"cli.gateway_not_ready","i18n_params":{"port":18789}})");
    EXPECT_EQ(ev[3].event, "deploy:progress");
    // The whole numbers passed in come out as 50.0 and 0.0, so percent and speed are
    // floating-point while step stays an integer.
    EXPECT_EQ(ev[3].payload.dump(), R"({"step":2,"percent":50.0,"speed_kbps":0.0})");
    EXPECT_EQ(ev[4].event, "deploy:error");
    EXPECT_EQ(ev[4].payload.dump(), R"({"step":4,"message":"失败"})");
}

}  // namespace
