// Shared pieces of the fuzz targets: a scratch directory and a hard stop.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

/// Makes a fresh scratch directory the current directory and returns its
/// path. Every file a target writes stays in it; it is removed at exit.
/// Corpus directories must therefore be given as absolute paths.
std::string EnterScratchDirectory();

/// Writes the bytes as the whole content of the file in the current
/// directory.
void WriteWholeFile(const char* name, const void* data, std::size_t size);

/// The whole content of the file.
std::string ReadWholeFile(const char* name);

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

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
