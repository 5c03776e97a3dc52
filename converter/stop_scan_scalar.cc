// The byte classification on any processor: eight bytes at a time in a
// 64-bit word.
#include <cstddef>
#include <cstdint>

#include "converter/fast_path_kernel.h"
#include "converter/stop_scan_kernel.h"

namespace vormakel::converter::stop_scan {

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// Bit 7 of each byte of the word that equals `byte`, and no other bit: a
// byte's low seven bits added to 0x7F carry into its bit 7 unless they are
// all clear, and none carries out of its byte.
std::uint64_t Equal8(std::uint64_t word, char byte) {
  constexpr std::uint64_t kLow7 = kEachByte * 0x7F;
  const std::uint64_t x = word ^ (kEachByte * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The bits 7 of the eight bytes gathered into bits 0 to 7: the product adds
// each one, shifted to bit 56 + i, without carries.
std::uint64_t Gather8(std::uint64_t high_bits) {
  return ((high_bits >> 7) * 0x0102040810204080) >> 56;
}

// The chunk as eight words, byte i of a word (its bits 8i to 8i+7) being
// byte i of its eight bytes, whatever the processor's byte order.
class ScalarChunk {
 public:
  explicit ScalarChunk(const unsigned char* bytes) {
    for (std::size_t i = 0; i < 8; ++i) words_[i] = Word(bytes + 8 * i);
  }

  template <char... kBytes>
  std::uint64_t Find(ByteSet<kBytes...> /*set*/) const {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      bits |= Gather8((Equal8(words_[i], kBytes) | ...)) << (8 * i);
    }
    return bits;
  }

  template <char... kBytes>
  bool Holds(ByteSet<kBytes...> /*set*/) const {
    std::uint64_t hits = 0;
    for (const std::uint64_t word : words_) hits |= (Equal8(word, kBytes) | ...);
    return hits != 0;
  }

  static void StoreAllOnes(void* at) {
    auto* const words = static_cast<std::uint64_t*>(at);
    for (std::size_t i = 0; i < 8; ++i) words[i] = ~std::uint64_t{0};
  }

 private:
  // (Written out, so that the compiler makes it one load.)
  static std::uint64_t Word(const unsigned char* bytes) {
    using W = std::uint64_t;
    return W{bytes[0]} | W{bytes[1]} << 8 | W{bytes[2]} << 16 |
           W{bytes[3]} << 24 | W{bytes[4]} << 32 | W{bytes[5]} << 40 |
           W{bytes[6]} << 48 | W{bytes[7]} << 56;
  }

  std::uint64_t words_[8];
};

}  // namespace

// Without a fast path: eight bytes at a time, the bitmasks of the forms
// cost more than the field parser's own steps (it was measured slower on
// both shapes of input), so the parser takes every field.
constexpr Kernel WithoutFastPath(Kernel kernel) {
  kernel.copy_run = nullptr;
  kernel.count_run = nullptr;
  return kernel;
}

const Kernel kScalarKernel = WithoutFastPath(KernelOf<ScalarChunk>());

}  // namespace vormakel::converter::stop_scan
