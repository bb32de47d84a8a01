// Waiting for a pseudo-terminal line: bytes written on the master side reach
// the port's input in the kernel's own (real) time.
#pragma once

#include <sys/ioctl.h>

#include <chrono>
#include <thread>

// Waits up to 10 s of real time until the terminal fd has at least `bytes`
// bytes waiting. Returns whether it has.
inline bool WaitForLineInput(int fd, int bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int pending = 0;
    while (ioctl(fd, FIONREAD, &pending) != 0 || pending < bytes) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
