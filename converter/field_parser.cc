// The field parser's slow path and the buffer's blocks and bitmasks.
#include "converter/field_parser.h"

#include <algorithm>
#include <cstdint>

#if defined(VORMAKEL_GUARD_ROOM)
#include <sanitizer/asan_interface.h>
#endif

namespace vormakel::converter {

FieldBuffer::FieldBuffer(BlockSource& source) : source_(source) {
  ForgetMasks();
#if defined(VORMAKEL_GUARD_ROOM)
  __asan_poison_memory_region(guard_before_, sizeof guard_before_);
  __asan_poison_memory_region(guard_behind_, sizeof guard_behind_);
#endif
}

#if defined(VORMAKEL_GUARD_ROOM)
// (A buffer on the stack leaves its memory to other objects.)
FieldBuffer::~FieldBuffer() {
  __asan_unpoison_memory_region(guard_before_, sizeof guard_before_);
  __asan_unpoison_memory_region(guard_behind_, sizeof guard_behind_);
}
#endif

bool FieldBuffer::ReadNextBlock() {
  end_ = Refill(pos_, end_);
  pos_ = 0;
  return end_ != 0;
}

PaddedView FieldBuffer::NextFieldSlow() {
  return PaddedView(PadScratch(FieldParser<ParsePath::kSlow>(*this).Field()));
}

std::size_t FieldBuffer::Refill(std::size_t pos, std::size_t end) {
  // The parser keeps the raw text of a field that runs on, and the value of
  // one that ends the block, in the scratch string first; a caller that
  // asked sooner would lose input.
  base::CheckInvariant(pos == end, "a block read before the buffer was used up");
  const std::size_t size = source_.ReadBlock(bytes_);
  // The masks of the chunks classified so far belong to the block before.
  bytes_[size] = kSentinel;
  ForgetMasks();
  return size;
}

void FieldBuffer::Classify(std::size_t at, std::size_t chunks,
                           std::size_t end) {
  const std::size_t last = end / kChunkSize;  // holds the end of data
  const std::size_t first = at / kChunkSize;
  const std::size_t stop = std::min(first + chunks, last + 1);
  ClassifyChunks(bytes_ + first * kChunkSize, stop - first,
                 quote_masks_ + first, delimiter_masks_ + first);
  if (stop == last + 1) {
    const std::uint64_t beyond = ~std::uint64_t{0}
                                 << (end - last * kChunkSize);
    quote_masks_[last] |= beyond;
    delimiter_masks_[last] |= beyond;
  }
  classified_end_ = std::max(classified_end_, stop);
}

std::size_t FieldBuffer::ClassifyForQuotedValue(std::size_t at,
                                                std::size_t end) {
  // The chunks before the one that holds the end of data are passed over;
  // that one is always classified, for the mark at the end of data.
  const std::size_t first = at / kChunkSize;
  const std::size_t last = end / kChunkSize;
  const std::size_t chunk =
      first + FindQuoteChunk(bytes_ + first * kChunkSize, last - first);
  // Behind a long value, only as many chunks as its end may need; a short
  // one lies among other fields.
  if (chunk == first) {
    Classify(at, kClassifyRun, end);
    return at;
  }
  Classify(chunk * kChunkSize, kClassifyAtQuotedEnd, end);
  return chunk * kChunkSize;
}

void FieldBuffer::ForgetMasks() {
  const std::size_t words = (classified_end_ + 7) / 8 * 8;
  SetAllBits(quote_masks_, words);
  SetAllBits(delimiter_masks_, words);
  classified_end_ = 0;
}

void FieldBuffer::CopyToScratch(std::size_t begin, std::size_t end) {
  scratch_.assign(reinterpret_cast<const char*>(bytes_) + begin, end - begin);
}

void FieldBuffer::AppendToScratch(std::size_t begin, std::size_t end) {
  scratch_.append(reinterpret_cast<const char*>(bytes_) + begin, end - begin);
}

std::string_view FieldBuffer::KeepInScratch(std::string_view value) {
  scratch_.assign(value);
  return scratch_;
}

std::string_view FieldBuffer::PadScratch(std::string_view value) {
  // A value in the block has the room behind the block's end. The padding
  // is never taken for a field's raw text: each field's first step into
  // the scratch string assigns it.
  const auto at = reinterpret_cast<std::uintptr_t>(value.data());
  const auto scratch = reinterpret_cast<std::uintptr_t>(scratch_.data());
  if (at < scratch || at > scratch + scratch_.size()) return value;
  const std::size_t offset = at - scratch;
  scratch_.append(kViewReadAhead, '\0');
  return std::string_view(scratch_.data() + offset, value.size());
}

}  // namespace vormakel::converter
