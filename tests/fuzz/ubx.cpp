// Feeds arbitrary bytes to the UBX parser as the port's owner would, in
// reads split two ways, and then as a receiver's answers to the set-up's
// waits for an acknowledgement and for the port settings' echo. Checks that
//   - any split of the bytes into reads decodes the same set;
//   - nothing is read or written outside a record or the frame buffer (the
//     sanitizers), also with the display of every navigation frame on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/clock.h"
#include "board/paths.h"
#include "quiet.h"
#include "reads.h"
#include "sensors/ubx/ubx.h"

namespace {

board::ManualClock g_clock;

// The waits' port: the input in reads of 1..64 bytes, then silence.
const uint8_t* g_data;
size_t g_size, g_at;

int readInput(int, void* buf, size_t size) {
    if (g_at >= g_size) return 0;
    size_t n = 1 + g_data[g_at] % 64;
    if (n > g_size - g_at) n = g_size - g_at;
    if (n > size) n = size;
    std::memcpy(buf, g_data + g_at, n);
    g_at += n;
    return int(n);
}
int writeNothing(int, const void*, size_t size) { return int(size); }

void feed(const uint8_t* data, size_t size, uint32_t seed, bool random, int display,
          UbxNavData_t* out) {
    UbxResetModule();
    std::memset(out, 0, sizeof *out);
    FeedInReads(data, size, seed, random ? 700 : 0,
                [&](const unsigned char* b, int n) { UbxDecode(b, n, out, display); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);
    board::setRoot("/nonexistent-wsfuzz-ubx");  // no card marker, no display log
    g_clock.setAutoAdvance(true);
    board::setClock(&g_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = size > 0 ? data[0] : 0;
    const int display = size > 1 && (data[1] & 1) ? 1 : 0;
    static UbxNavData_t a, b;
    feed(data, size, seed, false, display, &a);
    feed(data, size, seed, true, display, &b);
    if (std::memcmp(&a, &b, sizeof a) != 0) abort();
    if (a.NumObd < 0 || a.NumObd > 8) abort();

    // The same bytes as answers to the set-up.
    static const std::vector<unsigned char> prt = {
        0xB5, 0x62, 0x06, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0xD0, 0x08, 0x00, 0x00,
        0x80, 0x25, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9A, 0x79};
    g_data = data;
    g_size = size;
    g_at = 0;
    UbxResetModule();
    UbxWaitAck(3, readInput, writeNothing, 0x06, 0x24);
    g_at = 0;
    UbxWaitPoll(3, readInput, writeNothing, prt.data(), int(prt.size()));
    return 0;
}
