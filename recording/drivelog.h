// Drive log: the hourly text log of the drive on the card, written by the
// log thread. The control thread reads g_log_fd to know whether the log is
// still open before it ends the run.
#pragma once

#include <atomic>

// The open log file's descriptor, -1 when none; written by the log thread only.
extern std::atomic<int> g_log_fd;
