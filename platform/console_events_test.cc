// Tests of what the program does with each console control event.
#include "platform/console_events.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace vormakel::platform {
namespace {

// The events themselves cannot be delivered under an emulator, so the
// handler's decision is tested here, apart from its delivery.
TEST(ControlEventTest, OnlyBreakAndTheEndOfTheConsoleBreakARun) {
  struct {
    unsigned long event;
    ControlAction action;
  } const cases[] = {
      {CTRL_BREAK_EVENT, ControlAction::kBreak},
      {CTRL_C_EVENT, ControlAction::kIgnore},
      {CTRL_CLOSE_EVENT, ControlAction::kBreakAndHold},
      {CTRL_LOGOFF_EVENT, ControlAction::kBreakAndHold},
      {CTRL_SHUTDOWN_EVENT, ControlAction::kBreakAndHold},
      {99, ControlAction::kPassOn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(ActionForControlEvent(c.event), c.action);
  }
}

}  // namespace
}  // namespace vormakel::platform
