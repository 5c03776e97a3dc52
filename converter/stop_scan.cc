// The byte classification: the kernel that runs fastest here, chosen once.
#include "converter/stop_scan.h"

#include <initializer_list>

#include "converter/stop_scan_kernel.h"

namespace vormakel::converter {

namespace stop_scan {

namespace {

// The build says which kernels it has: VORMAKEL_STOP_SCAN_SSE2 and _AVX2
// (converter/CMakeLists.txt, from VORMAKEL_BYTE_CLASSES and the target). A
// kernel of an instruction set that the target does not imply (__SSE2__,
// __AVX2__ as this file is compiled) is taken only where the processor runs
// it.
const Kernel& FastestKernel() {
  for (const Isa isa : {Isa::kAvx2, Isa::kSse2}) {
    if (const Kernel* kernel = KernelFor(isa)) return *kernel;
  }
  return kScalarKernel;
}

// Chosen at the first classification, not at the start of the program.
const Kernel& Fastest() {
  static const Kernel& fastest = FastestKernel();
  return fastest;
}

}  // namespace

const Kernel* KernelFor(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return &kScalarKernel;
    case Isa::kSse2:
#if defined(VORMAKEL_STOP_SCAN_SSE2) && defined(__SSE2__)
      return &kSse2Kernel;
#elif defined(VORMAKEL_STOP_SCAN_SSE2)
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2") ? &kSse2Kernel : nullptr;
#else
      return nullptr;
#endif
    case Isa::kAvx2:
#if defined(VORMAKEL_STOP_SCAN_AVX2)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") ? &kAvx2Kernel : nullptr;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

}  // namespace stop_scan

void ClassifyChunks(const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quote, std::uint64_t* delimiter) {
  stop_scan::Fastest().classify(chunks, count, quote, delimiter);
}

std::size_t FindQuoteChunk(const unsigned char* chunks, std::size_t count) {
  return stop_scan::Fastest().find_quote_chunk(chunks, count);
}

void SetAllBits(std::uint64_t* masks, std::size_t count) {
  stop_scan::Fastest().set_all_bits(masks, count);
}

}  // namespace vormakel::converter
