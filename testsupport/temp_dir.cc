// A scratch directory for tests, and whole-file byte helpers.
#include "testsupport/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vormakel::testsupport {

namespace fs = std::filesystem;

// Saves the current directory before the body changes it, so the destructor can go back.
TempDir::TempDir() : previous_(fs::current_path().string()) {
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate =
        base / ("vormakel-test-" + std::to_string(std::random_device{}()));
    std::error_code error;
    // False both for a name already taken and for an error, so only a directory made by this very
    // call is adopted; otherwise another random name is tried.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      fs::current_path(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  // Steps out first, since some platforms refuse to delete a current directory. The error_code
  // overloads matter here: an exception leaving a destructor would end the process.
  fs::current_path(previous_, error);
  // Make everything removable again, whatever a test left read-only.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Runs before increment() descends into this entry, so a directory that was unreadable can be
    // opened by then.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                    error);
  }
  fs::remove_all(path_, error);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode prevents newline translation, so "\n" stays one byte on Windows too.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code error;
  // A failed lookup yields false instead of throwing.
  return fs::exists(path, error);
}

}  // namespace vormakel::testsupport
