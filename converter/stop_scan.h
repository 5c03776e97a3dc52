// The scan for the bytes that end a run of ordinary bytes in a field.
#ifndef CONVERTER_STOP_SCAN_H_
#define CONVERTER_STOP_SCAN_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>

namespace converter {

/// How many bytes beyond the count a scan may look at: the bytes it scans
/// must have this much room behind them.
inline constexpr std::size_t kStopScanReach = 15;

/// The first position from `pos` up to `count` whose byte is one of
/// `kStops`, or `count`. The bytes are looked at 16 at a time: a look may
/// reach up to kStopScanReach bytes beyond `count`, so the bytes must have
/// room for it, and a stop seen there counts as `count`.
template <unsigned char... kStops>
[[gnu::always_inline]] inline std::size_t FindStop(const unsigned char* bytes,
                                                   std::size_t pos,
                                                   std::size_t count) {
#if defined(__SSE2__)
  while (pos < count) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(
                                                          static_cast<char>(kStops))))),
     ...);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      const std::size_t stop =
          pos + static_cast<std::size_t>(__builtin_ctz(mask));
      return stop < count ? stop : count;
    }
    pos += 16;
  }
  return count;
#else
  while (pos < count && !((bytes[pos] == kStops) || ...)) ++pos;
  return pos;
#endif
}

}  // namespace converter

#endif  // CONVERTER_STOP_SCAN_H_
