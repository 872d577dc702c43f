// The pure parts of the gateway control and the uninstall: the process listings, the
// doctor's report, the start's trigger words, the crontab filter and the figures.
#include <gtest/gtest.h>

#include "commands/cleanup/cleanup.h"
#include "commands/cleanup/find_pid.h"
#include "commands/cli/doctor_commands.h"
#include "commands/cli/gateway_control.h"
#include "commands/cli/gateway_settings.h"
#include "commands/cli/gateway_status.h"
#include "platform/services.h"

namespace {

using commands::cli::DoctorCheckItem;

// The text reads as [days-][[hours:]minutes:]seconds, so "2-03:04:05" is 172800 + 10800 + 240 + 5
// = 183845. Parts that are not numbers count as zero ("a:b" gives 0, "x-00:10" gives 10), while
// empty text or more than three clock parts gives no value. A lone number after the days is
// seconds, not hours.
TEST(GatewayParsing, UptimeFromElapsedTime) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"4", 4},
        {"05:07", 307},
        {"1:02:03", 3723},
        {"2-03:04:05", 183845},
        {"12-00:00:00", 1036800},
        {"a:b", 0},
        {"1:2:3:4", std::nullopt},
        {"", std::nullopt},
        {"  00:09\n", 9},
        {"x-00:10", 10},
        {"3-7", 3 * 86400 + 7},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(commands::cli::parse_etime(text), want) << '"' << text << '"';
}

// Only the first line counts, and it must be one whole number once surrounding blanks are trimmed:
// an empty first line gives nothing even when a pid follows. A leading plus is accepted, a minus
// is not, and 4294967296 is refused because it is one more than 32 bits can hold.
TEST(GatewayParsing, FirstPidOfListing) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"4242\n", 4242},
        {"17\r\n18\n", 17},
        {"  +99 \n", 99},
        {"", std::nullopt},
        {"abc\n", std::nullopt},
        {"\n123\n", std::nullopt},
        {"4294967296\n", std::nullopt},
        {"-5\n", std::nullopt},
        {"12 34\n", std::nullopt},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(commands::cleanup::parse_first_pid(text), want) << '"' << text << '"';
}

// Text that is no number, empty text included, yields 501 rather than an error, so a caller cannot
// tell the fallback from a real 501.
TEST(GatewayParsing, UserIdFallsBackTo501) {
    EXPECT_EQ(commands::cleanup::parse_uid("501\n"), 501u);
    EXPECT_EQ(commands::cleanup::parse_uid("+1000"), 1000u);
    EXPECT_EQ(commands::cleanup::parse_uid(""), 501u);
    EXPECT_EQ(commands::cleanup::parse_uid("root"), 501u);
    EXPECT_EQ(commands::cleanup::launchd_target(501), "gui/501/ai.vostrelk.gateway");
}

// The words may stand anywhere in the output, on a later line too. The last case holds the tool's
// name and "gateway" yet must not match, so those words alone are no trigger.
TEST(GatewayParsing, InstallTriggerWordsInAnyCase) {
    EXPECT_TRUE(commands::cli::has_install_trigger("Service NOT LOADED\n"));
    EXPECT_TRUE(commands::cli::has_install_trigger("x\nRun: vostrelk Gateway Install"));
    EXPECT_TRUE(commands::cli::has_install_trigger("plist MISSING"));
    EXPECT_TRUE(commands::cli::has_install_trigger("service not installed"));
    EXPECT_FALSE(commands::cli::has_install_trigger("Started LaunchAgent ai.vostrelk.gateway\n"));
}

// The kept text must be accepted by `crontab -`: a final newline whenever a line is kept.
TEST(GatewayParsing, CrontabWithoutToolLinesEndsWithNewline) {
    std::uint32_t dropped = 0;
    // The tool's name is matched without regard to case, and the blank line survives as a kept
    // line.
    auto kept = commands::cleanup::crontab_without_tool("0 1 * * * backup\n*/5 * * * * VOSTRELK ping\n\n", dropped);
    ASSERT_TRUE(kept);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(*kept, "0 1 * * * backup\n\n");

    // When every line goes, the result is an empty string, which is different from no value:
    // something was removed and nothing is left.
    kept = commands::cleanup::crontab_without_tool("a vostrelk\r\nb Vostrelk", dropped);
    ASSERT_TRUE(kept);
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(*kept, "");

    // No value means there was nothing to remove. The count still holds 2 from the call before, so
    // the zero shows that it is reset on each call.
    EXPECT_FALSE(commands::cleanup::crontab_without_tool("0 1 * * * backup\n", dropped));
    EXPECT_EQ(dropped, 0u);
    EXPECT_FALSE(commands::cleanup::crontab_without_tool("", dropped));
}

TEST(GatewayParsing, RootDiskFigures) {
    using platform::Disk;
    // The pair is used and total: 100 - 30 = 70 of 100. The first "/" entry wins over the later
    // one, and other mount points are passed over.
    EXPECT_EQ(commands::cli::root_disk_figures({{"/boot", 10, 5}, {"/", 100, 30}, {"/", 7, 1}}),
              (std::pair<std::uint64_t, std::uint64_t>{70, 100}));
    EXPECT_EQ(commands::cli::root_disk_figures({{"/home", 10, 5}}), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    // More space available than the total gives 0 used; a plain unsigned subtraction would wrap
    // round to a huge number.
    EXPECT_EQ(commands::cli::root_disk_figures({{"/", 10, 50}}), (std::pair<std::uint64_t, std::uint64_t>{0, 10}));
}

TEST(GatewayParsing, CpuUsageIsTheClampedMean) {
    using platform::CpuTimes;
    EXPECT_DOUBLE_EQ(platform::cpu_usage_between({}, {}), 0);
    // The first CPU was busy for 50 of 100 ticks and the second for 0 of 100, so the mean of 50%
    // and 0% is 25.
    EXPECT_DOUBLE_EQ(platform::cpu_usage_between({{0, 0}, {10, 100}}, {{50, 100}, {10, 200}}), 25);
    // No time passed between the samples, which must give 0 and not a division by zero.
    EXPECT_DOUBLE_EQ(platform::cpu_usage_between({{0, 0}}, {{0, 0}}), 0);
    // The two samples are taken back to back, so only the range of the result can be checked.
    const double live = platform::cpu_usage_between(platform::sample_cpus(), platform::sample_cpus());
    EXPECT_GE(live, 0);
    EXPECT_LE(live, 100);
    EXPECT_GT(platform::memory_figures().total_bytes, 0u);
}

// The wanted items are title, status and message, in the order the sections appear in the report.
struct ReportCase {
    const char* name;
    std::string report;
    std::vector<DoctorCheckItem> want;
};

TEST(DoctorReport, SectionsStatusesAndMessages) {
    // A run of line characters closed by a corner, as drawn after a title; the parser must strip
    // it from the title and take no message from lines made of it.
    const std::string rule = "\u2500\u2500\u2500\u2500\u256e";
    const ReportCase cases[] = {
        {"titled with rule",
         "\u25c7  Gateway " + rule + "\n\u2502  Gateway reachable  \u2502\n\u251c" + rule + "\n",
         {{"Gateway", "pass", "Gateway reachable"}}},
        {"title without rule and empty title",
         "\u25c7 Plain title\n\u25c7\n\u2502 x\n",
         {{"Plain title", "pass", ""}, {"", "pass", "x"}}},
        {"fix hint fails with empty message", "\u25c7 Auth\n\u2502 Fix: run vostrelk login\n", {{"Auth", "fail", ""}}},
        {"list item skipped for message",
         "\u25c7 Models\n\u2502 - gpt\n\u2502 Default model set\n",
         {{"Models", "pass", "Default model set"}}},
        {"warn words",
         "\u25c7 A\n\u2502 Skipped probe\n\u25c7 B\nWarning: slow\n",
         {{"A", "warn", "Skipped probe"}, {"B", "warn", "Warning: slow"}}},
        {"fail words beat warn",
         "\u25c7 A\n\u2502 not ready\n\u25c7 B\n\u2502 ERROR here, warn too\n",
         {{"A", "fail", "not ready"}, {"B", "fail", "ERROR here, warn too"}}},
        {"framed line before first section joins it",
         "intro text ignored\n\u2502 Missing config\n\u250c start\n\u25c7 First\n\u2502 later\n",
         {{"First", "fail", "Missing config"}}},
        {"CRLF and blank lines",
         "\u25c7 Net\r\n\r\n\u2502 ok \u2502\r\n\u2514" + rule + "\r\n",
         {{"Net", "pass", "ok"}}},
        {"no section", "just text\n", {}},
    };
    // The whole list is compared, so a surplus or missing section fails the case as well as a
    // wrong status.
    for (const auto& c : cases) EXPECT_EQ(commands::cli::parse_doctor_report(c.report), c.want) << c.name;
}

// The limit is in bytes and includes the ellipsis, which takes 3 bytes in UTF-8: 121 letters
// become 117 plus the ellipsis, 120 in all.
TEST(DoctorReport, MessageCutAt120Bytes) {
    const std::string ascii121(121, 'a');
    EXPECT_EQ(commands::cli::build_doctor_check("t", {ascii121}).message, std::string(117, 'a') + "\u2026");
    auto cjk = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\u4e2d";
        return s;
    };
    // Each of these characters takes 3 bytes, so 40 of them are exactly 120 and stay whole, while
    // 41 make 123 and are cut to 39 (117 bytes) plus the ellipsis.
    const std::string cjk39 = cjk(39), cjk40 = cjk(40), cjk41 = cjk(41);
    EXPECT_EQ(commands::cli::build_doctor_check("t", {cjk40}).message, cjk40);
    EXPECT_EQ(commands::cli::build_doctor_check("t", {cjk41}).message, cjk39 + "\u2026");
    // A section without any lines passes, since nothing in it speaks of a failure or a warning.
    EXPECT_EQ(commands::cli::build_doctor_check("t", {}).status, "pass");
}

}  // namespace
