// For the tests and the fuzz target: the record copy run through the fake
// file system with each kernel's fast path and with the field parser alone,
// and the first place where two runs end differently; and each kernel's
// counted run (vormakel-check's) against its copying one.
#ifndef CONVERTER_FAST_PATH_TESTING_H_
#define CONVERTER_FAST_PATH_TESTING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_table.h"
#include "converter/fast_path.h"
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

/// An input as a kernel takes it: in a block aligned to a chunk, with room
/// behind its end.
class AlignedBlock {
 public:
  explicit AlignedBlock(const std::string& input)
      : size_(input.size()),
        bytes_(new (std::align_val_t{kChunkSize}) unsigned char[input.size() + 2 * kChunkSize]()) {
    std::copy(input.begin(), input.end(), bytes_.get());
  }
  unsigned char* bytes() { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(unsigned char* bytes) const {
      ::operator delete[](bytes, std::align_val_t{kChunkSize});
    }
  };
  std::size_t size_;
  std::unique_ptr<unsigned char[], Free> bytes_;
};

/// What a counted run took.
struct Counted {
  std::size_t pos, records, quoted_lines, bytes;
  bool operator==(const Counted&) const = default;
};

/// The counted run from the block's start; nothing is stored.
inline Counted CountWith(const stop_scan::Kernel& kernel, AlignedBlock& block) {
  FastRun run{block.bytes(), 0,    block.size(), nullptr, 0,
              std::numeric_limits<std::size_t>::max() / 2, 0, 0, 0};
  kernel.count_run(run);
  return {run.pos, run.records, run.quoted_lines, run.fill};
}

/// Empty when every kernel's counted run over `input` agrees with the others
/// and with its copying run: the copy, over the input cut behind the records
/// counted (and one byte more, which is never taken), takes them all and
/// stores as many bytes as counted; their line ends are one for each record
/// and those counted inside quotes, all CR LF, and the lines written one for
/// each field. Otherwise what fails first.
inline std::string CountDisagreement(const std::string& input) {
  std::optional<Counted> first;
  const std::vector<const stop_scan::Kernel*> kernels = fast_path_testing::KernelsHere();
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    const stop_scan::Kernel* kernel = kernels[i];
    if (kernel->count_run == nullptr) continue;
    const std::string name = "kernel " + std::to_string(i) + ": ";
    AlignedBlock block(input);
    const Counted counted = CountWith(*kernel, block);
    if (first && !(*first == counted)) {
      return name + "counted " + std::to_string(counted.records) +
             " records to " + std::to_string(counted.pos) + ", another kernel " +
             std::to_string(first->records) + " to " + std::to_string(first->pos);
    }
    first = counted;
    const std::string taken = input.substr(0, counted.pos);
    std::size_t taken_line_ends = 0;
    for (std::size_t at = 0; (at = taken.find("\r\n", at)) != std::string::npos; at += 2) {
      ++taken_line_ends;
    }
    const auto lone = [&](char byte) {
      return std::count(taken.begin(), taken.end(), byte) != std::ptrdiff_t(taken_line_ends);
    };
    if (taken_line_ends != counted.records + counted.quoted_lines || lone('\r') ||
        lone('\n') || (counted.records != 0 && !taken.ends_with("\r\n"))) {
      return name + "the " + std::to_string(counted.records) + " records counted (" +
             std::to_string(counted.quoted_lines) + " line ends inside quotes) do not " +
             "end so: \"" + taken + "\"";
    }
    AlignedBlock cut(taken + "x");
    std::vector<char> out(3 * input.size() + 4096);
    FastRun copy{cut.bytes(), 0, cut.size(), out.data(), 0, out.size(), 0, 0, 0};
    kernel->copy_run(copy);
    const std::string lines(out.data(), copy.fill);
    std::size_t line_ends = 0;
    for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) {
      ++line_ends;
    }
    if (copy.pos != counted.pos || copy.fill != counted.bytes || copy.fields != 0 ||
        line_ends != 3 * counted.records + counted.quoted_lines) {
      return name + "counted " + std::to_string(counted.records) + " records, " +
             std::to_string(counted.bytes) + " bytes to " + std::to_string(counted.pos) +
             "; the copy took " + std::to_string(copy.fill) + " bytes to " +
             std::to_string(copy.pos) + ", " + std::to_string(line_ends) + " lines";
    }
  }
  return {};
}

}  // namespace vormakel::converter::fast_path_testing

#endif  // CONVERTER_FAST_PATH_TESTING_H_
