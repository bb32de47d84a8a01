// The room the virtual card's files take, kept as a running total.
//
// A walk of the card costs a stat of every file, and the recorder's threads
// measure the card often. The total is kept instead, with inotify watches on
// every folder of the card: each measurement reads the events queued since
// the last one (an event is queued by the time the system call that caused
// it returns, so every write that came before is seen) and measures again
// only the entries they name. What it cannot follow exactly makes it walk
// the whole card again: a full event queue, a card root that is another
// folder than before (mounted, unmounted, made anew), a watch that cannot be
// added, and files with more than one name (a write through one name changes
// the others without an event for them).
#pragma once

#include <cstdint>
#include <string>

namespace vboard {

inline constexpr uint64_t kCardClusterBytes = 32 * 1024;

// The bytes the regular files under the folder `root` take, each rounded up
// to whole clusters; links are not followed below `root`. Files and folders
// removed while it looks are passed over. Thread-safe.
uint64_t CardFilesBytes(const std::string& root);

}  // namespace vboard
