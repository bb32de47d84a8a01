#define TRACE_TAG "BUZLED__"
#include "core/buzled.h"

#include <mutex>

#include "board/trace.h"

namespace {
std::mutex g_mu;
std::vector<int> g_actions;
}  // namespace

int BuzzerLedCtrlEx(int id) {
    DBG("action %d\n", id);
    std::lock_guard<std::mutex> g(g_mu);
    g_actions.push_back(id);
    return 0;
}

std::vector<int> BuzzerLedActions() {
    std::lock_guard<std::mutex> g(g_mu);
    return g_actions;
}

void ClearBuzzerLedActions() {
    std::lock_guard<std::mutex> g(g_mu);
    g_actions.clear();
}
