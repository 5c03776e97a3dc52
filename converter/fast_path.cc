// The record copy's fast path: the kernel's run over the input's block and
// the output's buffer, and the wait after runs that took nothing.
#include "converter/fast_path.h"

#include <algorithm>
#include <limits>

#include "converter/stop_scan.h"
#include "converter/text_input.h"
#include "converter/text_output.h"

namespace vormakel::converter {

struct FastPathAccess {
  static FieldBuffer& Fields(TextInput& input) { return input.fields_; }
  static FastRun RunOf(FieldBuffer& fields, TextOutput& output) {
    return {fields.bytes_, fields.pos_,     fields.end_, output.buffer_,
            output.fill_,  output.limit_, 0,          0,           0};
  }
  // Counted, nothing is stored: no output, and no bound on what its
  // lines take.
  static FastRun CountOf(FieldBuffer& fields) {
    return {fields.bytes_, fields.pos_, fields.end_,
            nullptr,       0,           std::numeric_limits<std::size_t>::max() / 2,
            0,             0,           0};
  }
  static void Take(const FastRun& run, FieldBuffer& fields,
                   TextOutput& output) {
    fields.pos_ = run.pos;
    output.fill_ = run.fill;
  }
  static void Take(const FastRun& run, FieldBuffer& fields) {
    fields.pos_ = run.pos;
  }
};

namespace {

// The longest wait, in records, after tries that took nothing.
constexpr unsigned kMaxWaitShift = 6;

}  // namespace

FastPath::FastPath()
    : copy_run_(stop_scan::Chosen().copy_run),
      count_run_(stop_scan::Chosen().count_run) {}

unsigned FastPath::Run(TextInput& input, TextOutput& output) {
  if (copy_run_ == nullptr) return 0;
  FieldBuffer& fields = FastPathAccess::Fields(input);
  FastRun run = FastPathAccess::RunOf(fields, output);
  const std::size_t pos = run.pos;
  copy_run_(run);
  FastPathAccess::Take(run, fields, output);
  Waits(pos, run.pos);
  return run.fields;
}

FastCount FastPath::RunCount(TextInput& input) {
  if (count_run_ == nullptr) return {};
  FieldBuffer& fields = FastPathAccess::Fields(input);
  FastRun run = FastPathAccess::CountOf(fields);
  const std::size_t pos = run.pos;
  count_run_(run);
  FastPathAccess::Take(run, fields);
  Waits(pos, run.pos);
  return {run.records, run.quoted_lines, run.fill};
}

void FastPath::Waits(std::size_t pos, std::size_t taken) {
  // Inputs of other forms, a buffer kept small (a device, a pipe) or a
  // block read in small pieces would have the kernel look at a chunk for
  // nothing at every record: after each try in a row that takes nothing,
  // the wait before the next one doubles.
  if (taken != pos) {
    misses_ = 0;
  } else {
    wait_ = (1u << std::min(misses_, kMaxWaitShift)) - 1;
    ++misses_;
  }
}

}  // namespace vormakel::converter
