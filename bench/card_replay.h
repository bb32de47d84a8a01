// The writer's card writes, noted and played back as plain system calls: the
// floor the writer is measured against. A note holds, in order, every card
// write of a recording run (which file, how many bytes); the replay creates
// each file at its first write, writes the same bytes with write(2) from a
// buffer as large as the video ring (walking through it, as the writer walks
// through the ring), and syncs and closes each file after its last write, as
// the writer's close flushes, syncs and closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct CardWriteNote {
    uint32_t file;  // files numbered in the order of their first write
    uint32_t bytes;
};
using CardWriteLog = std::vector<CardWriteNote>;

// Notes every card write from now until StopNoting (a hook on the virtual card).
void StartNoting();
CardWriteLog StopNoting();

uint64_t TotalBytes(const CardWriteLog& log);

bool SaveLog(const CardWriteLog& log, const std::string& path);
CardWriteLog LoadLog(const std::string& path);

// The source of the replay's bytes: `ringBytes` of memory, every page written.
class ReplaySource {
public:
    explicit ReplaySource(size_t ringBytes);
    const uint8_t* take(size_t n);  // the next n bytes, from the start when the end is near

private:
    std::vector<uint8_t> ring_;
    size_t at_ = 0;
};

// Plays the log into fresh files under `dir` (which must exist). False when
// a call failed.
bool Replay(const CardWriteLog& log, const std::string& dir, ReplaySource& source);

}  // namespace bench
