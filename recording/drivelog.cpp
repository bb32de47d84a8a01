#include "recording/drivelog.h"

std::atomic<int> g_log_fd{-1};
