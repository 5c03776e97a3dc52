// Shared pieces of the fuzz targets: a scratch directory and a hard stop.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/temp_dir.h"

namespace vormakel::fuzz {

/// Makes a fresh scratch directory (testsupport::TempDir) the current
/// directory for the rest of the process and returns its path. Every file a
/// target writes stays in it; it is removed at exit. Corpus directories must
/// therefore be given as absolute paths.
std::string EnterScratchDirectory();

/// Ends the run as a crash when a property does not hold, so the fuzzer
/// keeps the input that broke it.
#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition,    \
                   __FILE__, __LINE__);                                    \
      std::abort();                                                        \
    }                                                                      \
  } while (false)

}  // namespace vormakel::fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
