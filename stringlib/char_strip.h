// Stripping the runs of one character at the ends of a text, and replacing or
// deleting one character everywhere in it.
#ifndef STRINGLIB_CHAR_STRIP_H_
#define STRINGLIB_CHAR_STRIP_H_

#include "base/byte_string.h"

namespace vormakel::stringlib {

// In all four functions a character argument counts by its first byte only;
// further bytes are ignored, and an empty argument stands for no byte at all.
// Bytes are compared exactly: upper and lower case are different characters,
// and NUL and bytes from 0x80 up are characters like any other. Each function
// returns a new string and changes none of its arguments.

/// The text without the run of the strip byte at its start. An empty
/// `character` matches nothing: the text comes back unchanged.
base::String StripLeadingChar(const base::String& text,
                              const base::String& character);

/// The text without the run of the strip byte at its end. An empty
/// `character` matches nothing: the text comes back unchanged.
base::String StripTrailingChar(const base::String& text,
                               const base::String& character);

/// The text without the runs of the strip byte at its start and at its end;
/// occurrences between other bytes stay. A text made only of the strip byte
/// comes back empty.
base::String StripChar(const base::String& text,
                       const base::String& character);

/// The text with every occurrence of the first byte of `find` replaced by the
/// first byte of `replacement`, or removed when `replacement` is empty. An
/// empty `find` returns the text unchanged. The result is never longer than
/// the text.
base::String ReplaceChar(const base::String& text, const base::String& find,
                         const base::String& replacement);

}  // namespace vormakel::stringlib

#endif  // STRINGLIB_CHAR_STRIP_H_
