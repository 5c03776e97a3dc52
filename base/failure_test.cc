// The failure table against the lists of failures in the documentation.
#include "base/failure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace base {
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

TEST(FailureTextTest, NumbersWithoutARowAreUnprintable) {
  for (const int number : {0, 1, 6, 56, 77, 255, 256, -1}) {
    EXPECT_STREQ(FailureText(number), "Unprintable error") << number;
  }
}

TEST(FailureTextTest, EveryRowGivesItsText) {
  for (const auto& [number, text] : TableRows()) {
    EXPECT_EQ(FailureText(number), text) << number;
  }
}

// The library documentation lists every failure, number and text, in a
// section of its own: the same rows as the table, no more and no fewer.
TEST(FailureTextTest, LibraryDocumentationListsTheTable) {
  const std::string doc = ReadDoc("libraries.md");
  const std::size_t section = doc.find("## Failure numbers");
  ASSERT_NE(section, std::string::npos);
  const std::string list = doc.substr(section);
  std::map<int, std::string> listed;
  const std::regex row(R"(\n\| (\d+) \| ([^|]+?) \|)");
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end;
       ++it) {
    listed[std::stoi((*it)[1])] = (*it)[2];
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
  const std::string list =
      page.substr(section, page.find(".fi", section) - section);
  const std::regex row(R"(\n ?(\d+)  (\S.*?\S)  )");
  int rows = 0;
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end;
       ++it, ++rows) {
    const int number = std::stoi((*it)[1]);
    EXPECT_EQ((*it)[2], FailureText(number)) << number;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace base
