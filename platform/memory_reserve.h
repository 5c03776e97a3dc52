// The memory kept back for the end of a run that runs out of it.
#ifndef PLATFORM_MEMORY_RESERVE_H_
#define PLATFORM_MEMORY_RESERVE_H_

namespace vormakel::platform {

/// Sets a little memory aside and makes every allocation that fails release
/// it before std::bad_alloc is raised, so that the end of the run (the
/// exception itself, the failure report, closing the files) still finds the
/// little it needs. False when not even that much memory is there; then
/// nothing is changed.
bool KeepMemoryReserve();

/// Releases the reserve and raises std::bad_alloc: for an allocation of the
/// program that failed outside operator new, such as a C library call that
/// allocates its result on the program's heap and reports ENOMEM. Does not
/// return.
[[noreturn]] void RaiseOutOfMemory();

}  // namespace vormakel::platform

#endif  // PLATFORM_MEMORY_RESERVE_H_
