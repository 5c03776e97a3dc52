// What a host call does when a signal (POSIX) or a break's cancel of the
// program's I/O (Windows) interrupts it: the one retry rule of the file
// system's host implementations. Internal to the platform layer.
#ifndef PLATFORM_INTERRUPTION_H_
#define PLATFORM_INTERRUPTION_H_

#include <cstdint>

#include "platform/break_flag.h"

#if !defined(_WIN32)
#include <cerrno>
#endif

namespace vormakel::platform {

/// Which interruptions end a call. A call that is not made again fails with
/// the interruption, which the host's table tells as kInterrupted.
enum class OnInterrupt : std::uint8_t {
  /// Made again after any signal: the call waits for nothing that a break
  /// should end (truncating, writing out to the disk).
  kRetry,
  /// A break ends it at once; any other signal, or a break acted on
  /// already, makes it again (opening, reading).
  kEndAtBreak,
  /// Made again until a second break request comes: the bytes of a
  /// write belong to lines already handed over, and a first break that
  /// dropped them would leave a reader a torn last line; a second one keeps
  /// a reader that never reads from holding the run for ever.
  kEndAtSecondBreak,
};

/// True when a call that `rule` governs and that was interrupted is to be
/// made again.
inline bool MakeAgain(OnInterrupt rule) {
  switch (rule) {
    case OnInterrupt::kRetry: return true;
    case OnInterrupt::kEndAtBreak: return !BreakPending();
    case OnInterrupt::kEndAtSecondBreak: return BreaksCounted() < 2;
  }
  return true;
}

#if !defined(_WIN32)
/// Makes the system call `call` (returning -1 with errno set when it fails)
/// until it succeeds, fails otherwise, or is interrupted (EINTR) where
/// `rule` ends it; returns its last result, errno as that call left it.
template <typename Call>
auto RetryAfterSignal(OnInterrupt rule, Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR || !MakeAgain(rule)) return result;
  }
}
#endif

}  // namespace vormakel::platform

#endif  // PLATFORM_INTERRUPTION_H_
