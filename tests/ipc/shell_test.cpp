// The shell's commands through ipc-runner.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <filesystem>

#include "core/text.h"
#include "test_home.h"

using testing_support::call;
using testing_support::in_turn;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// Command names match exactly, by case and by trailing blank. The error repeats the name as it was
// sent, which is why "Command greet  not found" has two blanks.
TEST(ShellIpc, GreetAndExactNames) {
    TempHome h;
    // An answer is looked up by command name and by its place among the calls of that name,
    // counted from 0, so the fourth call here is answer("greet", 1).
    auto r = run_ipc(h, {call("greet", {{"name", "小明"}}), call("Greet", {{"name", "x"}}),
                         call("greet ", {{"name", "x"}}), call("greet", {{"name", 7}})});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.answer("greet")["ok"], "Hello, 小明! Welcome to Vostrelk!");
    EXPECT_EQ(r.answer("Greet")["err"], "Command Greet not found");
    EXPECT_EQ(r.answer("greet ")["err"], "Command greet  not found");
    EXPECT_EQ(r.answer("greet", 1)["err"],
              "invalid args `name` for command `greet`: invalid type: integer `7`, expected a string");
}

TEST(ShellIpc, SetAppSettingWithoutValueLeavesFileUntouched) {
    TempHome h;
    // The blanks after the colons and the unknown key x would hardly survive a rewrite, so equal
    // text afterwards means the file was not written at all.
    const std::string before = "{\"close_to_tray\": true, \"x\": 1}";
    h.write(".vostrelk/app_settings.json", before);
    auto r = run_ipc(h, {call("set_app_setting", {{"key", "close_to_tray"}}),
                         call("update_tray_menu", {{"showText", 1}, {"checkUpdateText", "b"}, {"quitText", "c"}}),
                         call("update_tray_menu", {{"showText", ""}, {"checkUpdateText", ""}, {"quitText", ""}}),
                         call("get_app_settings")});
    EXPECT_EQ(r.answer("set_app_setting")["err"],
              "invalid args `value` for command `set_app_setting`: command set_app_setting missing required key value");
    EXPECT_EQ(h.read(".vostrelk/app_settings.json"), before);
    EXPECT_EQ(r.answer("update_tray_menu")["err"],
              "invalid args `showText` for command `update_tray_menu`: invalid type: integer `1`, expected a string");
    // Empty strings are valid menu texts; only a wrong type is refused.
    EXPECT_TRUE(r.answer("update_tray_menu", 1)["ok"].is_null());
    // The unknown key x is not passed on, and news_push_enabled, which the file lacks, is reported
    // with its default of true.
    EXPECT_EQ(r.answer("get_app_settings")["ok"].dump(), R"({"close_to_tray":true,"news_push_enabled":true})");
}

// An empty settings file (a crash mid-write by some other program, a full disk) no longer
// blocks every switch: close-to-tray can be turned off, and the empty file is kept aside.
TEST(ShellIpc, EmptySettingsFileIsSetAsideAndTheSwitchStored) {
    TempHome h;
    h.write(".vostrelk/app_settings.json", "");
    // The calls run one after another because each answer depends on the state the call before it
    // left.
    auto r = run_ipc(h, testing_support::in_turn({call("get_app_settings"),
                                                  call("set_app_setting", {{"key", "close_to_tray"}, {"value", false}}),
                                                  call("get_app_settings")}));
    // The empty file reads as the defaults, so the false that the last call reports can only come
    // from the stored switch.
    EXPECT_EQ(r.answer("get_app_settings")["ok"].dump(), R"({"close_to_tray":true,"news_push_enabled":true})");
    EXPECT_TRUE(r.answer("set_app_setting")["ok"].is_null()) << r.answer("set_app_setting").dump();
    EXPECT_EQ(r.answer("get_app_settings", 1)["ok"].dump(), R"({"close_to_tray":false,"news_push_enabled":true})");
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(h.home() / ".vostrelk"))
        if (e.path().filename().string().rfind("app_settings.json.damaged-", 0) == 0) aside.push_back(h.read(e.path()));
    // A vector with one empty string, not an empty vector: exactly one file was set aside, and its
    // content is the empty text it had.
    EXPECT_EQ(aside, std::vector<std::string>{""});
    EXPECT_NE(r.stderr_text.find("原文件已另存为"), std::string::npos);
}

TEST(ShellIpc, FlagsAndPlaceholders) {
    TempHome h;
    auto r = run_ipc(
        h, {call("is_ga4_debug_enabled"), call("is_devtools_enabled"), call("request_exit"),
            call("set_installer_language", {{"lang", 3}}), call("get_installer_language"), call("get_home_dir")});
    EXPECT_EQ(r.answer("is_ga4_debug_enabled")["ok"], false);
    EXPECT_EQ(r.answer("is_devtools_enabled")["ok"], false);
    EXPECT_TRUE(r.answer("request_exit")["ok"].is_null());
    // The language must be a string, so 3 is refused, and with nothing stored
    // get_installer_language answers null.
    EXPECT_TRUE(r.answer("set_installer_language").contains("err"));
    EXPECT_TRUE(r.answer("get_installer_language")["ok"].is_null());
    EXPECT_EQ(r.answer("get_home_dir")["ok"], h.home().string());
}

TEST(ShellIpc, DiskInfoListsRootOnly) {
    TempHome h;
    auto r = run_ipc(h, {call("get_disk_info")});
    auto text = r.answer("get_disk_info")["ok"].get<std::string>();
    // The command answers with a string that itself holds JSON, so it is parsed a second time
    // here.
    auto disks = json::parse(text);
    ASSERT_TRUE(disks.is_array());
    ASSERT_GE(disks.size(), 1u);
    for (const auto& d : disks) {
        auto mp = d["mount_point"].get<std::string>();
        // Only the root and volumes mounted under /Volumes may appear; other mount points have to
        // be left out of the list.
        EXPECT_TRUE(mp == "/" || mp.rfind("/Volumes/", 0) == 0) << mp;
    }
    // Keys are written in alphabetical order.
    EXPECT_EQ(text.find("{\"free_bytes\":"), 1u);
}

TEST(ShellIpc, OpenDirectoryNamesMissingPathAndUsesSystemOpener) {
    TempHome h;
    // Which opener is used depends on the platform, so both names are faked and the test looks at
    // the recorded call, whichever it was.
    h.fake_tool("xdg-open", "");
    h.fake_tool("open", "");
    auto r = run_ipc(h, in_turn({call("open_directory", {{"path", "/no/such dir"}}),
                                 call("open_directory", {{"path", h.home().string()}})}));
    EXPECT_EQ(r.answer("open_directory")["err"], "Directory does not exist: /no/such dir");
    EXPECT_TRUE(r.answer("open_directory", 1)["ok"].is_null()) << r.answer("open_directory", 1).dump();
    auto calls = h.tool_calls();
    // One call for two requests: the missing path was refused before the opener was started.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(h.home().string()), std::string::npos);
}

// Computes the expected device id on its own: the MD5 digest of 16 bytes as 32 hex digits in upper
// case. The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string md5_upper(const std::string& s) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr);
    std::string out = vk::text::hex_lower(std::string_view(reinterpret_cast<const char*>(md), len));
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

TEST(ShellIpc, DeviceIdFromHardwareToolsIsCachedAndReused) {
    TempHome h;
    h.fake_tool("ioreg", "    \"IOPlatformSerialNumber\" = \"C02SERIAL\"\n");
    h.fake_tool("system_profiler", "      Hardware UUID: 11111111-2222\n");
    h.fake_tool("diskutil", "   Disk / Partition UUID: DISK-UUID\n");
    // The address comes in upper case with dashes but enters the hashed text in lower case with
    // colons, so A4-83 becomes a4:83.
    h.fake_tool("networksetup", "Ethernet Address: A4-83-E7-1B-2C-3D\n");
    auto r = run_ipc(
        h, in_turn({call("get_cached_pcid"), call("get_device_id"), call("generate_pcid"), call("get_cached_pcid")}));
    // The facts are joined in this fixed order with their labels and hashed as one text; a change
    // of order or label would give the same machine a new id.
    std::string want = md5_upper("serial=C02SERIAL;uuid=11111111-2222;disk=DISK-UUID;mac=a4:83:e7:1b:2c:3d");
    // Reading the cache never collects anything: before the first get_device_id the answer is
    // null.
    EXPECT_TRUE(r.answer("get_cached_pcid")["ok"].is_null());
    EXPECT_EQ(r.answer("get_device_id")["ok"], want);
    EXPECT_EQ(r.answer("generate_pcid")["ok"], want);
    EXPECT_EQ(r.answer("get_cached_pcid", 1)["ok"], want);
    EXPECT_EQ(h.read(".vostrelk/pcid"), want);
    // The second and third calls came from the cache: each tool ran once (ifconfig not at all).
    EXPECT_EQ(h.tool_calls().size(), 4u);
}

TEST(ShellIpc, DeviceIdCacheRulesAndNoFacts) {
    TempHome h;
    // A stored id is trimmed but otherwise returned as it stands. The lower-case digits show that
    // it came from the file, since computed ids are upper case.
    h.write(".vostrelk/pcid", "  abcdef0123456789abcdef0123456789\n");
    auto r = run_ipc(h, {call("generate_pcid")});
    EXPECT_EQ(r.answer("generate_pcid")["ok"], "abcdef0123456789abcdef0123456789");
    EXPECT_TRUE(h.tool_calls().empty());

    TempHome bad;
    bad.write(".vostrelk/pcid", "abcdef0123456789abcdef012345678");  // 31 digits
    auto r2 = run_ipc(bad, {call("generate_pcid"), call("get_cached_pcid")});
    // The 31 digits do not count as an id, and no hardware tool is faked here. Without a single
    // fact the call fails instead of hashing four empty values, which would give such machines the
    // same id.
    EXPECT_EQ(r2.answer("generate_pcid")["err"], "Failed to collect any macOS hardware info");
    EXPECT_TRUE(r2.answer("get_cached_pcid")["ok"].is_null());
    EXPECT_EQ(bad.read(".vostrelk/pcid"), "abcdef0123456789abcdef012345678");
}

// The tools are asked at once: whichever answers first, each fact lands in its own place.
TEST(ShellIpc, DeviceIdFactsKeepTheirPlacesWhateverAnswersFirst) {
    TempHome h;
    h.fake_tool("ioreg", "    \"IOPlatformSerialNumber\" = \"C02SERIAL\"\n");
    // ioreg answers last although its fact comes first in the text, and diskutil comes in after
    // half a second, so joining the facts by arrival would give another hash.
    h.write(h.tools_dir() / "ioreg.sleep", "1");
    h.fake_tool("system_profiler", "      Hardware UUID: 11111111-2222\n");
    h.fake_tool("diskutil", "   Disk / Partition UUID: DISK-UUID\n");
    h.write(h.tools_dir() / "diskutil.sleep", "0.5");
    h.fake_tool("ifconfig", "\tether a4:83:e7:1b:2c:3d\n");
    auto r = run_ipc(h, {call("generate_pcid")});
    EXPECT_EQ(r.answer("generate_pcid")["ok"],
              md5_upper("serial=C02SERIAL;uuid=11111111-2222;disk=DISK-UUID;mac=a4:83:e7:1b:2c:3d"));
    // networksetup had no address, so ifconfig was asked after it; every other tool once.
    EXPECT_EQ(h.tool_calls().size(), 5u);
}

TEST(ShellIpc, HangingHardwareToolCountsAsEmpty) {
    TempHome h;
    h.fake_tool("ioreg", "    \"IOPlatformSerialNumber\" = \"SLOW\"\n");
    // The tool would sleep for a minute; the call must give up on it and carry on with what the
    // others found.
    h.write(h.tools_dir() / "ioreg.sleep", "60");
    h.fake_tool("ifconfig", "\tether a4:83:e7:1b:2c:3d\n");
    auto r = run_ipc(h, {call("generate_pcid")});
    // Missing facts keep their label with an empty value, and a single fact is enough for an id.
    EXPECT_EQ(r.answer("generate_pcid")["ok"], md5_upper("serial=;uuid=;disk=;mac=a4:83:e7:1b:2c:3d"));
}

}  // namespace
