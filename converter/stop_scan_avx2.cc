// The byte classification with AVX2: the chunk as two halves of 32 bytes,
// each byte looked up in a table of the set (a set of one byte compared
// with it). Compiled with -mavx2 -mpclmul; its kernel is taken only where
// the processor has both (stop_scan.cc).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/fast_path_kernel.h"
#include "converter/stop_scan_kernel.h"

namespace vormakel::converter::stop_scan {

namespace {

// The table of a set whose bytes lie below 0x80 and differ in their low
// four bits: each byte at the place of its low four bits, 0xFF (which no
// byte below 0x80 is) at every other. A byte is in the set when the table,
// looked up by the byte (vpshufb), gives it back; the look-up gives 0 for a
// byte from 0x80 up, which is then in no set. The sets are made of the
// names in text_bytes.h; TableFor() checks both conditions as it compiles.
struct Table {
  unsigned char at[16];
};

constexpr unsigned LowBits(char byte) {
  return static_cast<unsigned char>(byte) & 0x0F;
}

template <char... kBytes>
constexpr Table TableOf() {
  Table table{};
  for (unsigned char& entry : table.at) entry = 0xFF;
  ((table.at[LowBits(kBytes)] = static_cast<unsigned char>(kBytes)), ...);
  return table;
}

template <char... kBytes>
constexpr bool LowBitsDiffer() {
  bool seen[16] = {};
  bool differ = true;
  ((differ = differ && !seen[LowBits(kBytes)], seen[LowBits(kBytes)] = true),
   ...);
  return differ;
}

template <char... kBytes>
constexpr bool AllBelow0x80() {
  return ((static_cast<unsigned char>(kBytes) < 0x80) && ...);
}

class Avx2Chunk {
 public:
  explicit Avx2Chunk(const unsigned char* bytes)
      : low_(_mm256_load_si256(reinterpret_cast<const __m256i*>(bytes))),
        high_(_mm256_load_si256(reinterpret_cast<const __m256i*>(bytes) + 1)) {}

  template <char... kBytes>
  std::uint64_t Find(ByteSet<kBytes...> set) const {
    if constexpr (sizeof...(kBytes) == 1) {
      const __m256i byte = _mm256_set1_epi8(static_cast<char>(kBytes)...);
      return Bits(_mm256_cmpeq_epi8(low_, byte)) |
             Bits(_mm256_cmpeq_epi8(high_, byte)) << 32;
    } else {
      const __m256i table = TableFor(set);
      return Bits(Matches(low_, table)) | Bits(Matches(high_, table)) << 32;
    }
  }

  // The carry-less product with all bits set.
  static std::uint64_t PrefixXor(std::uint64_t bits) {
    const __m128i product = _mm_clmulepi64_si128(
        _mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }

  template <char... kBytes>
  bool Holds(ByteSet<kBytes...> set) const {
    const __m256i table = TableFor(set);
    const __m256i hits =
        _mm256_or_si256(Matches(low_, table), Matches(high_, table));
    return !_mm256_testz_si256(hits, hits);
  }

  static void StoreAllOnes(void* at) {
    const __m256i ones = _mm256_set1_epi32(-1);
    auto* const halves = static_cast<__m256i*>(at);
    _mm256_store_si256(halves, ones);
    _mm256_store_si256(halves + 1, ones);
  }

 private:
  template <char... kBytes>
  static __m256i TableFor(ByteSet<kBytes...> /*set*/) {
    static_assert(LowBitsDiffer<kBytes...>(),
                  "a set looked up by table needs bytes whose low four bits "
                  "differ");
    static_assert(AllBelow0x80<kBytes...>(),
                  "a set looked up by table needs bytes below 0x80");
    static constexpr Table kTable = TableOf<kBytes...>();
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTable.at)));
  }

  // 0xFF in each byte of the half that is in the table's set, 0 elsewhere.
  static __m256i Matches(__m256i half, __m256i table) {
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, half), half);
  }

  static std::uint64_t Bits(__m256i hits) {
    return static_cast<unsigned>(_mm256_movemask_epi8(hits));
  }

  __m256i low_;
  __m256i high_;
};

}  // namespace

const Kernel kAvx2Kernel = KernelOf<Avx2Chunk>();

}  // namespace vormakel::converter::stop_scan
