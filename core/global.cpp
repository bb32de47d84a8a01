/*
 * Defines the shared record, its semaphore and the liveness counters, and resets them at start-up
 * along with every registered latch reset. Also sets the event pre/post code in RecordStatus and
 * computes DiffMs with saturation.
 */
#include "core/global.h"

#include <cstdio>
#include <vector>

GlobalData gbl;
sem_t sem_gbl_cfg;
pthread_mutex_t gblCfgMutex = PTHREAD_MUTEX_INITIALIZER;
int fd_wdt = -1;
void* g_CMEMBuffer = nullptr;
std::atomic<int> g_cnt_main{0}, g_cnt_ctrl{0}, g_cnt_cap{0}, g_cnt_gps{0}, g_cnt_gnsr{0},
    g_cnt_writer{0}, g_cnt_speech_enc{0}, g_cnt_log{0}, g_cnt_aewb{0};

namespace {

// A function-local static is built on first use, so modules registering during their own static
// initialisation find it ready in any initialisation order.
std::vector<void (*)()>& StateResets() {
    static std::vector<void (*)()> resets;
    return resets;
}

}  // namespace

bool RegisterStateReset(void (*reset)()) {
    StateResets().push_back(reset);
    return true;
}

void InitGlobalData() {
    sem_init(&sem_gbl_cfg, 0, 1);
    std::memset(static_cast<void*>(&gbl), 0, sizeof gbl);
    for (auto* c : {&g_cnt_main, &g_cnt_ctrl, &g_cnt_cap, &g_cnt_gps, &g_cnt_gnsr, &g_cnt_writer,
                    &g_cnt_speech_enc, &g_cnt_log, &g_cnt_aewb})
        c->store(0, std::memory_order_relaxed);
    // Resets run after the zero-fill, in registration order.
    for (auto* reset : StateResets()) reset();
}

void gblSetRecordStatusEx(int mask, int value, unsigned postType) {
    const int recMode = gblGetRecordMode();
    if (mask != 0x00F0) {
        std::printf("2.mask[%4X] pre_post  = %04X, post_type = 0x%X\n", unsigned(mask), 0u,
                    postType);
        return;
    }
    if (value != 0x70 && value != 0x80) {
        std::printf("1.mask[%4X] pre_post  = %04X, post_type = 0x%X\n", unsigned(mask), 0u,
                    postType);
        return;
    }
    int code;
    // RecMode low nibble 0 with postType 1 gives 0x20; nonzero nibble with postType 0 gives 0x60.
    if ((recMode & 0x0F) == 0)
        code = postType == 1 ? 0x20 : 0x30;
    else
        code = postType == 1 ? 0x50 : 0x60;
    GblHold h_;
    gbl.RecordStatus = uint16_t((gbl.RecordStatus & ~0x00F0) | code);
}

int DiffMs(timeval ts1, timeval ts2) {
    const int64_t sec = int64_t(ts2.tv_sec) - int64_t(ts1.tv_sec);
    if (sec > 2147482) return 2147483000;
    if (sec < -2147482) return -2147483000;
    // For 10.900000 s to 12.100000 s: sec 2, usec -800000, result 2000 - 800 = 1200.
    const int64_t usec = int64_t(ts2.tv_usec) - int64_t(ts1.tv_usec);
    return int(sec * 1000 + usec / 1000);
}
