// Shared pieces of the fuzz targets: a scratch directory and a hard stop.
#include "fuzz/fuzz_support.h"

namespace vormakel::fuzz {

std::string EnterScratchDirectory() {
  // Lives until the process exits, and is removed with its content then.
  static const testsupport::TempDir scratch;
  return scratch.path();
}

}  // namespace vormakel::fuzz
