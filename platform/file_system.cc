// The default file system, the same on every host.
#include "platform/file_system.h"

namespace vormakel::platform {

namespace {

FileSystem* default_file_system = nullptr;

}  // namespace

FileSystem& DefaultFileSystem() {
  return default_file_system ? *default_file_system : HostFileSystem();
}

FileSystem* SetDefaultFileSystem(FileSystem* file_system) {
  FileSystem* const previous = default_file_system;
  default_file_system = file_system;
  return previous;
}

}  // namespace vormakel::platform
