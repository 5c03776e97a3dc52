// The program's one failure type, the break request, and how both are raised.
#include "base/failure.h"

#include <cstdio>
#include <cstdlib>

#include "platform/break_flag.h"

namespace vormakel::base {

void Raise(FailureNumber number, Place place) { throw Failure(number, place); }

const char* FailureText(FailureNumber number) {
  switch (number) {
#define VORMAKEL_FAILURE_TEXT(name, number, text) \
  case FailureNumber::name:                       \
    return text;
    VORMAKEL_FAILURES(VORMAKEL_FAILURE_TEXT)
#undef VORMAKEL_FAILURE_TEXT
  }
  return "Unprintable error";
}

void RaiseBreak() { throw BreakRequest(); }

void BrokenInvariant(const char* invariant) {
  std::fprintf(stderr, "vormakel: internal error: %s\n", invariant);
  std::abort();
}

}  // namespace vormakel::base
