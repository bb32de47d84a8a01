// Hand-written bytes of the recording format's records, taken from the
// format's offset tables (not from the serialisers), for the golden-byte
// tests of the writer's records and of the recording checker.
//
// The recording: first frame at 2013-05-07 09:04:59.9999 UTC (TZ=UTC),
// sequence 42, 1280x720 H.264 at 30 fps and 6291456 bit/s, password 1234;
// one video frame of 1000 bytes followed by one audio block of 800 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace golden {

using Bytes = std::vector<uint8_t>;

// "AA 00 EF" -> bytes; '|' and line breaks are ignored.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    int nibble = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(uint8_t(nibble << 4 | v));
            nibble = -1;
        }
    }
    return out;
}
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr int64_t kFirstSec = 1367917499;  // 2013-05-07 09:04:59 UTC

// FILE_HEADER of the mdt: id F2EF00AA, vendor 1, 2013-05-07 09:04:59, seq 42, "mdt".
inline const Bytes kMdtFileHeader = Hex(
    "AA 00 EF F2 00 00 01 00 | DD 07 05 00 07 00 09 00 04 00 3B 00 | 2A 00 | 6D 64 74 | 00 | 00 00"
    "| 00 | 00 | 00 00 | 00 00 00 00");
// The same for the mdx: id F1EF00AA, "mdx".
inline const Bytes kMdxFileHeader = Hex(
    "AA 00 EF F1 00 00 01 00 | DD 07 05 00 07 00 09 00 04 00 3B 00 | 2A 00 | 6D 64 78 | 00 | 00 00"
    "| 00 | 00 | 00 00 | 00 00 00 00");

// DATA_HEADER: id E2EF00AA, password 1234, empty IDs, one channel:
// 1280x720, 6291456 bit/s, record on, H.264, 30 fps.
inline const Bytes kDataHeader = Cat({
    Hex("AA 00 EF E2 00 00 00 00 | D2 04 00 00"),
    Zeros(120),
    Hex("01 00 | 00 05 D0 02 00 00 60 00 01 05 1E 00"),
    Zeros(7 * 12),
    Hex("00 00 | 00 00"),
});

// FRAME_INFO of the video frame: data at 387, 1000 bytes, 09:04:59.999,
// IDR written as I, post-event with shock (64) as the first post frame,
// audio on, GPS fix at 3723.2475 N -12158.3416 W, -5 m, 88 km/h, 270 deg,
// GPS UTC 2013-05-07 09:04:58, G-sensor -1024/12/1003.
inline const Bytes kVideoFrameInfo = Cat({
    Hex("AA 00 EF E1 00 00 00 00"),
    Hex("01 | 83 01 00 00 | E8 03 00 00 | BB C3 88 51 00 00 00 00 | E7 03 | 00 00 00 00 | 00 |"
        "00 00 00"),
    Hex("05 | 00 | 02 | 00 05 | D0 02 | 02 00 | 01"),
    Hex("01 | 85 EB 51 B8 7E 16 AD 40 | 28 7E 8C B9 2B BF C7 C0 | 58 00 | FB FF | 0E 01 |"
        "DD 07 05 00 00 00 07 00 09 00 04 00 3A 00 00 00"),
    Hex("00 FC | 0C 00 | EB 03"),
    Hex("40 00"),
    Zeros(15),
    Hex("40 00"),
    Zeros(8),
});

// FRAME_INFO of the audio block: data at 1504, 800 bytes, 09:04:59.100.
inline const Bytes kAudioFrameInfo = Cat({
    Hex("AA 00 EF E1 00 00 00 00"),
    Hex("02 | E0 05 00 00 | 20 03 00 00 | BB C3 88 51 00 00 00 00 | 64 00 | 00 00 00 00 | 00 |"
        "00 00 00"),
    Hex("0B | 00 | 00 | 00 00 | 00 00 | 00 00 | 01"),
    Zeros(72),
});

inline Bytes VideoData() {
    Bytes d(1000);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7 + 1);
    return d;
}
inline Bytes AudioData() {
    Bytes d(800);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0xD5 ^ i);
    return d;
}

inline Bytes Mdt() {
    return Cat({kMdtFileHeader, kDataHeader, kVideoFrameInfo, VideoData(), kAudioFrameInfo,
                AudioData()});
}
inline Bytes Mdx() { return Cat({kMdxFileHeader, kVideoFrameInfo, kAudioFrameInfo}); }

}  // namespace golden
