// For LLVMFuzzerInitialize: the program's trace lines of every run would
// swamp the log, so libFuzzer closes the program's standard output and error
// (its own reports stay).
#pragma once

#include <vector>

inline void QuietFuzzerOutput(int* argc, char*** argv) {
    static std::vector<char*> args(*argv, *argv + *argc);
    static char quiet[] = "-close_fd_mask=3";
    args.push_back(quiet);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}
