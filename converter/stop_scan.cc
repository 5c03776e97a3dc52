// The byte classification: the kernel that runs fastest here, chosen once.
#include "converter/stop_scan.h"

#include <initializer_list>

#include "converter/stop_scan_kernel.h"

namespace vormakel::converter {

namespace stop_scan {

namespace {

// The build says which kernels it has: VORMAKEL_STOP_SCAN_SSE2, _AVX2 and
// _AVX512 (converter/CMakeLists.txt, from VORMAKEL_BYTE_CLASSES and the
// target).
const Kernel& FastestKernel() {
  for (const Isa isa : {Isa::kAvx512, Isa::kAvx2, Isa::kSse2}) {
    if (const Kernel* kernel = KernelFor(isa)) return *kernel;
  }
  return kScalarKernel;
}

// A test's kernel in place of the fastest; nullptr when there is none.
const Kernel* kernel_in_place = nullptr;

}  // namespace

// Chosen at the first use, not at the start of the program.
const Kernel& Chosen() {
  if (kernel_in_place != nullptr) return *kernel_in_place;
  static const Kernel& fastest = FastestKernel();
  return fastest;
}

UseKernel::UseKernel(const Kernel& kernel) : before_(kernel_in_place) {
  kernel_in_place = &kernel;
}

UseKernel::~UseKernel() { kernel_in_place = before_; }

const Kernel* KernelFor(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return &kScalarKernel;
    case Isa::kSse2:
#if defined(VORMAKEL_STOP_SCAN_SSE2)
      return &kSse2Kernel;
#else
      return nullptr;
#endif
    case Isa::kAvx2:
#if defined(VORMAKEL_STOP_SCAN_AVX2)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul")
                 ? &kAvx2Kernel
                 : nullptr;
#else
      return nullptr;
#endif
    case Isa::kAvx512:
#if defined(VORMAKEL_STOP_SCAN_AVX512)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") &&
                     __builtin_cpu_supports("avx512bw") &&
                     __builtin_cpu_supports("avx512vbmi") &&
                     __builtin_cpu_supports("avx512vbmi2") &&
                     __builtin_cpu_supports("bmi") &&
                     __builtin_cpu_supports("bmi2") &&
                     __builtin_cpu_supports("pclmul")
                 ? &kAvx512Kernel
                 : nullptr;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

}  // namespace stop_scan

void ClassifyChunks(const unsigned char* chunks, std::size_t count,
                    std::uint64_t* quote, std::uint64_t* delimiter) {
  stop_scan::Chosen().classify(chunks, count, quote, delimiter);
}

std::size_t FindQuoteChunk(const unsigned char* chunks, std::size_t count) {
  return stop_scan::Chosen().find_quote_chunk(chunks, count);
}

void SetAllBits(std::uint64_t* masks, std::size_t count) {
  stop_scan::Chosen().set_all_bits(masks, count);
}

}  // namespace vormakel::converter
