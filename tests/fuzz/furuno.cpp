// Feeds arbitrary bytes to the Furuno parser as the port's owner would, in
// reads split two ways, and as one read of a probe; encodes a data request
// from the first bytes into a buffer of exactly the room given. Checks that
//   - any split of the bytes into reads decodes the same set;
//   - the request is written whole or not at all, never past its room;
//   - nothing is read or written outside a record or the frame buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quiet.h"
#include "reads.h"
#include "sensors/furuno/furuno.h"

namespace {

const uint8_t* g_data;
size_t g_size;

int readInput(int, void* buf, size_t size) {
    const size_t n = g_size < size ? g_size : size;
    std::memcpy(buf, g_data, n);
    return int(n);
}

void feed(const uint8_t* data, size_t size, uint32_t seed, bool random, FurunoData_t* out) {
    FurunoResetModule();
    std::memset(out, 0, sizeof *out);
    FeedInReads(data, size, seed, random ? 100 : 0,
                [&](const unsigned char* b, int n) { FurunoDecode(b, n, out); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietFuzzerOutput(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = size > 0 ? data[0] : 0;
    static FurunoData_t a, b;
    feed(data, size, seed, false, &a);
    feed(data, size, seed, true, &b);
    if (std::memcmp(&a, &b, sizeof a) != 0) abort();
    if (a.pos.number_of_sat > 12 || a.sat.num_of_sat > 32) abort();

    g_data = data;
    g_size = size;
    FurunoResetModule();
    FurunoProbe(3, readInput, nullptr);

    if (size >= 2) {
        const int room = int(seed % 8);
        std::unique_ptr<char[]> buf(new char[size_t(room) + 1]);
        const int n = FurunoEncode(buf.get(), room, data);
        if (n != 0 && n != 5) abort();
        if (n > room) abort();
    }
    return 0;
}
