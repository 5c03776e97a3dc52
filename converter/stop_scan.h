// The classes of the bytes that end a run of ordinary bytes in a field,
// found for 64 bytes at a time. This is the only code that knows the
// processor's vector instructions.
#ifndef CONVERTER_STOP_SCAN_H_
#define CONVERTER_STOP_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace vormakel::converter {

/// The bytes are classified in chunks of this many, one bit a byte; a
/// chunk's bytes are aligned to this many.
inline constexpr std::size_t kChunkSize = 64;

/// The stops of one chunk: bit i is set when byte i of the chunk is one.
struct ChunkStops {
  /// '"' and NUL: where a run of a quoted value's bytes ends.
  std::uint64_t quoted;
  /// ',', CR, LF and NUL: where a run of a plain field's bytes ends.
  std::uint64_t plain;
};

/// Classifies the `count` chunks from `chunks`: the stops of chunk i are
/// stored in quoted[i] and plain[i].
void ClassifyChunks(const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quoted, std::uint64_t* plain);

/// The first of the `count` chunks from `chunks` that holds a stop of a
/// quoted value, or `count`: the test that a search through a long quoted
/// value makes of the chunks it passes over, without classifying them.
std::size_t FindQuotedStopChunk(const unsigned char* chunks,
                                std::size_t count);

/// Sets every bit of the `count` words from `stops`, aligned to 64 bytes,
/// `count` a multiple of 8.
void SetAllStops(std::uint64_t* stops, std::size_t count);

/// The position of the lowest set bit of `bits`, which is not 0.
[[gnu::always_inline]] inline std::size_t LowestBit(std::uint64_t bits) {
  return static_cast<std::size_t>(__builtin_ctzll(bits));
}

/// The ways of classifying that this build has, each on its own: the
/// tests hold each one against the scalar way, which says what the bits
/// are. ClassifyChunks and FindQuotedStopChunk take the fastest one that
/// the processor runs.
namespace stop_scan {

enum class Way { kScalar, kSse2, kAvx2 };

/// True when this build has the way and the processor runs it.
bool Runs(Way way);

/// The two functions above, done the given way, which must run.
void ClassifyChunks(Way way, const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quoted, std::uint64_t* plain);
std::size_t FindQuotedStopChunk(Way way, const unsigned char* chunks,
                                std::size_t count);

}  // namespace stop_scan

}  // namespace vormakel::converter

#endif  // CONVERTER_STOP_SCAN_H_
