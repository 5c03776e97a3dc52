// The terminals that the program switches for reading, and their settings
// put back. POSIX hosts only; internal to the platform layer.
#ifndef PLATFORM_TERMINAL_SETTINGS_H_
#define PLATFORM_TERMINAL_SETTINGS_H_

#include <cstddef>

namespace vormakel::platform {

/// Switches the terminal behind `fd` so that its bytes come as typed (see
/// console-posix.cc) and keeps its settings to put back. Leaves anything
/// but a terminal alone. The terminal has the switched settings only while
/// the process is in its foreground: they are put back at a stop and taken
/// again at a continue there. A terminal opened for reading only waits,
/// stopped, while the process is in its background.
void SwitchTerminal(int fd);

/// Undoes, in the `size` bytes just read from `fd`, the swap of CR and LF
/// that a terminal switched for reading makes (so that it echoes Enter as
/// a new line). Leaves the bytes of any other descriptor alone.
void RestoreTypedLineEnds(int fd, void* data, std::size_t size);

/// Puts back the settings of the terminal behind `fd` if SwitchTerminal
/// changed them and no other descriptor of it is switched; called before
/// `fd` is closed.
void RestoreTerminal(int fd);

/// Puts back the settings of every terminal still switched.
void RestoreTerminals();

}  // namespace vormakel::platform

#endif  // PLATFORM_TERMINAL_SETTINGS_H_
