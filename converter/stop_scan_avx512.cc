// The byte classification with AVX-512 (F and BW): the chunk in one
// register, each byte of a set compared with all 64 at once into a mask.
// Compiled with -mavx512f -mavx512bw -mpclmul; its kernel is taken only
// where the processor has them (stop_scan.cc).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/fast_path_kernel.h"
#include "converter/stop_scan_kernel.h"

namespace vormakel::converter::stop_scan {

namespace {

class Avx512Chunk {
 public:
  explicit Avx512Chunk(const unsigned char* bytes)
      : bytes_(_mm512_load_si512(bytes)) {}

  template <unsigned char... kBytes>
  std::uint64_t Find(ByteSet<kBytes...> /*set*/) const {
    return (_mm512_cmpeq_epi8_mask(
                bytes_, _mm512_set1_epi8(static_cast<char>(kBytes))) |
            ...);
  }

  template <unsigned char... kBytes>
  bool Holds(ByteSet<kBytes...> set) const {
    return Find(set) != 0;
  }

  static void StoreAllOnes(void* at) {
    _mm512_store_si512(at, _mm512_set1_epi32(-1));
  }

  // The carry-less product with all bits set.
  static std::uint64_t PrefixXor(std::uint64_t bits) {
    const __m128i product = _mm_clmulepi64_si128(
        _mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }

 private:
  __m512i bytes_;
};

}  // namespace

const Kernel kAvx512Kernel = KernelOf<Avx512Chunk>();

}  // namespace vormakel::converter::stop_scan
