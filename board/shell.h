// The one way the recorder runs a shell command, and the board reset.
//
// Commands name board paths as they are on the board ("/sys/class/leds/...");
// never put BoardPath() into a command. On the board the command goes to the
// system shell; on the host the virtual board interprets the few forms the
// recorder uses ("reboot -f", "sync", "cp -f|-rf SRC DST", "mkdosfs ...",
// "echo WORD > FILE") under the board root and answers 127 to anything else.
// No command is ever built from outside input (file names, file contents).
#pragma once

#include <functional>

// Runs cmd; returns the shell's exit status (as system() does on the board;
// -1 when the shell could not be run).
int Shell(const char* cmd);

namespace board {

// Exit status of the process when the virtual board "reboots" it; the
// launcher starts the program again on seeing it.
inline constexpr int kRebootExitStatus = 86;

// Resets the board: flushes the trace and ends the process with
// kRebootExitStatus on the host. Never returns. On the board it runs only
// when "reboot -f" came back: it waits for the watchdog, which the caller
// left armed, to reset the board.
[[noreturn]] void Reboot();

// The end of Reboot, by build: the board waits for the watchdog's reset
// (board/reset_target.cpp); the virtual board ends the process with
// kRebootExitStatus, for the launcher to start it again (vboard/shell.cpp).
[[noreturn]] void AwaitReset();

// Replaces what Reboot does (tests: throw to unwind to the test). The handler
// must not return; if it does, the process ends as by default.
void setRebootHandler(std::function<void()> handler);

}  // namespace board
