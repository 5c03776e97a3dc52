// Tests of the file layer's rules for names.
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vormakel::platform {
namespace {

// Checks the name rules as pure functions of bytes, with no file system involved: most tests walk
// a table of inputs and expected results, with a trace naming the row that fails. Forbidden bytes
// are tried in several positions, while the colon, whose verdict depends on its position, has a
// table of its own. ResolveName is not called here.
std::string Hex(int c) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Meant for 0 to 255: 0x1F splits into 1 and 15 and reads "byte 0x1F". A larger value would
  // index beyond the sixteen digits.
  return std::string("byte 0x") + kDigits[c >> 4] + kDigits[c & 15];
}

// Each forbidden byte, and the bytes beside it in the code table, which
// must pass: a rule written as a range that is one byte too wide or too
// narrow fails here.
TEST(FileNameTest, EachByteIsCheckedWhereverItStands) {
  struct {
    int byte;
    FileError expected;
  } const cases[] = {
      {0x00, FileError::kBadName}, {0x01, FileError::kBadName},
      {0x09, FileError::kBadName}, {0x0A, FileError::kBadName},
      {0x0D, FileError::kBadName}, {0x1A, FileError::kBadName},
      {0x1F, FileError::kBadName}, {' ', FileError::kNone},
      {'!', FileError::kNone},     {'"', FileError::kBadName},
      {'#', FileError::kNone},     {')', FileError::kNone},
      {'*', FileError::kBadName},  {'+', FileError::kBadName},
      {',', FileError::kBadName},  {'-', FileError::kNone},
      {'.', FileError::kNone},     {'/', FileError::kNone},
      {'9', FileError::kNone},     {':', FileError::kBadName},
      {';', FileError::kBadName},  {'<', FileError::kBadName},
      {'=', FileError::kBadName},  {'>', FileError::kBadName},
      {'?', FileError::kBadName},  {'@', FileError::kNone},
      {'Z', FileError::kNone},     {'[', FileError::kBadName},
      {'\\', FileError::kNone},    {']', FileError::kBadName},
      {'^', FileError::kNone},     {'{', FileError::kNone},
      {'|', FileError::kBadName},  {'}', FileError::kNone},
      {'~', FileError::kNone},     {0x7F, FileError::kNone},
      {0x80, FileError::kNone},    {0xFF, FileError::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.byte));
    // Built from a count and a character so that 0x00 gives a string of one byte. Taken from a C
    // string it would be empty, and the result would be kEmptyName instead of kBadName.
    const std::string byte(1, static_cast<char>(c.byte));
    // As the only byte, the first, the second, in the middle and the last;
    // ColonOnlyAsTheSecondByte checks the colon as the second byte.
    const struct {
      const char* before;
      const char* after;
    } places[] = {{"", ""}, {"", "NAME"}, {"A", "B"}, {"AB", "C"}, {"ABC", ""}};
    for (const auto& place : places) {
      const std::string name = place.before + byte + place.after;
      SCOPED_TRACE("in \"" + name + "\"");
      // With "A" in front the colon has index 1 and passes as part of a drive prefix, so the
      // kBadName of its row does not hold there.
      if (c.byte == ':' && std::string_view(place.before).size() == 1) continue;
      EXPECT_EQ(CheckNameBytes(name), c.expected);
    }
  }
}

// The rule goes by index alone. "1:X" passes although no letter stands in front, "C::" fails at
// index 2, and "DIR\C:X" fails at index 5 although its last component looks like a drive. "C:*"
// shows that an accepted colon does not end the check of the bytes behind it.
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
  // Without its own test an empty name would pass, since the loop over the bytes finds nothing to
  // refuse.
  EXPECT_EQ(CheckNameBytes(""), FileError::kEmptyName);
}

// Separators, dots and blanks are no concern of the byte check. The last name holds bytes from
// 0x7F up, which must not be taken for control bytes where char is signed.
TEST(FileNameTest, OrdinaryNamesPass) {
  for (const char* name :
       {"X", "IN.CSV", "out.txt", "..\\DIR\\X.TXT", "./dir/x", "/tmp/x", "A B",
        "~$-_!#%&'()@^`{}.~", "\x7F\x80\xFF"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CheckNameBytes(name), FileError::kNone);
  }
}

// The near misses pin down an exact match of the whole name: one byte more, one byte less, a blank
// at either end, and numbers just beyond the table such as COM3: and LPT4:.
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

// "" and "C" are too short to have a second byte, so the size has to be tested before that byte is
// read.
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

// Only a to z have capitals: the bytes just outside the letters, and
// letters of other code pages, are compared as they are.
TEST(FileNameTest, CaseIsIgnoredForAToZOnly) {
  // The unequal pairs of single bytes lie 0x20 apart, as a letter and its capital do: '@' is 0x40
  // and '`' is 0x60. A comparison that merely dropped that bit would call them equal.
  struct {
    const char* a;
    const char* b;
    bool equal;
  } const cases[] = {
      {"in.csv", "IN.CSV", true}, {"a", "A", true},     {"z", "Z", true},
      {"Mixed", "mIXED", true},   {"", "", true},       {"@", "`", false},
      {"[", "{", false},          {"\\", "|", false},   {"]", "}", false},
      {"^", "~", false},          {"\xE4", "\xC4", false}, {"a", "a ", false},
      {"1", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal);
    // Swapped, to show that the result does not depend on which side holds the capitals.
    EXPECT_EQ(EqualIgnoringCase(c.b, c.a), c.equal);
  }
  EXPECT_EQ(AsciiUpper('a'), 'A');
  EXPECT_EQ(AsciiUpper('z'), 'Z');
  EXPECT_EQ(AsciiUpper('`'), '`');
  EXPECT_EQ(AsciiUpper('{'), '{');
  EXPECT_EQ(AsciiUpper('\xE4'), '\xE4');
}

}  // namespace
}  // namespace vormakel::platform
