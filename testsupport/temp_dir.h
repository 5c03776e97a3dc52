// A scratch directory for tests, and whole-file byte helpers.
#ifndef TESTSUPPORT_TEMP_DIR_H_
#define TESTSUPPORT_TEMP_DIR_H_

#include <string>

namespace vormakel::testsupport {

/// A fresh directory under the system's temporary directory that is the
/// current directory while the object lives; removed with its content after.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

/// Writes the bytes as the whole content of the file.
void WriteBytes(const std::string& path, const std::string& bytes);

/// The whole content of the file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

/// True when the path names an existing file or directory.
bool Exists(const std::string& path);

}  // namespace vormakel::testsupport

#endif  // TESTSUPPORT_TEMP_DIR_H_
