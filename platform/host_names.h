// How each host turns a checked name into its full path name.
#ifndef PLATFORM_HOST_NAMES_H_
#define PLATFORM_HOST_NAMES_H_

#include <string_view>

#include "platform/file_system.h"

namespace vormakel::platform {

/// The host's part of ResolveName(), for a name that is no device word and
/// whose bytes have passed the checks: drives, separators, the reserved
/// device names, directories and letter case, as the host has them. Sets
/// out->full_path, and out->kind for a device.
FileError ResolveHostName(std::string_view name, ResolvedName* out);

/// The program's command line argument that spells `name` as the user typed
/// it (equal to it once a to z are in capitals), or `name` itself when none
/// does. A host whose names keep their letter case looks a name up as typed
/// where a directory cannot be listed to find it in another case. POSIX
/// hosts only.
std::string_view SpelledAsTyped(std::string_view name);

}  // namespace vormakel::platform

#endif  // PLATFORM_HOST_NAMES_H_
