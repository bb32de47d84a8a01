// The virtual card's side of the recording writes (board/cardwrite.h), with
// the faults and the power cut that tests and scenarios play on it.
//
// Faults from outside the program: <root>/vboard/card.fail, read at the
// run's first card write, holds one fault per line:
//     WRITE KIND [COUNT]
//   WRITE  the card write it starts at (1: the run's first; every write(2)
//          or writev(2) of a recording counts, retries too)
//   KIND   EIO, ENOSPC, EAGAIN or EINTR: the write fails with that error;
//          short: the write takes only half of what it is given
//   COUNT  how many writes in a row (default 1; 0: every write from WRITE on)
// e.g. "40 EIO 0" fails the 40th card write and every one after it. Each
// injected fault is announced on standard error. A test can also set a hook
// that runs before every card write.
//
// Speed: [card] write_kib_s in the scenario ("second:KiB, ...", from each
// second of the scenario on; 0 or none: as fast as the host) makes the card
// take that many KiB per virtual second. Writes queue behind each other: each
// is held until the card has written it and everything given before it.
//
// Durability: with sync tracking on, the card notes in <root>/vboard/card.sync
// every file written through it and, at every CardDataSync, the file's
// length. CardPowerCut then cuts each noted file back to its last synced
// length (0 when it was never synced), as a power cut loses what the page
// cache still held. The notes outlive the writing process, so a test can
// kill it and then cut the power.
#pragma once

#include <cstddef>
#include <functional>

namespace vboard {

// Runs before every card write: may shorten *n (a short write) or return an
// errno value that fails the write; 0 lets it go ahead.
using CardWriteHook = std::function<int(int fd, size_t* n)>;
void SetCardWriteHook(CardWriteHook hook);  // nullptr removes it

// A new run for the faults of card.fail: the count of card writes starts
// again and the file is read again at the next write.
void ResetCardFaults();

void TrackCardSyncs(bool on);
// The power cut: every file noted since the last cut goes back to its last
// synced length. Forgets the notes.
void CardPowerCut();

}  // namespace vboard
