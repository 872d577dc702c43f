#include <gtest/gtest.h>

#include "commands/pcid/pcid.h"

namespace p = commands::pcid;

namespace {

TEST(PcidParsers, IoregSkipsEmptyQuotedValues) {
    std::string out =
        "  |   \"IOPlatformSerialNumber\" = \"\"\n"
        "  |   \"IOPlatformSerialNumber\" = \"C02XK0ABJG5J\"\n";
    EXPECT_EQ(p::parse_ioreg_serial(out), "C02XK0ABJG5J");
    EXPECT_FALSE(p::parse_ioreg_serial("IOPlatformSerialNumber\n"));
}

TEST(PcidParsers, ProfilerAndDiskutil) {
    EXPECT_EQ(p::parse_profiler_uuid("      Hardware UUID: 1A2B-3C\r\n"), "1A2B-3C");
    // First pass matches case-insensitively, taking the first non-empty value.
    EXPECT_EQ(p::parse_diskutil("   Device Identifier: disk0\n   Disk / Partition UUID:   \n   SERIAL NUMBER: S3X\n"), "S3X");
    EXPECT_EQ(p::parse_diskutil("   Volume UUID: V-1\n"), "V-1");
    EXPECT_FALSE(p::parse_diskutil("   Device Node: /dev/disk0\n"));
}

struct MacCase {
    const char* out;
    std::optional<std::string> mac;
};

class NetworksetupMac : public ::testing::TestWithParam<MacCase> {};

TEST_P(NetworksetupMac, FindsFirstRealAddress) { EXPECT_EQ(p::parse_networksetup_mac(GetParam().out), GetParam().mac); }

INSTANTIATE_TEST_SUITE_P(Cases, NetworksetupMac,
                         ::testing::Values(MacCase{"Ethernet Address: 00:00:00:00:00:00 A4-83-E7-1B-2C-3D\n",
                                                   "a4:83:e7:1b:2c:3d"},
                                           MacCase{"Ethernet Address: a4:83:e7:1b:2c:3d", "a4:83:e7:1b:2c:3d"},
                                           MacCase{"short", std::nullopt},
                                           MacCase{"Ethernet Address: (null)\n", std::nullopt},
                                           MacCase{"é4:83:e7:1b:2c:3d é4:83:e7:1b:2c:3", std::nullopt}),
                         [](const auto& i) { return std::to_string(i.index); });

TEST(PcidParsers, IfconfigSkipsZeroAddress) {
    std::string out = "en0: flags=8863\n\tether 00:00:00:00:00:00\n\tether a4:83:E7:1b:2c:3d \n";
    EXPECT_EQ(p::parse_ifconfig_mac(out), "a4:83:E7:1b:2c:3d");
}

TEST(PcidParsers, DigestInputWithOnlyMac) {
    p::HardwareFacts f;
    f.mac = "a4:83:e7:1b:2c:3d";
    EXPECT_EQ(p::digest_input(f), "serial=;uuid=;disk=;mac=a4:83:e7:1b:2c:3d");
}

}  // namespace
