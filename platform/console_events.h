// What the program does with each console control event on Windows.
#ifndef PLATFORM_CONSOLE_EVENTS_H_
#define PLATFORM_CONSOLE_EVENTS_H_

#include <cstdint>

namespace vormakel::platform {

enum class ControlAction : std::uint8_t {
  kIgnore,        // handled, nothing happens: Ctrl-C
  kBreak,         // the break request flag is set: Ctrl-Break
  kBreakAndHold,  // a break, and the handler does not return: the system
                  // ends the process when it returns
  kPassOn,        // not ours
};

/// The action for a console control event code (CTRL_C_EVENT, ...).
ControlAction ActionForControlEvent(unsigned long event);

}  // namespace vormakel::platform

#endif  // PLATFORM_CONSOLE_EVENTS_H_
