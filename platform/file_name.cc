// The file layer's rules for names, the same on every host.
#include "platform/file_name.h"

#include <string>

#include "platform/file_system.h"

#include <array>
#include <cstddef>

namespace vormakel::platform {

namespace {

// Takes a name from its raw bytes to a resolved name. ResolveName first looks the whole name up in
// a table of device words, then checks its bytes, and only then hands it to the file system. The
// order matters: each device word has a colon as its fifth byte, which CheckNameBytes would refuse
// as kBadName.
struct DeviceWordName {
  std::string_view text;
  DeviceWord word;
};

constexpr std::array<DeviceWordName, 9> kDeviceWords = {{
    {"KYBD:", DeviceWord::kKybd},
    {"SCRN:", DeviceWord::kScrn},
    {"CONS:", DeviceWord::kCons},
    {"COM1:", DeviceWord::kCom1},
    {"COM2:", DeviceWord::kCom2},
    {"LPT1:", DeviceWord::kLpt1},
    {"LPT2:", DeviceWord::kLpt2},
    {"LPT3:", DeviceWord::kLpt3},
    {"PIPE:", DeviceWord::kPipe},
}};

bool IsForbiddenByte(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '*': case '?': case '"': case '+': case ',': case ':': case ';':
    case '<': case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Works on ASCII values without a locale: 'a' (0x61) less 0x20 is 'A' (0x41).
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

std::string InCapitals(std::string_view text) {
  std::string capitals(text);
  for (char& c : capitals) c = AsciiUpper(c);
  return capitals;
}

DeviceWord FindDeviceWord(std::string_view name) {
  for (const DeviceWordName& entry : kDeviceWords) {
    if (EqualIgnoringCase(name, entry.text)) return entry.word;
  }
  return DeviceWord::kNone;
}

bool HasDrivePrefix(std::string_view name) {
  // The size is tested first, so name[1] exists when it is read. The first byte may be anything:
  // "1:X" counts as well.
  return name.size() >= 2 && name[1] == ':';
}

FileError CheckNameBytes(std::string_view name) {
  if (name.empty()) return FileError::kEmptyName;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Unsigned, because where char is signed 0x80 to 0xFF would be negative and be refused as
    // control bytes.
    const auto c = static_cast<unsigned char>(name[i]);
    // The colon of a drive prefix is the only colon a name may hold.
    if (c == ':' && i == 1) continue;
    if (IsForbiddenByte(c)) return FileError::kBadName;
  }
  return FileError::kNone;
}

FileError ResolveName(FileSystem& file_system, std::string_view name,
                      ResolvedName* out, NewFileName new_name) {
  *out = ResolvedName{};
  const DeviceWord word = FindDeviceWord(name);
  if (word != DeviceWord::kNone) {
    out->kind = NameKind::kDeviceWord;
    out->word = word;
    // The word keeps the letter case it was passed in: "kybd:" stays "kybd:".
    out->full_path = std::string(name);
    return FileError::kNone;
  }
  if (const FileError error = CheckNameBytes(name); error != FileError::kNone) {
    return error;
  }
  return file_system.ResolveHostName(name, new_name, out);
}

}  // namespace vormakel::platform
