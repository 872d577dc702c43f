// Commands of the account and online services.
#include "commands/pcid/pcid.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
constexpr Command kAccount[] = {
    {"generate_pcid", Kind::sync, [](const Call&) { return answer(commands::pcid::generate_pcid()); }},
    {"get_cached_pcid", Kind::sync,
     [](const Call&) {
         auto c = commands::pcid::read_cached_pcid();
         return c ? ok(*c) : ok(nullptr);
     }},
};
}  // namespace

std::span<const Command> account_commands() { return kAccount; }

}  // namespace vk::ipc
