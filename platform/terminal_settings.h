// The terminals that the program switches for reading, and their settings
// put back. POSIX hosts only; internal to the platform layer.
#ifndef PLATFORM_TERMINAL_SETTINGS_H_
#define PLATFORM_TERMINAL_SETTINGS_H_

namespace vormakel::platform {

/// Switches the terminal behind `fd` so that its bytes come as typed (see
/// console-posix.cc) and keeps its settings to put back. Leaves anything
/// but a terminal alone, and a terminal whose foreground the process is
/// not in.
void SwitchTerminal(int fd);

/// Puts back the settings of the terminal behind `fd` if SwitchTerminal
/// changed them and no other descriptor of it is switched; called before
/// `fd` is closed.
void RestoreTerminal(int fd);

/// Puts back the settings of every terminal still switched.
void RestoreTerminals();

}  // namespace vormakel::platform

#endif  // PLATFORM_TERMINAL_SETTINGS_H_
