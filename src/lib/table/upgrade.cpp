// Commands of this subsystem join the table here as they are built.
#include "lib/ipc.h"

namespace vk::ipc {

std::span<const Command> upgrade_commands() { return {}; }

}  // namespace vk::ipc
