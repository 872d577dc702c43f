// The disk list asks the system for sizes only of the mount points the caller wants.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "env_var.h"
#include "test_home.h"

namespace {

TEST(ListDisks, OnlyWantedMountPointsAreMeasured) {
    std::vector<std::string> offered;
    auto disks = platform::list_disks([&](const std::string& mp) {
        offered.push_back(mp);
        return mp == "/";
    });
    // Every mount is offered to the filter, the pseudo file systems included, and only "/" comes back.
    EXPECT_NE(std::find(offered.begin(), offered.end(), "/proc"), offered.end());
    ASSERT_EQ(disks.size(), std::count(offered.begin(), offered.end(), "/"));
    for (const auto& d : disks) {
        EXPECT_EQ(d.mount_point, "/");
        EXPECT_GT(d.total_bytes, 0u);
    }
    EXPECT_TRUE(platform::list_disks([](const std::string&) { return false; }).empty());
}

// A window draws without compositing only where OpenGL would be the software renderer.
TEST(GraphicsHardware, ARenderNodeCountsUnlessSoftwareIsAskedFor) {
    testing_support::TempHome home;
    const auto none = home.root() / "no-dri";
    const auto empty = home.root() / "empty";
    const auto card = home.root() / "card";
    const auto render = home.root() / "render";
    std::filesystem::create_directories(empty);
    home.write(card / "card0", "");
    home.write(render / "by-path", "");
    home.write(render / "renderD128", "");
    struct Case {
        std::filesystem::path devices;
        const char* software;
        bool expected;
    } cases[] = {
        {none, nullptr, false},  {empty, nullptr, false}, {card, nullptr, true},
        {render, nullptr, true}, {render, "0", true},     {render, "1", false},
    };
    for (const auto& c : cases) {
        const testing_support::EnvVar software("LIBGL_ALWAYS_SOFTWARE", c.software);
        EXPECT_EQ(platform::graphics_hardware_available(c.devices), c.expected)
            << c.devices.filename() << " LIBGL_ALWAYS_SOFTWARE=" << (c.software ? c.software : "(unset)");
    }
}

}  // namespace
