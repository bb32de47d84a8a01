#define TRACE_TAG "CONFIG__"
#include "core/config.h"

#include <cstdio>

#include "board/paths.h"
#include "board/trace.h"

namespace {

constexpr const char* kFormatCounter = "/home/root/do_format";

void writeFormatFlagCount(int value) {
    FILE* f = std::fopen(BoardPath(kFormatCounter).c_str(), "w");
    if (!f) {
        ERR("Can't write %s %d\n", kFormatCounter, value);
        return;
    }
    std::fprintf(f, "%d", value);
    if (std::fclose(f) != 0) ERR("Can't write %s %d\n", kFormatCounter, value);
    DBG("format flag count %d\n", value);
}

}  // namespace

int GetFormatFlagCount() {
    FILE* f = std::fopen(BoardPath(kFormatCounter).c_str(), "r");
    if (!f) return 0;
    int n = 0;
    if (std::fscanf(f, "%d", &n) != 1) n = 0;
    std::fclose(f);
    return n;
}

void AddFormatFlagCount() { writeFormatFlagCount(GetFormatFlagCount() + 1); }

void ClearFormatFlagCount() { writeFormatFlagCount(0); }
