/*
 * Wraps the system close so that its failure comes back as a return value.
 */
#include "core/handle.h"

#include <unistd.h>

#include <cerrno>

namespace vk {

int close_descriptor(int fd) noexcept { return ::close(fd) == 0 ? 0 : errno; }

}  // namespace vk
