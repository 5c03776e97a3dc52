// A field's view with room behind it that may be read.
#ifndef CONVERTER_PADDED_VIEW_H_
#define CONVERTER_PADDED_VIEW_H_

#include <cstddef>
#include <string_view>

namespace vormakel::converter {

/// How many bytes from the start of a PaddedView may be read, also behind
/// its end. The line writer copies that many at once, whatever the field's
/// size (TextOutput::PutPaddedLine()).
inline constexpr std::size_t kViewReadAhead = 32;

class FieldBuffer;

/// A view of a field whose kViewReadAhead bytes from its start may be read:
/// a view in the field buffer's block, which has room behind its end, or in
/// its scratch string, padded behind the value. Only FieldBuffer makes one,
/// so no other view reaches the copy that reads behind it; a plain
/// std::string_view neither converts to it nor constructs one. It converts
/// to a plain view for everything else.
class PaddedView {
 public:
  constexpr operator std::string_view() const { return view_; }
  constexpr std::string_view view() const { return view_; }
  constexpr const char* data() const { return view_.data(); }
  constexpr std::size_t size() const { return view_.size(); }
  constexpr bool empty() const { return view_.empty(); }

 private:
  friend class FieldBuffer;
  constexpr explicit PaddedView(std::string_view view) : view_(view) {}

  std::string_view view_;
};

}  // namespace vormakel::converter

#endif  // CONVERTER_PADDED_VIEW_H_
