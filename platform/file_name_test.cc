// Tests of the file layer's rules for names.
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform {
namespace {

// The bytes that no name may hold: the control bytes, the wildcards and the
// eleven reserved characters (the colon with its one exception).
bool IsForbidden(unsigned char c) {
  return c < 0x20 ||
         std::string_view("*?\"+,:;<=>[]|").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

std::string Hex(int c) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kDigits[c >> 4] + kDigits[c & 15];
}

TEST(FileNameTest, EveryByteIsCheckedWhereverItStands) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(Hex(c));
    const std::string byte(1, static_cast<char>(c));
    const FileError expected = IsForbidden(static_cast<unsigned char>(c))
                                   ? FileError::kBadName
                                   : FileError::kNone;
    // As the only byte, the first, the second, in the middle and the last;
    // ColonOnlyAsTheSecondByte checks the colon as the second byte.
    const struct {
      const char* before;
      const char* after;
    } places[] = {{"", ""}, {"", "NAME"}, {"A", "B"}, {"AB", "C"}, {"ABC", ""}};
    for (const auto& place : places) {
      const std::string name = place.before + byte + place.after;
      SCOPED_TRACE("in \"" + name + "\"");
      if (c == ':' && std::string_view(place.before).size() == 1) continue;
      EXPECT_EQ(CheckNameBytes(name), expected);
    }
  }
}

TEST(FileNameTest, ColonOnlyAsTheSecondByte) {
  struct {
    const char* name;
    FileError expected;
  } const cases[] = {
      {"C:X", FileError::kNone},
      {"c:x", FileError::kNone},
      {"C:", FileError::kNone},
      {"1:X", FileError::kNone},
      {"C:\\DIR\\X.TXT", FileError::kNone},
      {":", FileError::kBadName},
      {":X", FileError::kBadName},
      {"AB:", FileError::kBadName},
      {"C::", FileError::kBadName},
      {"C:X:", FileError::kBadName},
      {"DIR\\C:X", FileError::kBadName},
      {"C:*", FileError::kBadName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckNameBytes(c.name), c.expected);
  }
}

TEST(FileNameTest, EmptyNameIsItsOwnError) {
  EXPECT_EQ(CheckNameBytes(""), FileError::kEmptyName);
}

TEST(FileNameTest, OrdinaryNamesPass) {
  for (const char* name :
       {"X", "IN.CSV", "out.txt", "..\\DIR\\X.TXT", "./dir/x", "/tmp/x", "A B",
        "~$-_!#%&'()@^`{}.~", "\x7F\x80\xFF"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CheckNameBytes(name), FileError::kNone);
  }
}

TEST(FileNameTest, DeviceWordsAreWholeNamesEndingInAColon) {
  struct {
    const char* name;
    DeviceWord word;
  } const cases[] = {
      {"KYBD:", DeviceWord::kKybd},  {"SCRN:", DeviceWord::kScrn},
      {"CONS:", DeviceWord::kCons},  {"COM1:", DeviceWord::kCom1},
      {"COM2:", DeviceWord::kCom2},  {"LPT1:", DeviceWord::kLpt1},
      {"LPT2:", DeviceWord::kLpt2},  {"LPT3:", DeviceWord::kLpt3},
      {"PIPE:", DeviceWord::kPipe},  {"kybd:", DeviceWord::kKybd},
      {"Pipe:", DeviceWord::kPipe},  {"KYBD", DeviceWord::kNone},
      {"KYBD:X", DeviceWord::kNone}, {"KYBD::", DeviceWord::kNone},
      {" KYBD:", DeviceWord::kNone}, {"KYBD: ", DeviceWord::kNone},
      {"COM3:", DeviceWord::kNone},  {"LPT4:", DeviceWord::kNone},
      {"LPT:", DeviceWord::kNone},   {"NUL", DeviceWord::kNone},
      {"CON:", DeviceWord::kNone},   {"", DeviceWord::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindDeviceWord(c.name), c.word);
  }
}

TEST(FileNameTest, DrivePrefixIsAColonAsSecondByte) {
  struct {
    const char* name;
    bool drive;
  } const cases[] = {
      {"C:", true},   {"C:X", true},   {"c:x", true},    {"C:\\X", true},
      {"", false},    {"C", false},    {":", false},     {":X", false},
      {"CC:", false}, {"\\C:", false}, {"X.TXT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasDrivePrefix(c.name), c.drive);
  }
}

TEST(FileNameTest, OnlyLettersAToZAreCapitalised) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(Hex(c));
    const char byte = static_cast<char>(c);
    const char expected =
        (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : byte;
    EXPECT_EQ(AsciiUpper(byte), expected);
  }
}

}  // namespace
}  // namespace platform
