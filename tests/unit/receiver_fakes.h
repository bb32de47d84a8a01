// Scripted GPS receivers behind the serial read and write routines, for the
// binary receiver protocols' probe, set-up and decoding. A fake is reached
// through its descriptor with ScriptedPort::Read and ::Write (the shapes of
// ReadComPort and WriteComPort). Each read hands over the next scripted
// chunk; a read with nothing to hand over waits out the line's 200 ms on
// the program's clock and returns 0, as a silent line does.
//
// Frames are built here with their own checksums, apart from the
// recorder's code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/clock.h"
#include "vector_join.h"

using Bytes = std::vector<uint8_t>;

// "b5 62 06" -> bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string two;
    while (in >> two) out.push_back(uint8_t(std::stoi(two, nullptr, 16)));
    return out;
}

inline std::string HexOf(const Bytes& b) {
    std::string s;
    char two[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(two, sizeof two, i ? " %02x" : "%02x", b[i]);
        s += two;
    }
    return s;
}


// Standard output with the four-digit line numbers after a module's tag
// taken out ("%" in their place).
inline std::string WithoutLineNumbers(std::string out, const std::string& tag) {
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
        out.replace(at + tag.size(), 4, "%");
    return out;
}

// Little-endian payload building.
struct Le {
    Bytes b;
    Le& u1(uint32_t v) { return put(v, 1); }
    Le& u2(uint32_t v) { return put(v, 2); }
    Le& u4(uint32_t v) { return put(v, 4); }
    Le& fill(size_t n, uint8_t v) { return b.insert(b.end(), n, v), *this; }
    Le& put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

// ---- the port ------------------------------------------------------------------

class ScriptedPort {
public:
    struct Written {
        Bytes bytes;
        int64_t atMs;  // program's clock
    };

    explicit ScriptedPort(int fd) : fd_(fd) { ports()[fd] = this; }
    virtual ~ScriptedPort() { ports().erase(fd_); }
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;

    int fd() const { return fd_; }

    // The next read hands over these bytes (an empty chunk: a silent read).
    void deliver(const Bytes& chunk) { chunks_.push_back(chunk); }
    // The n-th write from now (0: the next) is cut short by one byte.
    void failWrite(int n) { failAt_ = int(written_.size()) + n; }

    const std::vector<Written>& written() const { return written_; }
    int reads() const { return reads_; }

    static int Read(int fd, void* buf, size_t size) {
        auto it = ports().find(fd);
        return it == ports().end() ? -1 : it->second->read(static_cast<uint8_t*>(buf), size);
    }
    static int Write(int fd, const void* buf, size_t size) {
        auto it = ports().find(fd);
        return it == ports().end() ? -1 : it->second->write(static_cast<const uint8_t*>(buf), size);
    }

protected:
    // What the receiver does with a whole write.
    virtual void onWrite(const Bytes&) {}

private:
    static std::map<int, ScriptedPort*>& ports() {
        static std::map<int, ScriptedPort*> m;
        return m;
    }

    int read(uint8_t* buf, size_t size) {
        ++reads_;
        if (chunks_.empty() || chunks_.front().empty()) {
            if (!chunks_.empty()) chunks_.pop_front();
            ws_msleep(200);
            return 0;
        }
        Bytes& c = chunks_.front();
        const size_t n = std::min(size, c.size());
        std::memcpy(buf, c.data(), n);
        c.erase(c.begin(), c.begin() + long(n));
        if (c.empty()) chunks_.pop_front();
        return int(n);
    }

    int write(const uint8_t* buf, size_t size) {
        const bool fail = int(written_.size()) == failAt_;
        const size_t n = fail && size > 0 ? size - 1 : size;
        written_.push_back({Bytes(buf, buf + n), ws_mono_ms()});
        if (!fail) onWrite(Bytes(buf, buf + size));
        return int(n);
    }

    const int fd_;
    std::deque<Bytes> chunks_;
    std::vector<Written> written_;
    int reads_ = 0;
    int failAt_ = -1;
};

// ---- UBX ----------------------------------------------------------------------------

inline Bytes UbxFrameBytes(uint8_t cls, uint8_t id, const Bytes& payload) {
    Bytes f{0xB5, 0x62, cls, id, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    uint8_t a = 0, b = 0;
    for (size_t i = 2; i < f.size(); ++i) {
        a = uint8_t(a + f[i]);
        b = uint8_t(b + a);
    }
    f.push_back(a);
    f.push_back(b);
    return f;
}

inline Bytes UbxAckBytes(bool ack, uint8_t cls, uint8_t id) {
    return UbxFrameBytes(0x05, ack ? 0x01 : 0x00, {cls, id});
}

// A navigation frame of the length its message has, payload bytes from `seed`
// upwards (SVINFO with `channels` channels).
inline Bytes UbxNavBytes(uint8_t id, uint8_t seed = 1, int channels = 2) {
    static const std::map<uint8_t, size_t> kPayload = {
        {0x02, 28}, {0x03, 16}, {0x12, 36}, {0x21, 20}, {0x06, 52}, {0x04, 18}};
    Bytes p;
    if (id == 0x30) {
        p = Le().u4(1000).u1(uint32_t(channels)).u1(0).u2(0).b;
        for (int c = 0; c < channels; ++c)
            p = p + Le().u1(uint32_t(c)).u1(uint32_t(seed + c)).u1(1).u1(7).u1(40).u1(30).u2(180).u4(5).b;
    } else {
        for (size_t i = 0; i < kPayload.at(id); ++i) p.push_back(uint8_t(seed + i));
    }
    return UbxFrameBytes(0x01, id, p);
}

inline const std::vector<uint8_t>& UbxNavIds() {
    static const std::vector<uint8_t> ids = {0x02, 0x03, 0x12, 0x21, 0x30, 0x06, 0x04};
    return ids;
}

// A u-blox receiver as the set-up sees it: acknowledges configuration
// frames (or refuses those in nak), keeps what it was set to and answers a
// poll with it and an acknowledgement, ignores a reset, answers MON-VER.
// With chatter its navigation output goes on around every answer.
class UbxReceiverFake : public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;

    struct Frame {
        uint8_t cls, id;
        Bytes payload;
    };

    bool silent = false;
    bool chatter = false;
    std::set<uint8_t> nak;                     // CFG IDs refused
    int ignorePrtPolls = 0;                    // CFG-PRT polls left unanswered
    std::function<void(Bytes&)> mangleEcho;    // changes a CFG-PRT echo's payload
    std::map<uint8_t, Bytes> config = {        // CFG ID -> payload it holds
        {0x00, Le().u1(1).u1(0).u2(0).u4(0x8D0).u4(4800).u2(7).u2(3).u2(0).u2(0).b},
        {0x24, Le().u2(0x5FF).u1(4).u1(3).fill(32, 0).b}};

    std::vector<Frame> frames;  // every whole frame received

    std::vector<std::pair<uint8_t, uint8_t>> ids() const {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const Frame& f : frames) out.emplace_back(f.cls, f.id);
        return out;
    }

protected:
    void onWrite(const Bytes& w) override {
        Frame f;
        if (!parse(w, &f)) return;
        frames.push_back(f);
        if (silent) return;
        Bytes answer = chatter ? UbxNavBytes(0x02, 9) : Bytes{};
        if (f.cls == 0x0A && f.id == 0x04 && f.payload.empty()) {
            answer = answer + UbxFrameBytes(0x0A, 0x04, Le().fill(40, 'v').b);
        } else if (f.cls == 0x06 && f.id != 0x04) {
            const bool poll = f.payload.empty() || (f.id == 0x00 && f.payload.size() == 1);
            if (poll && f.id == 0x00 && ignorePrtPolls > 0) {
                --ignorePrtPolls;
                return;
            }
            if (poll && config.count(f.id)) {
                Bytes echo = config[f.id];
                if (f.id == 0x00 && mangleEcho) mangleEcho(echo);
                answer = answer + UbxFrameBytes(0x06, f.id, echo);
            }
            if (!poll) config[f.id] = f.payload;
            answer = answer + UbxAckBytes(!nak.count(f.id), 0x06, f.id);
        } else {
            return;
        }
        if (chatter) answer = answer + UbxNavBytes(0x04, 9);
        deliver(answer);
    }

private:
    static bool parse(const Bytes& w, Frame* f) {
        if (w.size() < 8 || w[0] != 0xB5 || w[1] != 0x62) return false;
        const size_t len = w[4] | (w[5] << 8);
        if (w.size() != len + 8) return false;
        if (UbxFrameBytes(w[2], w[3], Bytes(w.begin() + 6, w.end() - 2)) != w) return false;
        *f = Frame{w[2], w[3], Bytes(w.begin() + 6, w.end() - 2)};
        return true;
    }
};

// ---- Furuno -------------------------------------------------------------------------

// v as n 7-bit groups, most significant first (two's complement in 7n bits).
inline Bytes FurunoGroups(int32_t v, int n) {
    Bytes out(size_t(n), 0);
    for (int i = n - 1; i >= 0; --i, v >>= 7) out[size_t(i)] = uint8_t(v & 0x7F);
    return out;
}

// Header and values, then the XOR sum and the terminator.
inline Bytes FurunoFrame(const Bytes& body, uint8_t term = 0xEA) {
    uint8_t sum = 0;
    for (uint8_t b : body) sum ^= b;
    Bytes f = body;
    f.push_back(sum);
    f.push_back(term);
    return f;
}

struct FurunoPos {
    int32_t lat = 35 * 600000 + 30000, lon = 139 * 600000 + 450000;  // 1/10000 minute
    int32_t alt = 1234, speed = 567, course = 2705;                   // tenths
    int sats = 7;
};

inline Bytes FurunoPosFrame(const FurunoPos& p = {}) {
    return FurunoFrame(Bytes{0xE0, 0x02, 0x01} + FurunoGroups(p.lat, 4) + FurunoGroups(p.lon, 4) +
                       FurunoGroups(p.alt, 4) + FurunoGroups(p.speed, 3) +
                       FurunoGroups(p.course, 2) + FurunoGroups(p.sats, 1));
}

inline Bytes FurunoTimeFrame(int year = 19, int month = 4, int day = 6, int hour = 23,
                             int minute = 57, int sec = 24) {
    return FurunoFrame({0xE1, 0x01, uint8_t(year), uint8_t(month), uint8_t(day), uint8_t(hour),
                        uint8_t(minute), uint8_t(sec)});
}

// Twelve entries: satellite 1+i at course 10*i, elevation 5+i, level 30+i.
inline Bytes FurunoSatsFrame(int inView = 9) {
    Bytes body{0xE2, uint8_t(inView)};
    for (int i = 0; i < 12; ++i)
        body = body + Bytes{uint8_t(1 + i)} + FurunoGroups(10 * i, 2) +
               Bytes{uint8_t(5 + i), 0x03, uint8_t(30 + i)};
    return FurunoFrame(body);
}

inline Bytes FurunoDiffFrame(int hdop = 12, int vdop = 340) {
    return FurunoFrame(Bytes{0xE3} + FurunoGroups(hdop, 2) + FurunoGroups(vdop, 2) +
                       Bytes(6, 0x00) + Bytes{0x02, 0x00});
}

// A Furuno receiver: keeps the commands written to it; each emitSet() puts
// one frame of every kind on the line, read at once.
class FurunoReceiverFake : public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    void emitSet() {
        deliver(FurunoPosFrame() + FurunoTimeFrame() + FurunoSatsFrame() + FurunoDiffFrame());
    }
};
