// The hardware watchdog "/dev/watchdog". The board resets itself when no
// keep-alive arrives within the driver's time-out; the recorder opens the
// device once at start-up, keeps it alive from the timer thread and gives a
// last keep-alive before it closes it.
#pragma once

// Watchdog driver requests and the enable option.
inline constexpr unsigned long WDIOC_SETOPTIONS = 0x80045704;
inline constexpr unsigned long WDIOC_KEEPALIVE = 0x80045705;
inline constexpr int WDIOS_ENABLECARD = 2;

namespace board {

// Opens the device read-write and marks the descriptor close-on-exec (so no
// child of a shell command holds the watchdog). Returns the descriptor or -1.
int WatchdogOpen();
// Arms the watchdog (WDIOC_SETOPTIONS, WDIOS_ENABLECARD). 0 or -1.
int WatchdogEnable(int fd);
// One keep-alive (WDIOC_KEEPALIVE). 0 or -1.
int WatchdogKeepAlive(int fd);
// Closes the descriptor. 0 or -1.
int WatchdogClose(int fd);

}  // namespace board
