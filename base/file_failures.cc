// Which failure each condition of the file system means, step by step.
#include "base/file_failures.h"

#include <array>
#include <cstddef>

namespace vormakel::base {

namespace {

using platform::FileError;

constexpr std::size_t kSteps = 7;

// A cell of the table: what a condition means at a step. Written as the
// failure's number, which must be one that base/failure.h lists (the table
// does not compile otherwise), as N(number) for a refused open that tries
// narrower access first, or as kBreak.
struct Cell {
  consteval Cell(int number) : failure(static_cast<FailureNumber>(number)) {
    if (!IsFailureNumber(number)) throw "not a failure of base/failure.h";
  }
  static consteval Cell Break() {
    Cell cell;
    cell.is_break = true;
    return cell;
  }

  FailureNumber failure{};
  // An open refused so is tried again with narrower access before it fails.
  bool narrower = false;
  // A break interrupted the call: it is acted on as a break wherever it is
  // met, and there is no failure.
  bool is_break = false;

 private:
  consteval Cell() = default;
};

consteval Cell N(int number) {
  Cell cell(number);
  cell.narrower = true;
  return cell;
}
constexpr Cell kBreak = Cell::Break();

struct Row {
  FileError error;
  std::array<Cell, kSteps> cells;  // by FileStep
};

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
//    "Path/File access error", a directory that exists and refuses the name
//    as missing (kNotFound: ENOENT in /proc) included.
//  - Byte access asks for read-write, else write-only, else read-only access
//    while the open is refused, so a read-only source can be copied; the
//    column serves the name and the open. Creating a missing file for byte
//    access means what the open does, but a directory that refuses the
//    name, which is "Path/File access error" as when appending.
//  - A transfer means the condition's own failure.
//
// A host error that the host's table does not know is kUnknown: "Device I/O
// error", as the system failed in a way not known to be a refusal, so no
// narrower access is tried for it either.
//
// kNone is no condition and has no row: every caller raises only what a
// service refused, and a short transfer is raised as kNoSpace.
constexpr Row kTable[] = {
    //                          read  append  w-only create byte    b-cr  transfer
    {FileError::kNotFound,      {53,  53,     75,    75,    53,     75,   53}},
    {FileError::kPathNotFound,  {76,  76,     75,    76,    76,     76,   76}},
    {FileError::kAccessDenied,  {75,  N(75),  75,    75,    N(75),  75,   75}},
    {FileError::kLockViolation, {70,  N(70),  70,    70,    N(70),  70,   70}},
    {FileError::kWriteProtected,{70,  N(70),  70,    70,    N(70),  70,   70}},
    {FileError::kNoDevice,      {68,  68,     75,    68,    68,     68,   68}},
    {FileError::kNotReady,      {71,  71,     75,    71,    71,     71,   71}},
    {FileError::kMediaError,    {72,  72,     75,    72,    72,     72,   72}},
    {FileError::kIoError,       {57,  57,     75,    57,    57,     57,   57}},
    {FileError::kWriteFault,    {25,  25,     75,    25,    25,     25,   25}},
    {FileError::kOutOfPaper,    {27,  27,     75,    27,    27,     27,   27}},
    {FileError::kDeviceTimeout, {24,  24,     75,    24,    24,     24,   24}},
    {FileError::kNoSpace,       {53,  61,     75,    75,    61,     61,   61}},
    {FileError::kTooManyOpenFiles,
                                {53,  N(75),  75,    75,    75,     75,   75}},
    {FileError::kBadName,       {53,  64,     75,    75,    64,     64,   64}},
    {FileError::kEmptyName,     {53,  52,     75,    75,    52,     52,   52}},
    {FileError::kDirectoryFull, {53,  67,     75,    67,    67,     67,   67}},
    {FileError::kOutOfMemory,   {53,  7,      75,    75,    7,      7,    7}},
    {FileError::kBadPosition,   {53,  63,     75,    75,    63,     63,   63}},
    {FileError::kInterrupted,   {kBreak, kBreak, 75, kBreak, kBreak, kBreak, kBreak}},
    {FileError::kUnknown,       {57,  57,     75,    57,    57,     57,   57}},
};

// The row of a condition: the rows start at the first condition after kNone.
constexpr std::size_t RowOf(FileError error) {
  return static_cast<std::size_t>(error) - 1;
}

constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    if (RowOf(kTable[i].error) != i) return false;
  }
  return RowOf(FileError::kUnknown) + 1 == std::size(kTable);
}
static_assert(RowsInOrder(), "one row for each FileError but kNone, in order");

const Cell& CellOf(FileStep step, FileError error) {
  CheckInvariant(error != FileError::kNone,
                 "kNone raised as a file condition");
  return kTable[RowOf(error)].cells[static_cast<std::size_t>(step)];
}

}  // namespace

bool TriesNarrowerAccess(FileStep step, FileError error) {
  return error != FileError::kNone && CellOf(step, error).narrower;
}

FailureNumber FailureForDeviceWord(FileStep step, platform::DeviceWord word) {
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
  const Cell& cell = CellOf(step, error);
  if (cell.is_break) RaiseBreak();
  Raise(cell.failure, place);
}

}  // namespace vormakel::base
