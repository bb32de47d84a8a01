// The overwrite thread runs the storage manager at the right moments while
// the recorder runs: once at start-up for some settings, within a second of
// every closed event recording (the writer's checkOverwrite), once when the
// power-up sequence has left its first stage, and every 60 s otherwise. It
// also shows the card-full alarm once per run. Nothing is done while the run
// is closing or closed, nor while a fatal error is stored.
#pragma once

// Thread body: 10 ms polls until shutdown. Returns nullptr.
void* overwriteThread(void* arg);

// The thread's start: notes the current second, announces the loop and runs
// the start-up measurement and policy when the settings ask for it.
void OverwriteStart();
// One poll: sleeps (until the next wall-clock second, at most 100 ms), and on
// a new second does that second's work.
// Returns 1 when a policy ran, else 0.
int OverwritePoll();

// Shows the card-full pattern the first time the card is full in this run.
// Returns 0.
int SDFullCheck();
// The one-time work after power-up: policy, version file, format log, and
// the card's time.ini removed (it serves one start only).
void FirstOverwrite();
