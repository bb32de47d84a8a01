#include "board/shell.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "vboard/shell.h"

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
        h = g_rebootHandler;
    }
    if (h) h();
    std::fflush(stdout);
    std::fflush(stderr);
    AwaitReset();
}

}  // namespace board

int Shell(const char* cmd) {
#ifdef WS_TARGET
    const int rc = std::system(cmd);
    if (rc == -1) return -1;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#else
    return vboard::RunShell(cmd);
#endif
}
