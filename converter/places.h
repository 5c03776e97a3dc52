// The places of the converter's failing steps, as failure reports show them.
#ifndef CONVERTER_PLACES_H_
#define CONVERTER_PLACES_H_

#include "base/failure.h"

namespace vormakel::converter {

// Every step of the converter that can fail has its own number here, so that
// a failure report tells the steps apart. Keep the numbers unique.
inline constexpr base::Place At(std::uint16_t step) {
  return base::Place{base::Module::kVormakel, step};
}

inline constexpr base::Place kOpenInput = At(0x0210);
inline constexpr base::Place kReadBlock = At(0x0220);
inline constexpr base::Place kReadField = At(0x0230);
inline constexpr base::Place kFieldTooLong = At(0x0240);
inline constexpr base::Place kCloseInput = At(0x0250);
inline constexpr base::Place kOpenOutput = At(0x0310);
inline constexpr base::Place kCreateOutput = At(0x0320);
inline constexpr base::Place kLookBack = At(0x0330);
inline constexpr base::Place kWriteBlock = At(0x0340);
inline constexpr base::Place kCloseOutput = At(0x0350);
inline constexpr base::Place kWriteBack = At(0x0360);
inline constexpr base::Place kStringSpace = At(0x0510);

}  // namespace vormakel::converter

#endif  // CONVERTER_PLACES_H_
