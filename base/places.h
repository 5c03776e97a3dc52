// The places of every failing step of the program, as failure reports show
// them.
#ifndef BASE_PLACES_H_
#define BASE_PLACES_H_

#include <cstddef>
#include <cstdint>

#include "base/failure.h"

/// Every step of the program that can fail, a row each: its module, the
/// namespace of the module's code, the name of its place there, and the
/// step's number, which a report shows as the second half of the address.
/// The check below keeps each number unique within its module, so that a
/// report tells the steps apart; the string library has no failing step of
/// its own.
#define VORMAKEL_PLACES(X)                                        \
  /* The converter's input, output and end of run. */            \
  X(kVormakel, converter, kOpenInput, 0x0210)                     \
  X(kVormakel, converter, kReadBlock, 0x0220)                     \
  X(kVormakel, converter, kReadField, 0x0230)                     \
  X(kVormakel, converter, kFieldTooLong, 0x0240)                  \
  X(kVormakel, converter, kCloseInput, 0x0250)                    \
  X(kVormakel, converter, kOpenOutput, 0x0310)                    \
  X(kVormakel, converter, kCreateOutput, 0x0320)                  \
  X(kVormakel, converter, kLookBack, 0x0330)                      \
  X(kVormakel, converter, kWriteBlock, 0x0340)                    \
  X(kVormakel, converter, kCloseOutput, 0x0350)                   \
  X(kVormakel, converter, kWriteBack, 0x0360)                     \
  X(kVormakel, converter, kStringSpace, 0x0510)                   \
  /* The file library's probe and block copy. */                 \
  X(kZumfile, filelib, kProbeOpen, 0x0010)                        \
  X(kZumfile, filelib, kProbeClose, 0x0020)                       \
  X(kZumfile, filelib, kTakeBuffer, 0x0110)                       \
  X(kZumfile, filelib, kOpenSource, 0x0120)                       \
  X(kZumfile, filelib, kCreateSource, 0x0130)                     \
  X(kZumfile, filelib, kOpenDestination, 0x0140)                  \
  X(kZumfile, filelib, kCreateDestination, 0x0150)                \
  X(kZumfile, filelib, kReadBlock, 0x0160)                        \
  X(kZumfile, filelib, kWriteBlock, 0x0170)                       \
  X(kZumfile, filelib, kCutBack, 0x0180)                          \
  X(kZumfile, filelib, kCloseDestination, 0x0190)                 \
  X(kZumfile, filelib, kCloseSource, 0x01A0)

// Each place as a constant of its module's namespace: converter::kOpenInput.
#define VORMAKEL_PLACE_CONSTANT(module, space, name, step)      \
  namespace vormakel::space {                                   \
  inline constexpr base::Place name{base::Module::module, step}; \
  }
VORMAKEL_PLACES(VORMAKEL_PLACE_CONSTANT)
#undef VORMAKEL_PLACE_CONSTANT

namespace vormakel::base {

/// Every place of the list, in its order.
inline constexpr Place kAllPlaces[] = {
#define VORMAKEL_PLACE_ENTRY(module, space, name, step) {Module::module, step},
    VORMAKEL_PLACES(VORMAKEL_PLACE_ENTRY)
#undef VORMAKEL_PLACE_ENTRY
};

namespace detail {
constexpr bool PlacesAreUnique() {
  for (std::size_t i = 0; i < std::size(kAllPlaces); ++i) {
    for (std::size_t j = i + 1; j < std::size(kAllPlaces); ++j) {
      if (kAllPlaces[i].module == kAllPlaces[j].module &&
          kAllPlaces[i].step == kAllPlaces[j].step) {
        return false;
      }
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::PlacesAreUnique(),
              "two steps of one module have the same number");

}  // namespace vormakel::base

#endif  // BASE_PLACES_H_
