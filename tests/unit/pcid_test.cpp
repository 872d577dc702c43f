/*
 * Checks how the hardware facts of a machine (serial, uuid, disk and mac) are read and joined into
 * one digest text. The macOS side feeds captured command output to parsers that pass over empty or
 * zero values and return nothing when no usable value is left. The Linux side builds a small
 * machine in a temporary folder and lets `linux_facts` read it through a root path, so the results
 * do not depend on the host. Both sides meet in `digest_input`, which must keep its form when
 * facts are missing.
 */
#include "commands/pcid/pcid.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fsutil.h"
#include "test_home.h"

namespace p = commands::pcid;

namespace {

TEST(PcidParsers, IoregSkipsEmptyQuotedValues) {
    std::string out =
        "  |   \"IOPlatformSerialNumber\" = \"\"\n"
        "  |   \"IOPlatformSerialNumber\" = \"C02XK0ABJG5J\"\n";
    EXPECT_EQ(p::parse_ioreg_serial(out), "C02XK0ABJG5J");
    // The key without a quoted value gives no serial rather than an empty one.
    EXPECT_FALSE(p::parse_ioreg_serial("IOPlatformSerialNumber\n"));
}

TEST(PcidParsers, ProfilerAndDiskutil) {
    // The line ends in CR LF, and the CR must not become part of the value.
    EXPECT_EQ(p::parse_profiler_uuid("      Hardware UUID: 1A2B-3C\r\n"), "1A2B-3C");
    // First pass matches case-insensitively, taking the first non-empty value.
    EXPECT_EQ(p::parse_diskutil("   Device Identifier: disk0\n   Disk / Partition UUID:   \n   SERIAL NUMBER: S3X\n"),
              "S3X");
    EXPECT_EQ(p::parse_diskutil("   Volume UUID: V-1\n"), "V-1");
    EXPECT_FALSE(p::parse_diskutil("   Device Node: /dev/disk0\n"));
}

struct MacCase {
    const char* name;
    const char* out;
    // `nullopt` means that the output holds no usable address.
    std::optional<std::string> mac;
};

class NetworksetupMac : public ::testing::TestWithParam<MacCase> {};

TEST_P(NetworksetupMac, FindsFirstRealAddress) { EXPECT_EQ(p::parse_networksetup_mac(GetParam().out), GetParam().mac); }

// The dash form comes back with colons and in lower case. In the non-ASCII case the first word has
// 17 characters and the second 17 bytes, the length of a real address, so a check of length alone
// would let one of them through.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworksetupMac,
    ::testing::Values(MacCase{"zero_address_passed_over", "Ethernet Address: 00:00:00:00:00:00 A4-83-E7-1B-2C-3D\n",
                              "a4:83:e7:1b:2c:3d"},
                      MacCase{"colon_form", "Ethernet Address: a4:83:e7:1b:2c:3d", "a4:83:e7:1b:2c:3d"},
                      MacCase{"too_short", "short", std::nullopt},
                      MacCase{"null_address", "Ethernet Address: (null)\n", std::nullopt},
                      MacCase{"non_ascii_digits", "é4:83:e7:1b:2c:3d é4:83:e7:1b:2c:3", std::nullopt}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(PcidParsers, IfconfigSkipsZeroAddress) {
    std::string out = "en0: flags=8863\n\tether 00:00:00:00:00:00\n\tether a4:83:E7:1b:2c:3d \n";
    // The case is kept here (`E7`), unlike the networksetup parser, which lowers it.
    EXPECT_EQ(p::parse_ifconfig_mac(out), "a4:83:E7:1b:2c:3d");
}

TEST(PcidParsers, DigestInputWithOnlyMac) {
    p::HardwareFacts f;
    f.mac = "a4:83:e7:1b:2c:3d";
    // All four labels stay in place with empty values, so a missing fact does not shift the
    // others.
    EXPECT_EQ(p::digest_input(f), "serial=;uuid=;disk=;mac=a4:83:e7:1b:2c:3d");
}

}  // namespace

namespace {

// A Linux machine in a folder: machine id, DMI identity, root volume link and two interfaces.
TEST(PcidLinuxFacts, ReadsMachineIdDmiRootVolumeAndDeviceMac) {
    testing_support::TempHome t;
    const auto r = t.root() / "machine";
    auto put = [&](const std::string& rel, const std::string& text) {
        std::filesystem::create_directories((r / rel).parent_path());
        vk::fs::write_atomic(r / rel, text);
    };
    put("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    put("sys/class/dmi/id/sys_vendor", "Acme\n");
    put("sys/class/dmi/id/product_name", "Box 9\n");
    // The mount at `/` names `/dev/sda1` as its source; the link below that points to the same
    // device supplies the disk id.
    put("proc/self/mountinfo",
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /dev rw - devtmpfs udev rw\n");
    put("dev/sda1", "");
    std::filesystem::create_directories(r / "dev/disk/by-uuid");
    // The relative target climbs from `dev/disk/by-uuid` to `dev/sda1` inside the temporary tree,
    // not on the host.
    std::filesystem::create_symlink("../../sda1", r / "dev/disk/by-uuid/1b2c-UUID");
    put("sys/class/net/lo/address", "00:00:00:00:00:00\n");
    put("sys/class/net/br0/address", "AA:BB:CC:00:11:22\n");
    put("sys/class/net/eth0/address", "02:FC:00:00:00:01\n");
    put("sys/class/net/eth0/device/vendor", "0x1af4\n");

    auto f = p::linux_facts(r);
    EXPECT_EQ(f.serial, "3d1219c7c4c5404aaa1f6d2a48adfda4");
    // No `product_uuid` exists yet, so vendor and product name are joined instead; once the file
    // is written below, it takes precedence.
    EXPECT_EQ(f.uuid, "Acme Box 9");
    EXPECT_EQ(f.disk, "1b2c-UUID");
    EXPECT_EQ(f.mac, "02:fc:00:00:00:01");  // the interface with a device wins over the bridge

    put("sys/class/dmi/id/product_uuid", "4C4C4544-0031\n");
    // With eth0 gone the bridge address is accepted, while the zero address of `lo` is still
    // passed over.
    std::filesystem::remove_all(r / "sys/class/net/eth0");
    f = p::linux_facts(r);
    EXPECT_EQ(f.uuid, "4C4C4544-0031");
    EXPECT_EQ(f.mac, "aa:bb:cc:00:11:22");
}

TEST(PcidLinuxFacts, EmptyTreeHasNoFacts) {
    testing_support::TempHome t;
    // The folder `machine` is not created here, so a missing root must give empty facts and not an
    // error.
    EXPECT_EQ(p::digest_input(p::linux_facts(t.root() / "machine")), "serial=;uuid=;disk=;mac=");
}

}  // namespace
