// The AE/AWB module: the camera's exposure and white-balance loop and the
// sensor's read-out window. Built so far: the statistics base and the window
// operations, which the capture device uses to restore the window saved in
// "/home/root/user_sensor_pos.dat" (lines "h_offset = %d", "v_offset = %d").
#pragma once

#include <cstdint>

inline constexpr char SENSOR_POSITION_FILE[] = "/home/root/user_sensor_pos.dat";

// Base of the statistics buffers in the contiguous block (set by main to
// the block's start; the buffers lie at +0x20000, 32 KiB apart).
extern uint8_t* g_aewb_prt;

// The saved sensor window: fills the offsets the file gives (others keep
// their value). 0, or -1 when the file cannot be opened.
int ReadSensorPosition(const char* path, int* hOffset, int* vOffset);

// Moves the read-out window (through the capture device g_capture_fd) to the
// saved offsets, one step at a time. 0, or -1 when the file cannot be read.
int aewb_set_sensor_visible_area();

// One step of the read-out window; the new offset is traced. 0 or -1.
int aewb_move_horizontal_left();
int aewb_move_horizontal_right();
int aewb_move_vertical_up();
int aewb_move_vertical_down();
