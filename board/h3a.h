// The H3A statistics engine "/dev/dm365_aew", opened through board/camera.h:
// it sums red, green and blue over a grid of windows of every frame into one
// of three buffers of contiguous memory, and a read of 4 bytes returns the
// physical address of the buffer just filled.
//
// Buffer layout (sum-only output): the windows in row-major order in groups
// of 8; per group, 8 records of four u16 sums (Gr, R, B, Gb), then 8 u16
// counts of unsaturated samples, then 8 u16 that are not used: 48 u16.
#pragma once

#include <cstdint>

enum { H3A_AEW_DISABLE = 0, H3A_AEW_ENABLE = 1 };
enum { AEW_OUT_SUM_OF_SQUARES = 0, AEW_OUT_MIN_MAX = 1, AEW_OUT_SUM_ONLY = 2 };

struct aew_hmf {
    uint32_t enable;
    uint32_t threshold;
};

struct aew_window {
    uint32_t width, height;      // of one window, in sensor pixels
    uint32_t hz_start, vt_start;  // of the first window
    uint32_t hz_cnt, vt_cnt;      // windows across and down
    uint32_t hz_line_incr, vt_line_incr;  // sample spacing inside a window
};

struct aew_black_window {
    uint32_t height;
    uint32_t vt_start;
};

struct aew_configuration {
    uint32_t alaw_enable;
    aew_hmf hmf_config;
    uint32_t out_format;
    uint32_t sum_shift;
    uint32_t saturation_limit;  // samples above it count as saturated
    aew_window window_config;
    aew_black_window blackwindow_config;
    uint32_t aewb_buf[3];  // physical addresses of the three buffers
};

// Windows per group, u16 words per group and the offset of a group's
// unsaturated counts in the buffer.
inline constexpr int AEWB_GROUP_WINDOWS = 8;
inline constexpr int AEWB_GROUP_WORDS = 48;
inline constexpr int AEWB_GROUP_COUNTS = AEWB_GROUP_WINDOWS * 4;

// Set the parameters (argument: aew_configuration; the result is the size of
// one statistics buffer in bytes), enable, disable.
inline constexpr unsigned long AEW_S_PARAM = 0xC0046501;
inline constexpr unsigned long AEW_ENABLE = 0x6503;
inline constexpr unsigned long AEW_DISABLE = 0x6504;
