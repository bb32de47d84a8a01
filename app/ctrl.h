// Control thread: every 50 ms it reads the ADC and the keys, follows the
// parking/driving mode and new triggers with the status LEDs, turns a
// record-key press into a manual event trigger, a long reset-key press into
// a request to unmount the card, and a lasting loss of DC power into the end
// of the run; it moves the run from closing to closed once no file is open.
#pragma once

// Thread body: 50 ms passes until shutdown. Returns nullptr.
void* ctrlThread(void* arg);

// Announces the loop and reads the power-off delay (the thread's start; its
// memory between passes starts fresh).
void CtrlStart();
// One 50 ms pass. Returns 0.
int CtrlPass();

// The power-off delay in ms: the number in the card's dc_off_time.txt when
// it lies in 1000..3000, else 1500.
int ReadDcOffTime();

// Handles one record-key press: a manual event trigger (type 0x300, value
// 0x400) when event recording allows it, at most one per second. Returns 0.
int ProcessRecKey();

