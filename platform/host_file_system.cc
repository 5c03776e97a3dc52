// The host's file system behind the seam, and which file system is in use.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_services.h"
#include "platform/file_system.h"
#include "platform/host_names.h"

namespace vormakel::platform {

namespace {

// Each operation is one direct call of the host's service: the seam adds
// the one indirect call of the interface, nothing more.
class HostFileSystem final : public FileSystem {
 public:
  FileError ResolveHostName(std::string_view name, NewFileName new_name,
                            ResolvedName* out) override {
    return platform::ResolveHostName(name, new_name, out);
  }
  FileError OpenExisting(const ResolvedName& name, Access access,
                         FileHandle* out) override {
    return platform::OpenExisting(name, access, out);
  }
  FileError OpenExclusive(const ResolvedName& name, Access access,
                          FileHandle* out) override {
    return platform::OpenExclusive(name, access, out);
  }
  FileError OpenToProbe(const ResolvedName& name, FileHandle* out) override {
    return platform::OpenToProbe(name, out);
  }
  FileError CreateEmpty(const ResolvedName& name) override {
    return platform::CreateEmpty(name);
  }
  FileError Read(FileHandle handle, void* data, std::size_t size,
                 std::size_t* done) override {
    return platform::Read(handle, data, size, done);
  }
  FileError Write(FileHandle handle, const void* data, std::size_t size,
                  std::size_t* done) override {
    return platform::Write(handle, data, size, done);
  }
  FileError Seek(FileHandle handle, std::int64_t offset) override {
    return platform::Seek(handle, offset);
  }
  FileError SeekEnd(FileHandle handle, std::int64_t* size) override {
    return platform::SeekEnd(handle, size);
  }
  FileError Truncate(FileHandle handle, std::int64_t length) override {
    return platform::Truncate(handle, length);
  }
  FileError Flush(FileHandle handle) override {
    return platform::Flush(handle);
  }
  FileError Close(FileHandle handle) override {
    return platform::Close(handle);
  }
  HandleKind KindOf(FileHandle handle) override {
    return platform::KindOf(handle);
  }
  void SetRawMode(FileHandle handle) override { platform::SetRawMode(handle); }
  FileId Identify(FileHandle handle) override {
    return platform::IdentifyFile(handle);
  }
  FileId StandardOutputId() override { return platform::StandardOutputId(); }
};

// The host's file system lives as long as the process: files still open at
// the very end are closed through it.
HostFileSystem host_file_system;
FileSystem* active_file_system = &host_file_system;

}  // namespace

FileSystem& ActiveFileSystem() { return *active_file_system; }

FileSystem* SetFileSystem(FileSystem* file_system) {
  FileSystem* const previous = active_file_system;
  active_file_system = file_system ? file_system : &host_file_system;
  return previous;
}

}  // namespace vormakel::platform
