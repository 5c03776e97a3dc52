// The break request flag: set when the user asks for a break, read and
// cleared by the program between its steps.
#ifndef PLATFORM_BREAK_FLAG_H_
#define PLATFORM_BREAK_FLAG_H_

#include <atomic>

namespace vormakel::platform {

namespace detail {
/// Lock-free, so that a signal handler or the console's control thread may
/// store it.
extern std::atomic<bool> break_requested;
/// Counted up with every request, never cleared.
extern std::atomic<unsigned> breaks_counted;
}  // namespace detail

/// True when a break has been asked for and not yet acted on. Read many
/// times a record, so it costs one load.
inline bool BreakPending() {
  return detail::break_requested.load(std::memory_order_relaxed);
}

/// Asks for a break. Safe in a signal handler.
inline void RequestBreak() {
  detail::breaks_counted.fetch_add(1);
  detail::break_requested.store(true);
}

/// Clears the request once the program acts on it.
inline void ClearBreak() { detail::break_requested.store(false); }

/// How many break requests the run has had so far; ClearBreak() leaves the
/// count as it is. A write that a break interrupts goes on, and only a
/// later break gives it up (see FileSystem::Write).
inline unsigned BreaksCounted() {
  return detail::breaks_counted.load(std::memory_order_relaxed);
}

}  // namespace vormakel::platform

#endif  // PLATFORM_BREAK_FLAG_H_
