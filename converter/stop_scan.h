// The classification of the field parser's bytes, 64 at a time: for each
// chunk, one bitmask of the bytes that end a run of a quoted value and one
// of the bytes that end a run of a plain field. The vector code is in the
// kernels (stop_scan_kernel.h), one file for each instruction set.
#ifndef CONVERTER_STOP_SCAN_H_
#define CONVERTER_STOP_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vormakel::converter {

struct FastRun;

/// The bytes are classified in chunks of this many, one bit a byte; a
/// chunk's bytes are aligned to this many.
inline constexpr std::size_t kChunkSize = 64;

/// Classifies the `count` chunks from `chunks`: bit i of quote[k] is set
/// when byte i of chunk k is a quote or the sentinel (NUL), bit i of
/// delimiter[k] when it is the separator, CR, LF or the sentinel
/// (stop_scan::QuoteStops, DelimiterStops; the bytes in text_bytes.h).
void ClassifyChunks(const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quote, std::uint64_t* delimiter);

/// The first of the `count` chunks from `chunks` that holds a quote or the
/// sentinel, or `count` when none does.
std::size_t FindQuoteChunk(const unsigned char* chunks, std::size_t count);

/// Sets every bit of the `count` words from `masks`, which are aligned to
/// kChunkSize; `count` is a multiple of 8 (a chunk's worth of words).
void SetAllBits(std::uint64_t* masks, std::size_t count);

/// The position of the lowest set bit of `bits`, which is not 0.
[[gnu::always_inline]] inline std::size_t LowestBit(std::uint64_t bits) {
  // Told that `bits` is not 0, the compiler leaves out countr_zero's answer
  // for 0, which needs a compare and a move without BMI1's tzcnt.
  if (bits == 0) __builtin_unreachable();
  return static_cast<std::size_t>(std::countr_zero(bits));
}

namespace stop_scan {

/// The instruction sets that a kernel is built for.
enum class Isa { kScalar, kSse2, kAvx2, kAvx512 };

/// ClassifyChunks(), FindQuoteChunk() and SetAllBits(), and the record
/// copy's fast path (fast_path.h), done with one instruction set.
struct Kernel {
  void (*classify)(const unsigned char* chunks, std::size_t count,
                   std::uint64_t* quote, std::uint64_t* delimiter);
  std::size_t (*find_quote_chunk)(const unsigned char* chunks,
                                  std::size_t count);
  void (*set_all_bits)(std::uint64_t* masks, std::size_t count);
  /// nullptr: the field parser takes every field.
  void (*copy_run)(FastRun& run);
  /// The same run counted, for vormakel-check; nullptr when copy_run is.
  void (*count_run)(FastRun& run);
};

/// The kernel for `isa`; nullptr when this build leaves it out
/// (VORMAKEL_BYTE_CLASSES; a target without SSE2, or other than x86-64
/// for AVX2 and AVX-512) or the processor does not run it. The scalar kernel is always there.
const Kernel* KernelFor(Isa isa);

/// The kernel that the classification and the fast path take: the fastest
/// that the build has and the processor runs, chosen once.
const Kernel& Chosen();

/// For the tests: puts `kernel` in place of the chosen one while it lasts.
class UseKernel {
 public:
  explicit UseKernel(const Kernel& kernel);
  ~UseKernel();
  UseKernel(const UseKernel&) = delete;
  UseKernel& operator=(const UseKernel&) = delete;

 private:
  const Kernel* before_;
};

}  // namespace stop_scan

}  // namespace vormakel::converter

#endif  // CONVERTER_STOP_SCAN_H_
