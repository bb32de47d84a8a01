// Timer thread and supervision: once per wall-clock second the speed class,
// a trace of the ring positions, every fifth second the hardware-watchdog
// keep-alive and the liveness check of the worker threads, the power-up
// sequence, and the time-out of alarm output 1. While a fatal error code is
// stored it does nothing at all, so the hardware watchdog resets the board
// unless the orderly shutdown ends the run first.
#pragma once

// Thread body: 100 ms polls until shutdown. Returns nullptr.
void* TimerThread(void* arg);

// Notes the current second and announces the loop (the thread's start; the
// thread's memory and the power-up count start fresh).
void TimerStart();
// One 100 ms poll: sleeps, and on a new wall-clock second runs the work of
// every second that passed since the last (one for a jump of the clock).
// Returns the number of seconds whose work ran.
int TimerPoll();

// The work of one second. Returns 0.
int TimerSecond();
// Advances the power-up sequence by one second: EMPTY for the first 44
// calls, NORMAL from the 45th, FULL from the 105th.
void CheckPowerStatus();
