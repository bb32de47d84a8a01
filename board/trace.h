// Trace lines of the recorder.
//
// Each module defines TRACE_TAG (its tag, e.g. "MAIN____") before including
// this header and prints with:
//   DBG(fmt, ...)  "D__,<TAG>%04d: ..." on standard error (debug build only:
//                  the release build drops these lines at compile time)
//   ERR(fmt, ...)  "E__,<TAG>%04d: ..." on standard error (both builds)
//   OUT(fmt, ...)  "<TAG>%04d: ..." on standard output (both builds)
// The number is the source line of the call. Untagged standard-output lines
// use printf directly.
#pragma once

#include <cstdio>

#ifndef WS_DEBUG_TRACE
#define WS_DEBUG_TRACE 1
#endif

#define WS_TRACE_TO(stream, prefix, fmt, ...) \
    std::fprintf(stream, prefix TRACE_TAG "%04d: " fmt, __LINE__, ##__VA_ARGS__)

#if WS_DEBUG_TRACE
#define DBG(fmt, ...) WS_TRACE_TO(stderr, "D__,", fmt, ##__VA_ARGS__)
#else
// Keeps the arguments "used" and the format checked, emits nothing.
#define DBG(fmt, ...)                                      \
    do {                                                   \
        if constexpr (false) std::fprintf(stderr, fmt, ##__VA_ARGS__); \
    } while (0)
#endif

#define ERR(fmt, ...) WS_TRACE_TO(stderr, "E__,", fmt, ##__VA_ARGS__)
#define OUT(fmt, ...) WS_TRACE_TO(stdout, "", fmt, ##__VA_ARGS__)
