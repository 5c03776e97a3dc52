// Stripping the runs of one character at the ends of a text, and replacing or
// deleting one character everywhere in it.
#include "stringlib/char_strip.h"

#include <cstddef>

#include "base/failure.h"

namespace vormakel::stringlib {

namespace {

// The number of bytes in the run of `byte` at the start of text[first, last),
// and likewise at its end. Each byte looked at is a step of its own, so the
// break request is looked for before each one.
std::size_t RunAtStart(const base::String& text, std::size_t first,
                       std::size_t last, char byte) {
  std::size_t i = first;
  while (i < last) {
    base::CheckBreak();
    if (text[i] != byte) break;
    ++i;
  }
  return i - first;
}

std::size_t RunAtEnd(const base::String& text, std::size_t first,
                     std::size_t last, char byte) {
  std::size_t i = last;
  while (i > first) {
    base::CheckBreak();
    if (text[i - 1] != byte) break;
    --i;
  }
  return last - i;
}

// Stripping works on the bounds of what is left, [first, last), and copies
// the bytes once at the end; the result is the same as removing one byte at
// a time.
base::String Strip(const base::String& text, const base::String& character,
                   bool at_start, bool at_end) {
  base::CheckBreak();
  std::size_t first = 0;
  std::size_t last = text.size();
  if (!character.empty()) {
    const char byte = character[0];
    if (at_start) first += RunAtStart(text, first, last, byte);
    if (at_end) last -= RunAtEnd(text, first, last, byte);
  }
  return text.substr(first, last - first);
}

}  // namespace

base::String StripLeadingChar(const base::String& text,
                              const base::String& character) {
  return Strip(text, character, true, false);
}

base::String StripTrailingChar(const base::String& text,
                               const base::String& character) {
  return Strip(text, character, false, true);
}

base::String StripChar(const base::String& text,
                       const base::String& character) {
  return Strip(text, character, true, true);
}

base::String ReplaceChar(const base::String& text, const base::String& find,
                         const base::String& replacement) {
  base::CheckBreak();
  if (text.empty() || find.empty()) return text;
  const char find_byte = find[0];
  const bool remove = replacement.empty();
  const char replacement_byte = remove ? '\0' : replacement[0];
  base::String result;
  result.reserve(text.size());
  for (const char byte : text) {
    base::CheckBreak();
    if (byte != find_byte) {
      result.push_back(byte);
    } else if (!remove) {
      result.push_back(replacement_byte);
    }
  }
  return result;
}

}  // namespace vormakel::stringlib
