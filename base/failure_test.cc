// The failure table against the lists of failures in the documentation, and
// the making of an open file's entry.
#include "base/failure.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>

namespace vormakel::base {
namespace {

std::string ReadDoc(const std::string& name) {
  std::ifstream in(std::string(VORMAKEL_SOURCE_DIR) + "/docs/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every number of the table with its text.
std::map<int, std::string> TableRows() {
  std::map<int, std::string> rows;
#define VORMAKEL_FAILURE_ROW(name, number, text) rows[number] = text;
  VORMAKEL_FAILURES(VORMAKEL_FAILURE_ROW)
#undef VORMAKEL_FAILURE_ROW
  return rows;
}

const char* TextOf(int number) {
  return FailureText(static_cast<FailureNumber>(number));
}

TEST(FailureTextTest, NumbersWithoutARowAreUnprintable) {
  for (const int number : {0, 1, 6, 56, 77, 255}) {
    EXPECT_STREQ(TextOf(number), "Unprintable error") << number;
  }
}

TEST(FailureTextTest, EveryRowGivesItsText) {
  for (const auto& [number, text] : TableRows()) {
    EXPECT_EQ(TextOf(number), text) << number;
  }
}

// An entry that never finds room: its allocation fails as the heap's would.
struct NoRoom {
  explicit NoRoom(std::unique_ptr<int> taken) : kept(std::move(taken)) {}
  static void* operator new(std::size_t /*size*/,
                            const std::nothrow_t& /*tag*/) noexcept {
    return nullptr;
  }
  static void operator delete(void* /*entry*/) {}
  std::unique_ptr<int> kept;
};

// Without memory for a file's entry the open fails with "Out of memory" at
// the open's place, and what was handed over stays with the caller.
TEST(MakeFileEntryTest, NoRoomIsOutOfMemoryAtTheOpen) {
  constexpr Place kOpen{Module::kZumfile, 0x0120};
  auto handed = std::make_unique<int>(1);
  try {
    MakeFileEntry<NoRoom>(kOpen, std::move(handed));
    ADD_FAILURE() << "no failure raised";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), kOutOfMemory);
    EXPECT_EQ(failure.place().module, kOpen.module);
    EXPECT_EQ(failure.place().step, kOpen.step);
  }
  EXPECT_NE(handed, nullptr);
}

TEST(MakeFileEntryTest, EntryTakesTheArguments) {
  const std::unique_ptr<std::string> entry = MakeFileEntry<std::string>(
      Place{Module::kVormakel, 0x0210}, std::size_t{3}, 'x');
  EXPECT_EQ(*entry, "xxx");
}

// The library documentation lists every failure, number and text, in a
// section of its own: the same rows as the table, no more and no fewer.
TEST(FailureTextTest, LibraryDocumentationListsTheTable) {
  const std::string doc = ReadDoc("libraries.md");
  const std::size_t section = doc.find("## Failure numbers");
  ASSERT_NE(section, std::string::npos);
  std::istringstream list(doc.substr(section));
  std::map<int, std::string> listed;
  // Rows such as "| 53 | File not found |".
  for (std::string line; std::getline(list, line);) {
    if (line.size() < 4 || line.compare(0, 2, "| ") != 0 ||
        !std::isdigit(static_cast<unsigned char>(line[2]))) {
      continue;
    }
    const std::size_t bar = line.find(" | ", 2);
    const std::size_t end = line.rfind(" |");
    ASSERT_NE(bar, std::string::npos) << line;
    ASSERT_GT(end, bar) << line;
    listed[std::stoi(line.substr(2, bar - 2))] =
        line.substr(bar + 3, end - bar - 3);
  }
  EXPECT_EQ(listed, TableRows());
}

// The man page lists the failures a user of the program meets, each with
// the text of the table.
TEST(FailureTextTest, ManualPageUsesTheTableTexts) {
  const std::string page = ReadDoc("vormakel.1");
  const std::string start = "The failures of the converter:";
  const std::size_t section = page.find(start);
  ASSERT_NE(section, std::string::npos);
  std::istringstream list(
      page.substr(section, page.find(".fi", section) - section));
  // Rows such as "53  File not found          InFile vanished ...": the
  // number, two spaces, the text, two spaces or more, what raises it.
  int rows = 0;
  for (std::string line; std::getline(list, line);) {
    const std::size_t digits = line.find_first_not_of(' ');
    if (digits == std::string::npos ||
        !std::isdigit(static_cast<unsigned char>(line[digits]))) {
      continue;
    }
    const std::size_t text = line.find("  ", digits) + 2;
    const std::size_t end = line.find("  ", text);
    ASSERT_NE(end, std::string::npos) << line;
    const int number = std::stoi(line.substr(digits, text - 2 - digits));
    EXPECT_EQ(line.substr(text, end - text), TextOf(number)) << number;
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace vormakel::base
