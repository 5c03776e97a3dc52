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
                                         : FileStep::kCreateForByteAccess;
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
  // A file opened to append is locked against other writers from here until
  // it is closed, so that two runs appending to one file cannot write over
  // each other's lines: the second meets the lock before it has looked at or
  // written anything, and fails with "Permission denied" (its write-only try
  // is refused by the lock too, or else it is the refused read-write open
  // that counts). A file for byte access is not locked: two names of one
  // file are opened by one copy.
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

OpenedHandle OpenNamedFile(platform::FileSystem& file_system,
                           const String& name, int number, OpenPurpose purpose,
                           OpenPlaces places) {
  const FileStep step = OpenStep(purpose);
  // Every number taken: as when the system has no handle left.
  if (number == 0) {
    RaiseFileError(step, FileError::kTooManyOpenFiles, places.open);
  }
  platform::ResolvedName resolved;
  // The name is looked up as passed first. A missing file to append to is
  // made under its name in capitals, one for byte access as passed.
  FileError error = platform::ResolveName(
      file_system, name, &resolved,
      purpose == OpenPurpose::kAppend ? platform::NewFileName::kCapitals
                                      : platform::NewFileName::kAsPassed);
  if (error != FileError::kNone) RaiseFileError(step, error, places.open);
  if (resolved.kind == platform::NameKind::kDeviceWord) {
    Raise(FailureForDeviceWord(step, resolved.word), places.open);
  }
  // Only files can be open twice; a device such as the null device is
  // shared by every name for it. A file open already is known by its
  // identity, whatever name, spelling or link reached it, or by a spelling
  // of its full path name in another case where the directory shows one
  // entry for both, and refused before it is opened, so that an open it
  // would fail takes no precedence.
  FileTable& files = OpenFiles();
  if (files.IsOpen(number) ||
      (purpose == OpenPurpose::kAppend &&
       resolved.kind == platform::NameKind::kFile &&
       files.FindSameFile(file_system, resolved))) {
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

  OpenedHandle opened(file_system, handle, resolved.full_path);
  // A handle that the host cannot tell about fails the open; it is closed
  // again as `opened` goes.
  if (opened.kind_error() != FileError::kNone) {
    RaiseFileError(step, opened.kind_error(), places.open);
  }
  if (purpose == OpenPurpose::kAppend &&
      !platform::IsCharacterDevice(opened.kind())) {
    // The identity of what was opened is checked again: the name may have
    // come to lead to an open file since it was resolved. Opening it has
    // changed nothing, and the handle is closed again as `opened` goes.
    if (files.FindSameId(opened.id())) Raise(kFileAlreadyOpen, places.open);
    // A file that is also standard output (`> OUT.TXT`, or /dev/stdout as
    // OutFile) would take the lines through this description and the
    // messages through the shell's, each at its own position, one over the
    // other. It counts as locked by the console and is refused as a locked
    // file is, before anything is written; a terminal or a pipe is no
    // regular file and has no identity here.
    if (opened.id() == file_system.StandardOutputId()) {
      opened.CloseQuietly();
      FailAppendAfterWriteOnlyTry(file_system, resolved,
                                  FileError::kLockViolation, places.open);
    }
  }
  return opened;
}

}  // namespace vormakel::base
