// The program's one failure type, the break request, and how both are raised.
#include "base/failure.h"

#include "platform/break_flag.h"

namespace vormakel::base {

void Raise(int number, Place place) { throw Failure(number, place); }

const char* FailureText(int number) {
  switch (number) {
#define VORMAKEL_FAILURE_TEXT(name, number, text) \
  case name:                                      \
    return text;
    VORMAKEL_FAILURES(VORMAKEL_FAILURE_TEXT)
#undef VORMAKEL_FAILURE_TEXT
  }
  return "Unprintable error";
}

void RaiseBreak() { throw BreakRequest(); }

}  // namespace vormakel::base
