// The break request flag, shared by every host.
#include "platform/break_flag.h"

namespace vormakel::platform {

std::atomic<bool> detail::break_requested{false};
std::atomic<unsigned> detail::breaks_counted{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

}  // namespace vormakel::platform
