// Timer module: the liveness counters of the watched threads.
#include "core/global.h"

std::atomic<int> g_cnt_main{0}, g_cnt_ctrl{0}, g_cnt_cap{0}, g_cnt_gps{0}, g_cnt_gnsr{0},
    g_cnt_writer{0}, g_cnt_speech_enc{0}, g_cnt_log{0}, g_cnt_aewb{0};
