// Which failure each condition of the file system means, step by step.
#include "base/file_failures.h"

#include <array>
#include <cstddef>

namespace vormakel::base {

namespace {

using platform::FileError;

constexpr std::size_t kSteps = 6;

// A cell of the table: the failure, with this flag added when an open
// refused so is first tried again with narrower access.
constexpr int kNarrower = 0x1000;
// The break request: the call was interrupted by a break, which is acted on
// as a break wherever it is met.
constexpr int kBreak = 0;

struct Row {
  FileError error;
  std::array<int, kSteps> failures;  // by FileStep
};

constexpr int N(int failure) { return failure | kNarrower; }

// The one table from conditions to failures. Its rows stand in the order of
// FileError, which the check below the table keeps; each column is a
// FileStep:
//
//  - Opening to read calls every refusal "File not found" unless the system
//    tells why otherwise: a missing directory, refused access, a device's
//    condition. No free handle is "File not found" too.
//  - Opening to append asks for read-write access, since the end mark is
//    looked for before writing. A refusal, no free handle included, is
//    tried write-only, and that handle is closed again at once: the try
//    only tells a lock or a protected medium ("Permission denied") from
//    every other refusal ("Path/File access error"). Whatever else the try
//    meets (its own condition, or the refused read-write open's when it was
//    granted) means "Path/File access error", an unknown condition and a
//    break included: the file has refused read-write access already, and the
//    next break check acts on the break.
//  - Creating a file to append tells a directory with no room for the entry,
//    a missing directory and a device's condition; every other refusal is
//    "Path/File access error".
//  - Byte access asks for read-write, else write-only, else read-only access
//    while the open is refused, so a read-only source can be copied; the
//    column serves the name, the open and the creation of a missing file.
//  - A transfer means the condition's own failure.
//
// A host error that the host's table does not know is kUnknown: "Device I/O
// error", as the system failed in a way not known to be a refusal, so no
// narrower access is tried for it either.
//
// kNone is no failure; a service that fails without saying why is met with
// the column's default.
constexpr Row kTable[] = {
    //                          read  append   w-only create byte     transfer
    {FileError::kNone,          {53,  57,      75,    75,    57,      57}},
    {FileError::kNotFound,      {53,  53,      75,    75,    53,      53}},
    {FileError::kPathNotFound,  {76,  76,      75,    76,    76,      76}},
    {FileError::kAccessDenied,  {75,  N(75),   75,    75,    N(75),   75}},
    {FileError::kLockViolation, {70,  N(70),   70,    70,    N(70),   70}},
    {FileError::kWriteProtected,{70,  N(70),   70,    70,    N(70),   70}},
    {FileError::kNoDevice,      {68,  68,      75,    68,    68,      68}},
    {FileError::kNotReady,      {71,  71,      75,    71,    71,      71}},
    {FileError::kMediaError,    {72,  72,      75,    72,    72,      72}},
    {FileError::kIoError,       {57,  57,      75,    57,    57,      57}},
    {FileError::kWriteFault,    {25,  25,      75,    25,    25,      25}},
    {FileError::kOutOfPaper,    {27,  27,      75,    27,    27,      27}},
    {FileError::kDeviceTimeout, {24,  24,      75,    24,    24,      24}},
    {FileError::kNoSpace,       {53,  61,      75,    75,    61,      61}},
    {FileError::kTooManyOpenFiles,
                                {53,  N(75),   75,    75,    75,      75}},
    {FileError::kBadName,       {53,  64,      75,    75,    64,      64}},
    {FileError::kEmptyName,     {53,  52,      75,    75,    52,      52}},
    {FileError::kDirectoryFull, {53,  67,      75,    67,    67,      67}},
    {FileError::kOutOfMemory,   {53,  7,       75,    75,    7,       7}},
    {FileError::kBadPosition,   {53,  63,      75,    75,    63,      63}},
    {FileError::kInterrupted,   {kBreak, kBreak, 75,  kBreak, kBreak, kBreak}},
    {FileError::kUnknown,       {57,  57,      75,    57,    57,      57}},
};

constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    if (static_cast<std::size_t>(kTable[i].error) != i) return false;
  }
  return static_cast<std::size_t>(FileError::kUnknown) + 1 == std::size(kTable);
}
static_assert(RowsInOrder(), "one row for each FileError, in its order");

constexpr bool IsFailureNumber(int number) {
  switch (number) {
#define VORMAKEL_FAILURE_CASE(name, number, text) case (number):
    VORMAKEL_FAILURES(VORMAKEL_FAILURE_CASE)
#undef VORMAKEL_FAILURE_CASE
    return true;
  }
  return false;
}

constexpr bool CellsAreFailures() {
  for (const Row& row : kTable) {
    for (const int cell : row.failures) {
      const int failure = cell & ~kNarrower;
      if (failure != kBreak && !IsFailureNumber(failure)) return false;
    }
  }
  return true;
}
static_assert(CellsAreFailures(), "every cell a failure of base/failure.h");

int Cell(FileStep step, FileError error) {
  return kTable[static_cast<std::size_t>(error)]
      .failures[static_cast<std::size_t>(step)];
}

}  // namespace

int FailureFor(FileStep step, FileError error) {
  return Cell(step, error) & ~kNarrower;
}

bool TriesNarrowerAccess(FileStep step, FileError error) {
  return (Cell(step, error) & kNarrower) != 0;
}

int FailureForDeviceWord(FileStep step, platform::DeviceWord word) {
  if (step == FileStep::kOpenToRead) return kFileNotFound;
  switch (word) {
    case platform::DeviceWord::kPipe:
    case platform::DeviceWord::kCom1:
    case platform::DeviceWord::kCom2:
      return kDeviceUnavailable;
    default:
      return kBadFileMode;
  }
}

void RaiseFileError(FileStep step, FileError error, Place place) {
  const int failure = FailureFor(step, error);
  if (failure == kBreak) RaiseBreak();
  Raise(failure, place);
}

}  // namespace vormakel::base
