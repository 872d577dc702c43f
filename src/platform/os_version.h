// The running operating system's version as text: on macOS the product version of
// SystemVersion.plist, on the Linux stand-in VERSION_ID of os-release; "Unknown" otherwise.
#pragma once

#include <string>

namespace platform {

std::string os_version();

}  // namespace platform
