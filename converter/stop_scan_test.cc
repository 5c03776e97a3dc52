// Tests of the byte classification: every kernel that this build has and
// this processor runs, held against what the bitmasks are byte by byte.
#include "converter/stop_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace vormakel::converter {
namespace {

using stop_scan::Isa;
using stop_scan::Kernel;

bool IsQuotedStop(unsigned char byte) { return byte == '"' || byte == '\0'; }

bool IsPlainStop(unsigned char byte) {
  return byte == ',' || byte == '\r' || byte == '\n' || byte == '\0';
}

// A chunk aligned as the input's buffer is.
struct alignas(kChunkSize) Chunk {
  unsigned char bytes[kChunkSize];
};

struct Masks {
  std::uint64_t quote;
  std::uint64_t delimiter;
};

// What the bitmasks of a chunk are, byte by byte.
Masks Expected(const Chunk& chunk) {
  Masks masks{0, 0};
  for (std::size_t i = 0; i < kChunkSize; ++i) {
    if (IsQuotedStop(chunk.bytes[i])) masks.quote |= std::uint64_t{1} << i;
    if (IsPlainStop(chunk.bytes[i])) masks.delimiter |= std::uint64_t{1} << i;
  }
  return masks;
}

Chunk Filled(unsigned char byte) {
  Chunk chunk;
  for (unsigned char& b : chunk.bytes) b = byte;
  return chunk;
}

// Chunks that hold every byte value at every place among ordinary bytes,
// then chunks of bytes drawn mostly from the stops, so that the stops lie
// close together and next to every other byte.
std::vector<Chunk> TestChunks() {
  std::vector<Chunk> chunks;
  for (int value = 0; value < 256; ++value) {
    for (std::size_t place = 0; place < kChunkSize; ++place) {
      Chunk chunk = Filled('x');
      chunk.bytes[place] = static_cast<unsigned char>(value);
      chunks.push_back(chunk);
    }
  }
  const unsigned char kDense[] = {'"', ',', '\r', '\n', '\0', ' ', '\t',
                                  'x', 0x1A, 0x0D ^ 0x80, 0xA2, 0xFF};
  std::mt19937 random(14);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kDense - 1);
  for (int i = 0; i < 4096; ++i) {
    Chunk chunk;
    for (unsigned char& b : chunk.bytes) b = kDense[pick(random)];
    chunks.push_back(chunk);
  }
  chunks.push_back(Filled('\0'));
  return chunks;
}

const char* NameOf(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return "Scalar";
    case Isa::kSse2:
      return "Sse2";
    case Isa::kAvx2:
      return "Avx2";
    case Isa::kAvx512:
      return "Avx512";
  }
  return "?";
}

class StopScanTest : public testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    kernel_ = stop_scan::KernelFor(GetParam());
    if (kernel_ == nullptr) {
      GTEST_SKIP() << NameOf(GetParam())
                   << " is not in this build or not run by this processor";
    }
  }

  const Kernel* kernel_ = nullptr;
};

// All the chunks are classified by one call, so that each chunk's stops
// must also land in its own place.
void CheckClassified(const std::vector<Chunk>& chunks,
                     const std::vector<std::uint64_t>& quoted,
                     const std::vector<std::uint64_t>& plain) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Masks expected = Expected(chunks[i]);
    ASSERT_EQ(quoted[i], expected.quote) << "quote mask of chunk " << i;
    ASSERT_EQ(plain[i], expected.delimiter) << "delimiter mask of chunk " << i;
  }
}

TEST_P(StopScanTest, ClassifiesEveryByteOfEveryChunk) {
  const std::vector<Chunk> chunks = TestChunks();
  std::vector<std::uint64_t> quoted(chunks.size() + 1, 0x5A5A);
  std::vector<std::uint64_t> plain(chunks.size() + 1, 0x5A5A);
  kernel_->classify(chunks.front().bytes, chunks.size(), quoted.data(),
                    plain.data());
  CheckClassified(chunks, quoted, plain);
  // Nothing is stored behind the last chunk.
  EXPECT_EQ(quoted.back(), 0x5A5Au);
  EXPECT_EQ(plain.back(), 0x5A5Au);
}

// The search through a long quoted value passes over the chunks that hold
// no quote and no NUL, whatever other stops they hold.
TEST_P(StopScanTest, FindsTheFirstChunkWithAQuotedStop) {
  constexpr std::size_t kCount = 6;
  std::vector<Chunk> chunks(kCount, Filled('x'));
  for (Chunk& chunk : chunks) {
    chunk.bytes[0] = ',';
    chunk.bytes[31] = '\r';
    chunk.bytes[32] = '\n';
    chunk.bytes[63] = 0x1A;
  }
  const unsigned char* const bytes = chunks.front().bytes;
  EXPECT_EQ(kernel_->find_quote_chunk(bytes, kCount), kCount);
  EXPECT_EQ(kernel_->find_quote_chunk(bytes, 0), 0u);
  for (const unsigned char stop : {'"', '\0'}) {
    for (std::size_t chunk = 0; chunk < kCount; ++chunk) {
      for (const std::size_t place : {0, 1, 15, 16, 31, 32, 33, 62, 63}) {
        std::vector<Chunk> with_stop = chunks;
        with_stop[chunk].bytes[place] = stop;
        EXPECT_EQ(kernel_->find_quote_chunk(with_stop.front().bytes, kCount),
                  chunk)
            << "stop " << int{stop} << " at " << place << " of chunk "
            << chunk;
        // A search that ends before that chunk does not find it.
        EXPECT_EQ(kernel_->find_quote_chunk(with_stop.front().bytes, chunk),
                  chunk);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, StopScanTest,
                         testing::Values(Isa::kScalar, Isa::kSse2, Isa::kAvx2,
                                         Isa::kAvx512),
                         [](const testing::TestParamInfo<Isa>& info) {
                           return NameOf(info.param);
                         });

// The kernel the parser takes is one that runs, and gives the same masks.
TEST(StopScanFastestTest, ClassifiesAsEveryWayDoes) {
  const std::vector<Chunk> chunks = TestChunks();
  std::vector<std::uint64_t> quoted(chunks.size()), plain(chunks.size());
  ClassifyChunks(chunks.front().bytes, chunks.size(), quoted.data(),
                 plain.data());
  CheckClassified(chunks, quoted, plain);
  std::vector<Chunk> with_stop(3, Filled('x'));
  with_stop[2].bytes[40] = '"';
  EXPECT_EQ(FindQuoteChunk(with_stop.front().bytes, 3), 2u);
}

}  // namespace
}  // namespace vormakel::converter
