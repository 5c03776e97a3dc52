// The host's file services behind the file system seam: the system calls of
// POSIX or Win32, once each. Internal to the platform layer: everything else
// reaches them through platform::FileSystem (platform/file_system.h).
#ifndef PLATFORM_FILE_SERVICES_H_
#define PLATFORM_FILE_SERVICES_H_

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace vormakel::platform {

// Each service is documented at its counterpart in FileSystem; only what is
// the host's own is said here.

/// Opens an existing file or device with no sharing restriction. Nothing is
/// created; a directory is refused with kAccessDenied, a missing file is
/// kNotFound. A file with the read-only attribute refuses write access.
FileError OpenExisting(const ResolvedName& name, Access access,
                       FileHandle* out);

/// The host's hold is a flock() on POSIX and a sharing mode on Windows.
FileError OpenExclusive(const ResolvedName& name, Access access,
                        FileHandle* out);

/// A named pipe is checked with faccessat() on POSIX and WaitNamedPipe() on
/// Windows.
FileError OpenToProbe(const ResolvedName& name, FileHandle* out);

/// Creates a missing file, empty and with ordinary attributes, and closes it.
/// A file that appeared meanwhile is left as it is; a symbolic link that
/// leads nowhere is followed and its target created.
FileError CreateEmpty(const ResolvedName& name);

/// Reads up to `size` bytes at the handle's position. `*done` is 0 at the
/// end of the file. A device delivers what it has, at least one byte.
FileError Read(FileHandle handle, void* data, std::size_t size,
               std::size_t* done);

FileError Write(FileHandle handle, const void* data, std::size_t size,
                std::size_t* done);

/// Moves the handle's position to `offset` from the start.
FileError Seek(FileHandle handle, std::int64_t offset);

/// Moves the handle's position to the end and tells the size of the file.
FileError SeekEnd(FileHandle handle, std::int64_t* size);

/// Shortens (or lengthens) the file to `length` bytes.
FileError Truncate(FileHandle handle, std::int64_t length);

/// Writes a regular file's bytes out to the disk: fdatasync() on POSIX,
/// FlushFileBuffers() on Windows.
FileError Flush(FileHandle handle);

/// Closes the handle. The handle is released even when an error is told.
FileError Close(FileHandle handle);

/// What the handle reaches, from one look at it; the null device is told
/// by the device itself, however it was named.
HandleKind KindOf(FileHandle handle);

/// Puts a character device into raw mode; anything else is left alone.
void SetRawMode(FileHandle handle);

/// The identity of the file behind the handle, invalid when unknown.
FileId IdentifyFile(FileHandle handle);

/// The identity of standard output when it is a regular file, else invalid.
FileId StandardOutputId();

}  // namespace vormakel::platform

#endif  // PLATFORM_FILE_SERVICES_H_
