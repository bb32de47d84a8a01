// The virtual board's shell: interprets exactly the command forms the
// recorder uses, applies them under the board root and records every command
// (in memory and in <root>/vboard/shell.log) so tests can see what ran.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vboard {

// Runs one command. Returns its exit status: 0 done, 1 failed (a missing
// file or folder), 127 a command the board does not know.
int RunShell(std::string_view cmd);

// Every command run so far, in order.
std::vector<std::string> ShellLog();
void ClearShellLog();

// Lets a device emulation answer a command form itself (the card answers
// "mkdosfs"): the first word selects the handler, which gets the words.
using ShellHandler = std::function<int(const std::vector<std::string>& words)>;
void SetShellHandler(const std::string& firstWord, ShellHandler handler);

// The folder that holds the card's contents while it is not mounted.
std::string CardImageDir();

}  // namespace vboard
