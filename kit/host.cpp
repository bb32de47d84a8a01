// Host controls of the kit stand-in: back-end choice, injected failures, the
// fake encoder's script and the video call log (kept only when asked for). Shared by the capture and
// speech threads, so everything here is under one lock.
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "kit/host_state.h"

namespace kit {
namespace {

// The one lock over the failure counts, the script, the call log and the logging flag; the
// back-end choice and the instance count are atomics read without it.
std::mutex g_mu;
std::array<int, static_cast<size_t>(Op::Count)> g_failures{};
std::deque<FakeFrame> g_script;
std::vector<VideoCall> g_calls;
bool g_logging = false;
std::atomic<int> g_instances{0};

// g_backend holds this value until setVideoBackend is called, and again after resetHost. Meanwhile
// the environment is read on each videoBackend call, so a change to it takes effect on the next
// call.
enum : int { kFromEnvironment = -1 };
std::atomic<int> g_backend{kFromEnvironment};

VideoBackend BackendFromEnvironment() {
    const char* e = std::getenv("WAYSCRIBE_ENCODER");
    // Only the exact value "fake" picks the fake; unset or any other value gives X264.
    return (e && std::strcmp(e, "fake") == 0) ? VideoBackend::Fake : VideoBackend::X264;
}

}  // namespace

void setVideoBackend(VideoBackend backend) {
    g_backend.store(static_cast<int>(backend), std::memory_order_relaxed);
}

VideoBackend videoBackend() {
    const int b = g_backend.load(std::memory_order_relaxed);
    return b == kFromEnvironment ? BackendFromEnvironment() : static_cast<VideoBackend>(b);
}

void failNext(Op op, int times) {
    std::lock_guard lk(g_mu);
    // Calls add up: failNext(op, 2) then failNext(op) makes three failures due.
    g_failures[static_cast<size_t>(op)] += times;
}

void scriptFakeFrames(const std::vector<FakeFrame>& frames) {
    std::lock_guard lk(g_mu);
    g_script.assign(frames.begin(), frames.end());
}

void logVideoCalls(bool on) {
    std::lock_guard lk(g_mu);
    g_logging = on;
}

std::vector<VideoCall> videoCalls() {
    std::lock_guard lk(g_mu);
    return g_calls;
}

void resetHost() {
    std::lock_guard lk(g_mu);
    g_failures.fill(0);
    g_script.clear();
    g_calls.clear();
    // shrink_to_fit also hands back the log's memory, not only its entries.
    g_calls.shrink_to_fit();
    g_logging = false;
    g_backend.store(kFromEnvironment, std::memory_order_relaxed);
}

int liveInstances() { return g_instances.load(std::memory_order_relaxed); }

namespace detail {

void countInstance(int delta) { g_instances.fetch_add(delta, std::memory_order_relaxed); }

bool takeFailure(Op op) {
    std::lock_guard lk(g_mu);
    int& n = g_failures[static_cast<size_t>(op)];
    // A negative count, which a negative times can leave, counts as none due.
    if (n <= 0) return false;
    --n;
    return true;
}

bool takeFakeFrame(FakeFrame& frame) {
    std::lock_guard lk(g_mu);
    if (g_script.empty()) return false;
    frame = g_script.front();
    g_script.pop_front();
    return true;
}

void logVideoCall(const VideoCall& call) {
    std::lock_guard lk(g_mu);
    // A call made while logging is off is dropped, not kept for later.
    if (g_logging) g_calls.push_back(call);
}

}  // namespace detail
}  // namespace kit
