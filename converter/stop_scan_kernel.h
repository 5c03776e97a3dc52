// The byte classification, written once over a chunk type that each kernel
// file defines for its instruction set (stop_scan_scalar.cc, _sse2.cc,
// _avx2.cc). Included by those files only.
//
// A chunk type `Chunk` holds 64 bytes loaded from memory aligned to 64, and
// answers for a ByteSet:
//   explicit Chunk(const unsigned char* bytes);
//   std::uint64_t Find(ByteSet<...>) const;  // bit i: byte i is in the set
//   bool Holds(ByteSet<...>) const;          // some byte is in the set
//   static void StoreAllOnes(void* at);      // 64 bytes of 0xFF
// and may have, where the instruction set does it faster than six shifts:
//   static std::uint64_t PrefixXor(std::uint64_t bits);
// Each kernel file defines its chunk type in an unnamed namespace, so that
// what it compiles with its own flags (-mavx2) has internal linkage and is
// never taken for code that runs on any processor.
#ifndef CONVERTER_STOP_SCAN_KERNEL_H_
#define CONVERTER_STOP_SCAN_KERNEL_H_

#include <cstddef>
#include <cstdint>

#include "converter/stop_scan.h"
#include "converter/text_bytes.h"

namespace vormakel::converter::stop_scan {

/// A set of bytes known at compile time.
template <char... kBytes>
struct ByteSet {};

/// The bytes that end a run of a quoted value, and of a plain field
/// (text_bytes.h). The parser takes the byte at every stop and tells them
/// apart by these names.
using QuoteStops = ByteSet<kQuote, kSentinel>;
using DelimiterStops =
    ByteSet<kSeparator, kCarriageReturn, kLineFeed, kSentinel>;

template <class Chunk>
void ClassifyChunks(const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quote, std::uint64_t* delimiter) {
  for (std::size_t i = 0; i < count; ++i) {
    const Chunk chunk(chunks + i * kChunkSize);
    quote[i] = chunk.Find(QuoteStops{});
    delimiter[i] = chunk.Find(DelimiterStops{});
  }
}

template <class Chunk>
std::size_t FindQuoteChunk(const unsigned char* chunks, std::size_t count) {
  std::size_t i = 0;
  while (i < count && !Chunk(chunks + i * kChunkSize).Holds(QuoteStops{})) {
    ++i;
  }
  return i;
}

template <class Chunk>
void SetAllBits(std::uint64_t* masks, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 8) Chunk::StoreAllOnes(masks + i);
}

// The record copy's fast path over the same chunk type (fast_path_kernel.h,
// which each kernel file includes).
template <class Chunk>
void CopyRun(FastRun& run);
template <class Chunk>
void CountRun(FastRun& run);

template <class Chunk>
constexpr Kernel KernelOf() {
  return {&ClassifyChunks<Chunk>, &FindQuoteChunk<Chunk>, &SetAllBits<Chunk>,
          &CopyRun<Chunk>, &CountRun<Chunk>};
}

/// The kernel of each instruction set, defined in its file when the build
/// has it.
extern const Kernel kScalarKernel;
extern const Kernel kSse2Kernel;
extern const Kernel kAvx2Kernel;
extern const Kernel kAvx512Kernel;

}  // namespace vormakel::converter::stop_scan

#endif  // CONVERTER_STOP_SCAN_KERNEL_H_
