// The byte classification with SSE2, which every x86-64 processor has: the
// chunk as four parts of 16 bytes, each compared with each byte of a set.
#include <emmintrin.h>

#include <cstdint>

#include "converter/fast_path_kernel.h"
#include "converter/stop_scan_kernel.h"

namespace vormakel::converter::stop_scan {

namespace {

class Sse2Chunk {
 public:
  explicit Sse2Chunk(const unsigned char* bytes) {
    const auto* parts = reinterpret_cast<const __m128i*>(bytes);
    for (int i = 0; i < 4; ++i) parts_[i] = _mm_load_si128(parts + i);
  }

  template <char... kBytes>
  std::uint64_t Find(ByteSet<kBytes...> set) const {
    // The four parts one by one, so that each shift is a constant.
    return Bits(Matches(parts_[0], set)) |
           Bits(Matches(parts_[1], set)) << 16 |
           Bits(Matches(parts_[2], set)) << 32 |
           Bits(Matches(parts_[3], set)) << 48;
  }

  template <char... kBytes>
  bool Holds(ByteSet<kBytes...> set) const {
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(Matches(parts_[0], set), Matches(parts_[1], set)),
                     _mm_or_si128(Matches(parts_[2], set), Matches(parts_[3], set)));
    return _mm_movemask_epi8(hits) != 0;
  }

  static void StoreAllOnes(void* at) {
    const __m128i ones = _mm_set1_epi32(-1);
    auto* const parts = static_cast<__m128i*>(at);
    for (int i = 0; i < 4; ++i) _mm_store_si128(parts + i, ones);
  }

 private:
  // 0xFF in each byte of the part that is in the set, 0 in the others.
  template <char... kBytes>
  static __m128i Matches(__m128i part, ByteSet<kBytes...> /*set*/) {
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(
          hits, _mm_cmpeq_epi8(part, _mm_set1_epi8(kBytes)))),
     ...);
    return hits;
  }

  static std::uint64_t Bits(__m128i hits) {
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }

  __m128i parts_[4];
};

}  // namespace

const Kernel kSse2Kernel = KernelOf<Sse2Chunk>();

}  // namespace vormakel::converter::stop_scan
