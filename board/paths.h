// The one path function: every absolute board path ("/dev/...", "/sys/...",
// "/media/mmcblk0p1/...", "/home/root/...") is built here. On the board the
// root is empty; on the host it is the virtual board's folder, taken from
// WAYSCRIBE_ROOT, so a host run never touches the host's own /dev or /sys.
#pragma once

#include <string>
#include <string_view>

namespace board {

// Finds the board root of this build: "" on the board; on the host the
// virtual board's folder named by WAYSCRIBE_ROOT. False, with the reason in
// *why, when a host run has none: a host build never acts on the host's own
// devices. (board/paths_target.cpp on the board, vboard/paths.cpp on the host.)
bool FindRoot(std::string* root, std::string* why);

// The board root ("" on the board), found on first use; a host run without
// one stops there (the program checks FindRoot before it starts).
const std::string& root();
// Sets the root explicitly (tests, the launcher). Call before threads start.
void setRoot(std::string r);

}  // namespace board

// The board path for an absolute path of the recorder, e.g.
// BoardPath("/media/mmcblk0p1/config/set.ini").
std::string BoardPath(std::string_view absPath);

// Whether a board path names an existing file or folder (marker files).
bool BoardFileExists(std::string_view absPath);
