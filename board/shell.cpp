/*
 * Keeps one replaceable reboot handler under a mutex. Reboot copies it out under the lock and runs
 * it with the lock released, then flushes both standard streams and hands over to AwaitReset.
 */
#include "board/shell.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace board {

namespace {
std::mutex g_rebootMu;
std::function<void()> g_rebootHandler;
}  // namespace

void setRebootHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(g_rebootMu);
    g_rebootHandler = std::move(handler);
}

void Reboot() {
    std::function<void()> h;
    {
        std::lock_guard<std::mutex> g(g_rebootMu);
        // Because the copy is taken under the lock, the handler runs unlocked and may call
        // setRebootHandler itself without deadlocking.
        h = g_rebootHandler;
    }
    if (h) h();
    std::fflush(stdout);
    std::fflush(stderr);
    AwaitReset();
}

}  // namespace board
