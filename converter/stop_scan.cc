// The classes of the bytes that end a run of ordinary bytes in a field.
#include "converter/stop_scan.h"

#include <initializer_list>

// The build chooses the ways it has: VORMAKEL_SCALAR_CLASSES leaves the
// scalar one only, VORMAKEL_NO_AVX2 leaves out the 32-byte one. SSE2 is
// part of every x86-64 processor; AVX2 is used only where the processor
// says it has it.
#if !defined(VORMAKEL_SCALAR_CLASSES) && defined(__SSE2__)
#define CONVERTER_STOP_SCAN_SSE2 1
#include <emmintrin.h>
#if !defined(VORMAKEL_NO_AVX2) && defined(__x86_64__) && defined(__GNUC__)
#define CONVERTER_STOP_SCAN_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace vormakel::converter {

namespace stop_scan {

namespace {

// The scalar way: eight bytes at a time in a 64-bit word, byte i of the
// word (its bits 8i to 8i+7) being byte i of the bytes, whatever the
// processor's byte order.
// (Written out, so that the compiler makes it one load.)
std::uint64_t Word(const unsigned char* bytes) {
  using W = std::uint64_t;
  return W{bytes[0]} | W{bytes[1]} << 8 | W{bytes[2]} << 16 |
         W{bytes[3]} << 24 | W{bytes[4]} << 32 | W{bytes[5]} << 40 |
         W{bytes[6]} << 48 | W{bytes[7]} << 56;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// Bit 7 of each byte of the word that equals `byte`, and no other bit: a
// byte's low seven bits added to 0x7F carry into its bit 7 unless they are
// all clear, and none carries out of its byte.
std::uint64_t Equal8(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kLow7 = kEachByte * 0x7F;
  const std::uint64_t x = word ^ (kEachByte * byte);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The bits 7 of the eight bytes gathered into bits 0 to 7: the product
// adds each one, shifted to bit 56 + i, without carries.
std::uint64_t Gather8(std::uint64_t high_bits) {
  return ((high_bits >> 7) * 0x0102040810204080) >> 56;
}

ChunkStops ClassifyScalar(const unsigned char* chunk) {
  ChunkStops stops{0, 0};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t word = Word(chunk + 8 * i);
    const std::uint64_t nul = Equal8(word, '\0');
    stops.quoted |= Gather8(nul | Equal8(word, '"')) << (8 * i);
    stops.plain |= Gather8(nul | Equal8(word, ',') | Equal8(word, '\r') |
                           Equal8(word, '\n'))
                   << (8 * i);
  }
  return stops;
}

bool HasQuotedStopScalar(const unsigned char* chunk) {
  std::uint64_t hits = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t word = Word(chunk + 8 * i);
    hits |= Equal8(word, '\0') | Equal8(word, '"');
  }
  return hits != 0;
}

#if defined(CONVERTER_STOP_SCAN_SSE2)

// SSE2: the chunk as four parts of 16 bytes, each compared with each stop;
// a part's 16 bits go to their place in the chunk's masks.
[[gnu::always_inline]] inline __m128i Equal16(__m128i part, char byte) {
  return _mm_cmpeq_epi8(part, _mm_set1_epi8(byte));
}

[[gnu::always_inline]] inline __m128i Part16(const unsigned char* chunk,
                                             int i) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(chunk) + i);
}

[[gnu::always_inline]] inline std::uint64_t Bits16(__m128i hits, int i) {
  return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits))}
         << (16 * i);
}

[[gnu::always_inline]] inline ChunkStops PartStops16(
    const unsigned char* chunk, int i) {
  const __m128i part = Part16(chunk, i);
  const __m128i nul = Equal16(part, '\0');
  return {Bits16(_mm_or_si128(Equal16(part, '"'), nul), i),
          Bits16(_mm_or_si128(_mm_or_si128(Equal16(part, ','), nul),
                              _mm_or_si128(Equal16(part, '\r'),
                                           Equal16(part, '\n'))),
                 i)};
}

[[gnu::always_inline]] inline ChunkStops ClassifySse2(
    const unsigned char* chunk) {
  // The four parts one by one, so that each shift is a constant.
  const ChunkStops a = PartStops16(chunk, 0);
  const ChunkStops b = PartStops16(chunk, 1);
  const ChunkStops c = PartStops16(chunk, 2);
  const ChunkStops d = PartStops16(chunk, 3);
  return {a.quoted | b.quoted | c.quoted | d.quoted,
          a.plain | b.plain | c.plain | d.plain};
}

[[gnu::always_inline]] inline __m128i QuotedHits16(const unsigned char* chunk,
                                                   int i) {
  const __m128i part = Part16(chunk, i);
  return _mm_or_si128(Equal16(part, '"'), Equal16(part, '\0'));
}

[[gnu::always_inline]] inline bool HasQuotedStopSse2(
    const unsigned char* chunk) {
  const __m128i low =
      _mm_or_si128(QuotedHits16(chunk, 0), QuotedHits16(chunk, 1));
  const __m128i high =
      _mm_or_si128(QuotedHits16(chunk, 2), QuotedHits16(chunk, 3));
  const __m128i hits = _mm_or_si128(low, high);
  return _mm_movemask_epi8(hits) != 0;
}

#endif

#if defined(CONVERTER_STOP_SCAN_AVX2)

// AVX2: the chunk as two halves of 32 bytes.
#define CONVERTER_AVX2 gnu::target("avx2"), gnu::always_inline

[[CONVERTER_AVX2]] inline __m256i Half32(const unsigned char* chunk, int i) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(chunk) + i);
}

[[CONVERTER_AVX2]] inline std::uint64_t Bits32(__m256i hits, int i) {
  return std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(hits))}
         << (32 * i);
}

// The stops of a class whose bytes have low four bits that differ, found
// by one table look-up a byte: the table holds each stop at the place of
// its low four bits, and 0xFF (which no byte below 0x80 is) at every other;
// a byte is a stop when the table gives it back. The look-up gives 0 for a
// byte from 0x80 up, which is none of them.
struct StopTable {
  unsigned char at[16];
};

constexpr StopTable TableOf(std::initializer_list<unsigned char> stops) {
  StopTable table{};
  for (unsigned char& entry : table.at) entry = 0xFF;
  for (const unsigned char stop : stops) {
    // (Thrown while the tables are made, so two such stops do not compile.)
    if (table.at[stop & 0x0F] != 0xFF) throw "stops share their low bits";
    table.at[stop & 0x0F] = stop;
  }
  return table;
}

constexpr StopTable kQuotedTable = TableOf({'"', '\0'});
constexpr StopTable kPlainTable = TableOf({',', '\r', '\n', '\0'});

[[CONVERTER_AVX2]] inline __m256i Table32(const StopTable& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.at)));
}

[[CONVERTER_AVX2]] inline __m256i Stops32(__m256i half, __m256i table) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, half), half);
}

[[CONVERTER_AVX2]] inline ChunkStops HalfStops32(const unsigned char* chunk,
                                                 int i) {
  const __m256i half = Half32(chunk, i);
  return {Bits32(Stops32(half, Table32(kQuotedTable)), i),
          Bits32(Stops32(half, Table32(kPlainTable)), i)};
}


[[gnu::target("avx2")]] void ClassifyChunksAvx2(const unsigned char* chunks,
                                                std::size_t count,
                                                std::uint64_t* quoted,
                                                std::uint64_t* plain) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* const chunk = chunks + i * kChunkSize;
    const ChunkStops low = HalfStops32(chunk, 0);
    const ChunkStops high = HalfStops32(chunk, 1);
    quoted[i] = low.quoted | high.quoted;
    plain[i] = low.plain | high.plain;
  }
}

[[gnu::target("avx2")]] std::size_t FindQuotedStopChunkAvx2(
    const unsigned char* chunks, std::size_t count) {
  std::size_t i = 0;
  for (; i < count; ++i) {
    const unsigned char* const chunk = chunks + i * kChunkSize;
    const __m256i table = Table32(kQuotedTable);
    const __m256i hits = _mm256_or_si256(Stops32(Half32(chunk, 0), table),
                                         Stops32(Half32(chunk, 1), table));
    if (!_mm256_testz_si256(hits, hits)) break;
  }
  return i;
}

#undef CONVERTER_AVX2

#endif

// The fastest way that runs, found once.
Way FastestWay() {
#if defined(CONVERTER_STOP_SCAN_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Way::kAvx2;
#endif
#if defined(CONVERTER_STOP_SCAN_SSE2)
  return Way::kSse2;
#else
  return Way::kScalar;
#endif
}

const Way kFastest = FastestWay();

}  // namespace

bool Runs(Way way) {
#if defined(CONVERTER_STOP_SCAN_SSE2)
  constexpr bool kHasSse2 = true;
#else
  constexpr bool kHasSse2 = false;
#endif
  switch (way) {
    case Way::kScalar:
      return true;
    case Way::kSse2:
      return kHasSse2;
    case Way::kAvx2:
      return kFastest == Way::kAvx2;
  }
  return false;
}

void ClassifyChunks(Way way, const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quoted, std::uint64_t* plain) {
  switch (way) {
#if defined(CONVERTER_STOP_SCAN_AVX2)
    case Way::kAvx2:
      ClassifyChunksAvx2(chunks, count, quoted, plain);
      return;
#endif
#if defined(CONVERTER_STOP_SCAN_SSE2)
    case Way::kSse2:
      for (std::size_t i = 0; i < count; ++i) {
        const ChunkStops stops = ClassifySse2(chunks + i * kChunkSize);
        quoted[i] = stops.quoted;
        plain[i] = stops.plain;
      }
      return;
#endif
    default:
      for (std::size_t i = 0; i < count; ++i) {
        const ChunkStops stops = ClassifyScalar(chunks + i * kChunkSize);
        quoted[i] = stops.quoted;
        plain[i] = stops.plain;
      }
      return;
  }
}

std::size_t FindQuotedStopChunk(Way way, const unsigned char* chunks,
                                std::size_t count) {
  std::size_t i = 0;
  switch (way) {
#if defined(CONVERTER_STOP_SCAN_AVX2)
    case Way::kAvx2:
      return FindQuotedStopChunkAvx2(chunks, count);
#endif
#if defined(CONVERTER_STOP_SCAN_SSE2)
    case Way::kSse2:
      while (i < count && !HasQuotedStopSse2(chunks + i * kChunkSize)) ++i;
      return i;
#endif
    default:
      while (i < count && !HasQuotedStopScalar(chunks + i * kChunkSize)) ++i;
      return i;
  }
}

}  // namespace stop_scan

void SetAllStops(std::uint64_t* stops, std::size_t count) {
  // Whole vectors a store, which a general fill may not make.
#if defined(CONVERTER_STOP_SCAN_SSE2)
  const __m128i ones = _mm_set1_epi32(-1);
  for (std::size_t i = 0; i < count; i += 8) {
    __m128i* const to = reinterpret_cast<__m128i*>(stops + i);
    _mm_store_si128(to, ones);
    _mm_store_si128(to + 1, ones);
    _mm_store_si128(to + 2, ones);
    _mm_store_si128(to + 3, ones);
  }
#else
  for (std::size_t i = 0; i < count; ++i) stops[i] = ~std::uint64_t{0};
#endif
}

void ClassifyChunks(const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quoted, std::uint64_t* plain) {
  stop_scan::ClassifyChunks(stop_scan::kFastest, chunks, count, quoted, plain);
}

std::size_t FindQuotedStopChunk(const unsigned char* chunks,
                                std::size_t count) {
  return stop_scan::FindQuotedStopChunk(stop_scan::kFastest, chunks, count);
}

}  // namespace vormakel::converter
