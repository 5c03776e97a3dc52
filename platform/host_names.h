// How each host turns a checked name into its full path name.
#ifndef PLATFORM_HOST_NAMES_H_
#define PLATFORM_HOST_NAMES_H_

#include <string_view>

#include "platform/file_system.h"

namespace vormakel::platform {

/// The host's part of ResolveName(), for a name that is no device word and
/// whose bytes have passed the checks: drives, separators, the reserved
/// device names, directories and letter case, as the host has them (see
/// FileSystem::ResolveHostName). Sets out->full_path and out->id, and
/// out->kind for a device.
FileError ResolveHostName(std::string_view name, NewFileName new_name,
                          ResolvedName* out);

}  // namespace vormakel::platform

#endif  // PLATFORM_HOST_NAMES_H_
