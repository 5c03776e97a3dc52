// The byte classification with AVX-512 (F, BW, VBMI, VBMI2): the chunk in
// one register, each byte of a set compared with all 64 at once into a
// mask, and the fast path's lines stored packed (vpcompressb). Compiled
// with -mavx512f -mavx512bw -mavx512vbmi -mavx512vbmi2 -mbmi2 -mpclmul; its
// kernel is taken only where the processor has them (stop_scan.cc).
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "converter/fast_path_kernel.h"
#include "converter/stop_scan_kernel.h"
#include "converter/text_bytes.h"

namespace vormakel::converter::stop_scan {

namespace {

class Avx512Chunk {
 public:
  explicit Avx512Chunk(const unsigned char* bytes)
      : bytes_(_mm512_load_si512(bytes)) {}

  template <char... kBytes>
  std::uint64_t Find(ByteSet<kBytes...> /*set*/) const {
    return (_mm512_cmpeq_epi8_mask(
                bytes_, _mm512_set1_epi8(static_cast<char>(kBytes))) |
            ...);
  }

  template <char... kBytes>
  bool Holds(ByteSet<kBytes...> set) const {
    return Find(set) != 0;
  }

  static void StoreAllOnes(void* at) {
    _mm512_store_si512(at, _mm512_set1_epi32(-1));
  }

  // Each half of the chunk with every byte twice (vpermb), so that a line
  // end takes both places of its byte (CR, LF) and a value's byte the
  // first; then each half packed (vpcompressb) and stored behind the last.
  std::size_t StoreLines(char* to, std::uint64_t keep,
                         std::uint64_t line_ends) const {
    static_assert(kLineEndSize == 2, "a line end takes the two copies of a byte");
    const std::size_t low = StoreHalf(to, Twice(0), keep, line_ends);
    return low + StoreHalf(to + low, Twice(kChunkSize / 2), keep >> 32,
                           line_ends >> 32);
  }

  static std::uint64_t Deposit(std::uint64_t bits, std::uint64_t mask) {
    return _pdep_u64(bits, mask);
  }

  // The carry-less product with all bits set.
  static std::uint64_t PrefixXor(std::uint64_t bits) {
    const __m128i product = _mm_clmulepi64_si128(
        _mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }

 private:
  static constexpr std::uint64_t kFirstCopies = 0x5555555555555555;

  // The 32 bytes from `from`, each twice.
  __m512i Twice(unsigned from) const {
    alignas(64) static constexpr auto kIndexes = [] {
      struct {
        unsigned char at[2][64];
      } indexes{};
      for (unsigned half = 0; half < 2; ++half) {
        for (unsigned i = 0; i < 64; ++i) indexes.at[half][i] = half * 32 + i / 2;
      }
      return indexes;
    }();
    // (The form with a mask of all bytes: GCC 12 takes the plain one's
    // undefined start for a value used uninitialized.)
    return _mm512_maskz_permutexvar_epi8(
        ~std::uint64_t{0},
        _mm512_load_si512(kIndexes.at[from / (kChunkSize / 2)]), bytes_);
  }

  // Stores the bytes of a doubled half (the low 32 bits of `keep` and
  // `line_ends`); returns how many.
  static std::size_t StoreHalf(char* to, __m512i doubled, std::uint64_t keep,
                               std::uint64_t line_ends) {
    const std::uint64_t cr = _pdep_u64(line_ends, kFirstCopies);
    const std::uint64_t lf = _pdep_u64(line_ends, ~kFirstCopies);
    const std::uint64_t kept = _pdep_u64(keep, kFirstCopies) | cr | lf;
    doubled = _mm512_mask_mov_epi8(doubled, cr, _mm512_set1_epi8(kLineEnd[0]));
    doubled = _mm512_mask_mov_epi8(doubled, lf, _mm512_set1_epi8(kLineEnd[1]));
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, doubled));
    return static_cast<std::size_t>(std::popcount(kept));
  }

  __m512i bytes_;
};

}  // namespace

const Kernel kAvx512Kernel = KernelOf<Avx512Chunk>();

}  // namespace vormakel::converter::stop_scan
