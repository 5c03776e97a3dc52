// The probe that tells whether a file can be opened for reading.
#ifndef FILELIB_FILE_PROBE_H_
#define FILELIB_FILE_PROBE_H_

#include <cstdint>

#include "base/byte_string.h"

namespace vormakel::filelib {

/// The probe's flag: the answer of its last call, -1 or 0; 0 before the
/// first call. It belongs to the module and is set by the probe's failure
/// trap.
std::int16_t FileFound();

/// -1 when a file of this name can be opened for reading, 0 when it cannot.
/// The file is opened under the lowest free file number and closed again at
/// once; it is not created, read or changed. A named pipe is not opened, as
/// that would take its writer's bytes: only whether it may be opened for
/// reading is checked. Every failure of the open or the close is caught and
/// only makes the answer 0: the probe shows nothing and passes no failure
/// on. Running out of memory is no answer: std::bad_alloc passes through.
/// The name is used exactly as passed.
std::int16_t FileExists(const base::String& name);

}  // namespace vormakel::filelib

#endif  // FILELIB_FILE_PROBE_H_
