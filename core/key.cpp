// Opens the two key lines as GPIO handles, polls their value files for priority events, and reads
// each level into g_keyStatus, where 0 means pressed. OpenKey must run first so that g_keyPoll
// holds the open descriptors.
#define TRACE_TAG "KEY_____"
#include "core/key.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "board/clock.h"
#include "board/trace.h"
#include "core/global.h"

KeyCmd_t KeyCmd;

namespace {

GPIO_HANDLE g_keys[NUM_KEY] = {
    {9, 0, 1, 3, 0, -1},
    {10, 0, 1, 3, 0, -1},
};
GpioStatus g_keyStatus[NUM_KEY];
pollfd g_keyPoll[NUM_KEY];
const timeval tvKeyReset{};  // never set

// The level of a key's value file, read from its start; -1 when unreadable.
int readLevel(int fd) {
    char buf[8] = {};
    // A sysfs value file gives its current level only when read from offset 0, so each read seeks
    // back first.
    if (lseek(fd, 0, SEEK_SET) < 0 || read(fd, buf, sizeof buf - 1) <= 0) return -1;
    return buf[0] >= '0' && buf[0] <= '9' ? std::atoi(buf) : -1;
}

}  // namespace

int OpenKey() {
    for (int k = 0; k < NUM_KEY; ++k) {
        if (OpenGpioHandle(&g_keys[k]) != 0) {
            ERR("failed to OpenGpioHandle()\n");
            ERR("failed to OpenKey()\n");
            // Undoes the lines already opened; lines never opened still have fd -1, so none of
            // their descriptors is closed.
            CloseKey();
            return -1;
        }
        g_keyPoll[k] = pollfd{g_keys[k].fd, POLLPRI, 0};
        g_keyStatus[k] = GpioStatus{};
    }
    return 0;
}

void CloseKey() {
    for (GPIO_HANDLE& h : g_keys) CloseGpioHandle(&h);
}

int ReadKeyNonInterruptible() {
    // The 100 ms wait is board time: look for an edge every 10 ms of it.
    for (int slice = 0; slice < 10; ++slice) {
        if (poll(g_keyPoll, NUM_KEY, 0) > 0) break;
        ws_msleep(10);
    }
    int pressed = 0;
    for (int k = 0; k < NUM_KEY; ++k) {
        g_keyStatus[k].status = readLevel(g_keys[k].fd);
        // For example, key 0 reading 0 and key 1 reading 1 returns 1; an unreadable key (-1)
        // counts as released.
        if (g_keyStatus[k].status == 0) pressed |= 1 << k;
    }
    return pressed;
}

int isKeyValid(const GpioStatus* pKey) { return DiffMs(tvKeyReset, pKey->tv_LOW) > 0 ? 1 : 0; }

int GetIdleTime(const timeval* tvCurr) { return DiffMs(tvKeyReset, *tvCurr); }

void ResetKey() {
    // Clears bits 0 and 1, one per key, and keeps any higher bits.
    KeyCmd.key &= ~0x3;
    KeyCmd.PressedTime = 0;
    KeyCmd.ElapsedTime = 0;
}
