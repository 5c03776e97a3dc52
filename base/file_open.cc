// Opening a file by its name: the one way every module opens files.
#include "base/file_open.h"

#include <string>
#include <utility>

#include "base/file_failures.h"
#include "platform/file_name.h"
#include "platform/file_system.h"

namespace vormakel::base {

namespace {

using platform::Access;
using platform::FileError;

// The step whose column of the failure table serves the name and the open.
FileStep OpenStep(OpenPurpose purpose) {
  switch (purpose) {
    case OpenPurpose::kRead:
    case OpenPurpose::kProbe: return FileStep::kOpenToRead;
    case OpenPurpose::kAppend: return FileStep::kOpenToAppend;
    case OpenPurpose::kByteAccess: return FileStep::kByteAccess;
  }
  return FileStep::kOpenToRead;
}

// The step whose column serves the creation of a missing file.
FileStep CreateStep(OpenPurpose purpose) {
  return purpose == OpenPurpose::kAppend ? FileStep::kCreateToAppend
                                         : FileStep::kByteAccess;
}

// Opens the resolved name, creating it first when it is missing and the
// purpose creates; returns the open's condition.
FileError OpenOrCreate(platform::FileSystem& file_system,
                       const platform::ResolvedName& name, OpenPurpose purpose,
                       OpenPlaces places, platform::FileHandle* handle) {
  if (purpose == OpenPurpose::kRead) {
    return file_system.OpenExisting(name, Access::kRead, handle);
  }
  if (purpose == OpenPurpose::kProbe) {
    return file_system.OpenToProbe(name, handle);
  }
  // A file opened to append is held against other writers from here until
  // it is closed, so that two runs appending to one file cannot write over
  // each other's lines: the second meets the hold before it has looked at or
  // written anything, and fails with "Permission denied" (its write-only try
  // is refused by the hold too, or else it is the refused read-write open
  // that counts). A file for byte access is not held: two names of one file
  // are opened by one copy.
  const auto open_read_write = [&] {
    return purpose == OpenPurpose::kAppend
               ? file_system.OpenExclusive(name, Access::kReadWrite, handle)
               : file_system.OpenExisting(name, Access::kReadWrite, handle);
  };
  FileError error = open_read_write();
  if (error != FileError::kNotFound) return error;
  error = file_system.CreateEmpty(name);
  if (error != FileError::kNone) {
    RaiseFileError(CreateStep(purpose), error, places.create);
  }
  return open_read_write();
}

// A file refused read-write access for appending: write-only access is
// tried, and a handle granted so is closed again at once. The try only
// tells why read-write was refused; the open fails either way.
[[noreturn]] void FailAppendAfterWriteOnlyTry(
    platform::FileSystem& file_system, const platform::ResolvedName& name,
    FileError refused, Place place) {
  platform::FileHandle handle = platform::kNoHandle;
  FileError error = file_system.OpenExisting(name, Access::kWrite, &handle);
  if (error == FileError::kNone) {
    file_system.Close(handle);
    error = refused;
  }
  RaiseFileError(FileStep::kAppendWriteOnly, error, place);
}

}  // namespace

OpenedHandle OpenNamedFile(const String& name, int number,
                           OpenPurpose purpose, OpenPlaces places) {
  const FileStep step = OpenStep(purpose);
  // Every number taken: as when the system has no handle left.
  if (number == 0) {
    RaiseFileError(step, FileError::kTooManyOpenFiles, places.open);
  }
  platform::FileSystem& file_system = platform::ActiveFileSystem();
  platform::ResolvedName resolved;
  FileError error = platform::ResolveName(name, &resolved);
  if (error != FileError::kNone) RaiseFileError(step, error, places.open);
  if (resolved.kind == platform::NameKind::kDeviceWord) {
    Raise(FailureForDeviceWord(step, resolved.word), places.open);
  }
  // Only files can be open twice; a device such as the null device is
  // shared by every name for it.
  FileTable& files = OpenFiles();
  if (files.IsOpen(number) ||
      (purpose == OpenPurpose::kAppend &&
       resolved.kind == platform::NameKind::kFile &&
       files.FindSamePath(resolved.full_path))) {
    Raise(kFileAlreadyOpen, places.open);
  }

  platform::FileHandle handle = platform::kNoHandle;
  error = OpenOrCreate(file_system, resolved, purpose, places, &handle);
  if (TriesNarrowerAccess(step, error)) {
    if (purpose == OpenPurpose::kAppend) {
      FailAppendAfterWriteOnlyTry(file_system, resolved, error, places.open);
    }
    // Byte access: write-only, else read-only.
    error = file_system.OpenExisting(resolved, Access::kWrite, &handle);
    if (TriesNarrowerAccess(step, error)) {
      error = file_system.OpenExisting(resolved, Access::kRead, &handle);
    }
  }
  if (error != FileError::kNone) RaiseFileError(step, error, places.open);

  OpenedHandle opened(file_system, handle, std::move(resolved.full_path));
  // The same file reached by another way, a hard link for one, is caught by
  // its identity once it is open. Opening it has changed nothing, and the
  // handle is closed again as `opened` goes.
  if (purpose == OpenPurpose::kAppend &&
      !platform::IsCharacterDevice(opened.kind()) &&
      files.FindSameId(opened.id())) {
    Raise(kFileAlreadyOpen, places.open);
  }
  return opened;
}

}  // namespace vormakel::base
