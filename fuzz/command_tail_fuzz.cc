// Fuzzes the preparation of the command text and the word splitter.
//
// Properties: the command text is the tail from its first byte that is not
// a space up to its first CR or NUL, in capitals, cut at the string limit,
// so it holds no lower-case letter, CR or NUL and does not start with a
// space; the splitter stores exactly the words a plain reading of the text
// finds, up to the list's size, and empties the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/byte_string.h"
#include "converter/command_line.h"
#include "fuzz/fuzz_support.h"
#include "stringlib/split_words.h"
#include "stringlib/word_list.h"

namespace {

std::vector<vormakel::base::String> WordsOf(const vormakel::base::String& text) {
  std::vector<vormakel::base::String> words;
  vormakel::base::String word;
  for (const char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::int16_t upper = static_cast<std::int16_t>(data[0] % 8);
  const std::string_view tail(reinterpret_cast<const char*>(data + 1), size - 1);
  const vormakel::base::String text = vormakel::converter::PrepareCommandText(tail);
  FUZZ_CHECK(text.size() <= vormakel::base::kMaxStringLength);
  FUZZ_CHECK(text.empty() || text[0] != ' ');
  const std::size_t start = std::min(tail.find_first_not_of(' '), tail.size());
  const std::string_view stops("\r\0", 2);
  const std::size_t end = std::min(tail.find_first_of(stops, start), tail.size());
  const std::size_t kept = std::min(end - start, vormakel::base::kMaxStringLength);
  FUZZ_CHECK(text.size() == kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const char c = tail[start + i];
    FUZZ_CHECK(text[i] == ((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c));
  }
  for (const char c : text) {
    FUZZ_CHECK(!(c >= 'a' && c <= 'z') && c != '\r' && c != '\0');
  }

  vormakel::stringlib::WordList list(upper);
  list[upper] = "left over";
  const std::int16_t count = vormakel::stringlib::SplitWords(text, list);
  const std::vector<vormakel::base::String> words = WordsOf(text);
  const std::size_t expected = std::min<std::size_t>(words.size(), upper + 1);
  FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == expected);
  for (int i = 0; i <= upper; ++i) {
    FUZZ_CHECK(list[i] == (i < count ? words[i] : vormakel::base::String()));
  }
  return 0;
}
