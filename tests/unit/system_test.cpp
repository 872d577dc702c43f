// The disk list asks the system for sizes only of the mount points the caller wants.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system.h"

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

}  // namespace
