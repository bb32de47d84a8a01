// Start-up and shutdown of the recorder process: the start-up order, the
// card and settings preparation, the initial run state, the main loop with
// its closing time-out, the release order and the three ends of a run
// (reboot at once after an error, after a further long reset-key press when
// the card was unmounted on request, or once DC power returns).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "display/display_v4l2.h"

// The live picture's buffers and display plane (InitVideoBuffer).
extern PDisplay_v4l2_buf_t displaybuf;
extern PDisplay_Handle_t hDisplay;

// The process body of main(): never returns on the board (it reboots);
// returns the exit status when the marker no_power_check was present.
int RecorderMain();

// 1 when main starts the thread THREAD_TYPE_* type (its module is part of
// the program), else 0.
int ThreadInProgram(int type);

int InitRecorder();      // 0, -4 no card or too small, -1 format failed, -2 card or settings
int ManageConfigFile();  // 0, or -2 when no settings file could be made
void SetGlobalConfig(int mode);
void CloseByShutdown();
// Opens the OSD framebuffer and clears it to the key colour, selects the
// composite output and shows the OSD window keyed over the video: 0, or 1
// when the framebuffer cannot be opened (start-up goes on without an OSD).
int InitFrameBuffer();
[[noreturn]] void CheckPowerRecovery();
[[noreturn]] void signal_sigsegv(int signum);

// One pass of the main loop after its 50 ms sleep: the closing time-out.
// Returns 1 once the run is closed (quit 0) and the loop must end.
int MainLoopPass();

// Steps of the start-up and the shutdown, in RecorderMain's order.
//
// Installs signal_sigsegv for SIGSEGV. backtrace() loads its unwinder at its
// first call (the loader's lock, malloc); that call is made here, so the
// handler's own call needs neither.
void InstallCrashHandler();
// The card markers no_power_check and test_agc.
void ReadCardMarkers();
// The nine battery thresholds (built in, or ad_user_value.txt on the card).
void ReadBatteryThresholds();
// The clock from time.ini (system time, and the RTC with up to 10 tries 100
// ms apart) and the time offset from language.ini.
void SetClockFromTimeFile();
// The codec engine's run time, contiguous memory, the EDMA copy service, the
// engine and the 50 MiB block with the audio ring in it; a failure is a
// system error, and no ring is laid into a block that does not exist.
void OpenCodecAndMemory();
// Starts the worker threads of the program in type order through `create`;
// a failed creation is reported (system error) and starts no later thread.
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
void StartThreads(ThreadCreateFn create = pthread_create);
// After the threads are joined: waits for a running deletion or format job,
// then unmounts the card and releases the stream buffers, the contiguous
// block, the EDMA copy service and memory, the codec engine and the
// watchdog, in the shutdown's order.
void ReleaseAll();

// No caller in this product.
void signalHandler(int signum);
int GetPowerOnCause();
int GetLcdType();
// The live picture: three 736 x 480 display buffers and the display plane on
// "/dev/video2" over them (displaybuf, hDisplay). 0, or -1 when the plane
// cannot be created.
int InitVideoBuffer();
