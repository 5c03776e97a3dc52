// vormakel-check: what a run of the converter would write from InFile, and
// which traps InFile holds.
#ifndef CHECK_INPUT_CHECK_H_
#define CHECK_INPUT_CHECK_H_

namespace vormakel::check {

/// Exit statuses.
inline constexpr int kNoTrap = 0;
inline constexpr int kTrapFound = 1;
inline constexpr int kNotRead = 2;

/// Takes InFile from the command line as the converter takes it (its first
/// word; "-" is standard input), reads it as a run of the converter reads
/// it, with the converter's text input and record copy and nothing written,
/// and writes the report to standard output: a diagnostic for each trap,
/// then the summary of what a run would write and where it would stop.
/// Returns kNoTrap, kTrapFound, or kNotRead when InFile cannot be read (or
/// the check was broken off).
int CheckCommandLine();

}  // namespace vormakel::check

#endif  // CHECK_INPUT_CHECK_H_
