// The file layer's rules for names, the same on every host.
#ifndef PLATFORM_FILE_NAME_H_
#define PLATFORM_FILE_NAME_H_

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace vormakel::platform {

/// The reserved device word that the whole name spells (KYBD:, SCRN:, CONS:,
/// COM1:, COM2:, LPT1: to LPT3:, PIPE:, letter case ignored), or kNone.
DeviceWord FindDeviceWord(std::string_view name);

/// Checks the bytes of a name: kEmptyName for an empty one; kBadName for a
/// wildcard (* ?), a control byte (0x00 to 0x1F), one of " + , ; < = > [ ] |,
/// or a colon anywhere but as the second byte; otherwise kNone.
FileError CheckNameBytes(std::string_view name);

/// True when the name starts with a drive prefix such as "C:".
bool HasDrivePrefix(std::string_view name);

/// Letters a to z turned into capitals; every other byte unchanged.
char AsciiUpper(char c);

/// The text with a to z in capitals.
std::string InCapitals(std::string_view text);

/// Checks the name and resolves it into its full path name through
/// `file_system`: a device word is resolved as such, the bytes are checked,
/// then the file system resolves the rest (FileSystem::ResolveHostName),
/// looking each component up as passed first. A missing last component is
/// spelled as `new_name` says. Fails with kEmptyName, kBadName, kNoDevice (a
/// drive that does not exist) or kPathNotFound; a missing last component is
/// not a failure here.
FileError ResolveName(FileSystem& file_system, std::string_view name,
                      ResolvedName* out,
                      NewFileName new_name = NewFileName::kAsPassed);

/// True when both have the same bytes once a to z are in capitals.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vormakel::platform

#endif  // PLATFORM_FILE_NAME_H_
