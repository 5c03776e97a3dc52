// For the tests and the fuzz target: the record copy run through the fake
// file system with each kernel's fast path and with the field parser alone,
// and the first place where two runs end differently.
#ifndef CONVERTER_FAST_PATH_TESTING_H_
#define CONVERTER_FAST_PATH_TESTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_table.h"
#include "converter/record_copy.h"
#include "converter/stop_scan.h"
#include "testsupport/fake_file_system.h"

namespace vormakel::converter::fast_path_testing {

/// How a copy ended: the failure that stopped it (0: none) and its step,
/// and what OutFile holds.
struct CopyEnd {
  int failure = 0;
  std::uint16_t step = 0;
  std::string out;
};

/// The kernels that this build has and this processor runs.
inline std::vector<const stop_scan::Kernel*> KernelsHere() {
  std::vector<const stop_scan::Kernel*> kernels;
  for (const stop_scan::Isa isa :
       {stop_scan::Isa::kScalar, stop_scan::Isa::kSse2, stop_scan::Isa::kAvx2,
        stop_scan::Isa::kAvx512}) {
    if (const stop_scan::Kernel* kernel = stop_scan::KernelFor(isa)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

/// Copies `input`, InFile of kind `in`, to OutFile of kind `out` (a file
/// holding "old" and CR LF, or a device or pipe), with `kernel` in place.
inline CopyEnd CopyWith(const stop_scan::Kernel& kernel, const std::string& input,
                        testsupport::FakeFileSystem::Kind in,
                        testsupport::FakeFileSystem::Kind out) {
  using Kind = testsupport::FakeFileSystem::Kind;
  testsupport::FakeFileSystem fake;
  fake.Add("IN", in, input);
  fake.Add("OUT", out, out == Kind::kFile ? "old\r\n" : "");
  const stop_scan::UseKernel use(kernel);
  CopyEnd end;
  try {
    CopyRecords(fake, "IN", "OUT");
  } catch (const base::Failure& failure) {
    end.failure = static_cast<int>(failure.number());
    end.step = failure.place().step;
  }
  // (Closing fails nothing here: the fake has no faults planted.)
  base::OpenFiles().CloseAll();
  const testsupport::FakeFileSystem::Entry& written = *fake.Find("OUT");
  end.out = out == Kind::kFile ? written.bytes : written.taken;
  return end;
}

/// Empty when the two ends are the same; otherwise what differs first, with
/// a few bytes of OutFile on either side of the first byte that differs.
inline std::string Difference(const CopyEnd& fast, const CopyEnd& exact) {
  if (fast.failure != exact.failure || fast.step != exact.step) {
    return "failure " + std::to_string(fast.failure) + " at step " +
           std::to_string(fast.step) + ", field parser alone " +
           std::to_string(exact.failure) + " at step " +
           std::to_string(exact.step);
  }
  if (fast.out == exact.out) return {};
  std::size_t at = 0;
  while (at < fast.out.size() && at < exact.out.size() &&
         fast.out[at] == exact.out[at]) {
    ++at;
  }
  const std::size_t from = at < 16 ? 0 : at - 16;
  auto around = [&](const std::string& bytes) {
    std::string shown;
    for (std::size_t i = from; i < bytes.size() && i < at + 16; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte >= 0x20 && byte < 0x7F) {
        shown += static_cast<char>(byte);
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
      }
    }
    return shown;
  };
  return "OutFile differs at byte " + std::to_string(at) + " of " +
         std::to_string(fast.out.size()) + " (field parser alone: " +
         std::to_string(exact.out.size()) + "): \"" + around(fast.out) +
         "\" against \"" + around(exact.out) + "\"";
}

/// Empty when the copy of `input` ends the same with every kernel's fast
/// path as with the field parser alone; otherwise the first difference, and
/// the kernel's place among KernelsHere().
inline std::string FastPathDisagreement(
    const std::string& input,
    testsupport::FakeFileSystem::Kind in = testsupport::FakeFileSystem::Kind::kFile,
    testsupport::FakeFileSystem::Kind out = testsupport::FakeFileSystem::Kind::kFile) {
  stop_scan::Kernel exact = *stop_scan::KernelFor(stop_scan::Isa::kScalar);
  exact.copy_run = nullptr;
  exact.count_run = nullptr;
  const CopyEnd expected = CopyWith(exact, input, in, out);
  const std::vector<const stop_scan::Kernel*> kernels = KernelsHere();
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    const std::string difference =
        Difference(CopyWith(*kernels[i], input, in, out), expected);
    if (!difference.empty()) {
      return "kernel " + std::to_string(i) + ": " + difference;
    }
  }
  return {};
}

}  // namespace vormakel::converter::fast_path_testing

#endif  // CONVERTER_FAST_PATH_TESTING_H_
