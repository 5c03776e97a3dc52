// Shared pieces of the fuzz targets: a scratch directory and a hard stop.
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fuzz {

namespace {

std::string scratch_directory;

void RemoveScratchDirectory() {
  std::error_code error;
  std::filesystem::remove_all(scratch_directory, error);
}

}  // namespace

std::string EnterScratchDirectory() {
  char pattern[] = "/tmp/vormakel-fuzz-XXXXXX";
  const char* path = ::mkdtemp(pattern);
  FUZZ_CHECK(path != nullptr);
  FUZZ_CHECK(::chdir(path) == 0);
  scratch_directory = path;
  std::atexit(RemoveScratchDirectory);
  return path;
}

void WriteWholeFile(const char* name, const void* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(out.good());
}

std::string ReadWholeFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

}  // namespace fuzz
