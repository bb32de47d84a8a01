// Sets up the camera's resizer and previewer devices in continuous mode and feeds the previewer
// the noise-filter and gamma tuning read from files on the card. Previewer_continuous_config reads
// both noise-filter files and the gamma file into a Tuning record, opens the previewer, sets
// continuous mode and the colour pattern, then hands every enumerated module its parameters. A
// tuning file that is missing or has a bad line leaves its record marked with 255, so validation
// rejects it and the module is sent without parameters. Resizer_continuous_config retries the
// open, then writes the second output's size and offsets. Each config call returns a descriptor
// that the matching delete call closes.
#define TRACE_TAG "CAPTURE_"
#include "media/ipipe.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/camera.h"
#include "board/clock.h"
#include "board/paths.h"
#include "board/trace.h"
#include "media/cfgline.h"

// Starts at -1, the kind of value closeDevice treats as no descriptor.
int g_ipipe_fd = -1;

namespace {

// The first try does not wait, so the 500 retries add 500 sleeps of 10 ms.
constexpr int kResizerOpenAttempts = 501;  // 10 ms apart: about 5 s
constexpr char kNf1File[] = "/media/mmcblk0p1/nf1.cfg";
constexpr char kNf2File[] = "/media/mmcblk0p1/nf2.cfg";
constexpr char kGammaFile[] = "/media/mmcblk0p1/gamma.cfg";
// 255 fails the checks en < 2 and bypass <= 1 in the validators below.
constexpr uint8_t kInvalid = 255;  // in en or the bypass flags: the record fails validation

const char* why() { return std::strerror(errno); }

// Every device request in this file goes through board::CameraIoctl.
int request(int fd, unsigned long req, void* arg) { return board::CameraIoctl(fd, req, arg); }

// ---- tuning files ----------------------------------------------------------

// An unsigned decimal number at *s (after blanks), at most `max`.
bool readNumber(const char*& s, uint32_t max, uint32_t* value) {
    while (*s == ' ' || *s == '\t') ++s;
    // At least one digit is needed, so an empty value or a sign makes the line invalid.
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    uint64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
        v = v * 10 + uint64_t(*s - '0');
        // The limit is checked after each digit, and since max is at most 0xFFFFFFFF the 64-bit
        // sum cannot overflow first; with max 0xFF, "300" fails on its third digit because 300 >
        // 255.
        if (v > max) return false;
    }
    *value = uint32_t(v);
    return true;
}

// A separator character at *s (after blanks).
bool readSeparator(const char*& s, char c) {
    while (*s == ' ' || *s == '\t') ++s;
    // On a mismatch only the blanks have been consumed.
    if (*s != c) return false;
    ++s;
    return true;
}

// "<key> = v1, v2, ..." with `count` values, each at most `max`, as the
// line's form "key = %u, %u ..." reads it (what follows them is ignored).
bool readValues(const char* line, size_t keyLength, int count, uint32_t max, uint32_t* values) {
    // The key was matched only as a prefix, so a line such as "shft_val2 = 1" reaches here and
    // fails at the '=' check, making the whole file invalid.
    const char* s = line + keyLength;
    if (!readSeparator(s, '=')) return false;
    for (int i = 0; i < count; ++i)
        if ((i > 0 && !readSeparator(s, ',')) || !readNumber(s, max, &values[i])) return false;
    // Anything after the last value, such as a trailing comment, is accepted.
    return true;
}

// A prefix match with no check of the character after the key; no key in either table is a prefix
// of another, so table order does not change which key matches.
bool startsWith(const char* line, const char* key) {
    return std::strncmp(line, key, std::strlen(key)) == 0;
}

// The keys of a noise-filter file in matching order, the values each takes
// and the largest value its field holds.
struct NfKey {
    // Matched against the start of the line.
    const char* key;
    // How many comma-separated values the line must carry.
    int count;
    // Each value above this is a bad line; the enum fields allow any 32-bit value and leave range
    // checks to validation.
    uint32_t max;
    // Converts the parsed values into the record's field types.
    void (*store)(prev_nf&, const uint32_t*);
};
// Eight values is the largest count, which sizes the values buffer in ParseNoiseFilterCfg.
constexpr NfKey kNfKeys[] = {
    {"en", 1, 0xFF, [](prev_nf& n, const uint32_t* v) { n.en = uint8_t(v[0]); }},
    {"spread_val", 1, 0xFF, [](prev_nf& n, const uint32_t* v) { n.spread_val = uint8_t(v[0]); }},
    {"gr_sample_meth", 1, 0xFFFFFFFF,
     [](prev_nf& n, const uint32_t* v) { n.gr_sample_meth = ipipe_nf_sampl_meth(v[0]); }},
    {"shft_val", 1, 0xFF, [](prev_nf& n, const uint32_t* v) { n.shft_val = uint8_t(v[0]); }},
    {"apply_lsc_gain", 1, 0xFF,
     [](prev_nf& n, const uint32_t* v) { n.apply_lsc_gain = uint8_t(v[0]); }},
    {"edge_det_min_thr", 1, 0xFFFF,
     [](prev_nf& n, const uint32_t* v) { n.edge_det_min_thr = uint16_t(v[0]); }},
    {"edge_det_max_thr", 1, 0xFFFF,
     [](prev_nf& n, const uint32_t* v) { n.edge_det_max_thr = uint16_t(v[0]); }},
    {"thr", 8, 0xFFFF,
     [](prev_nf& n, const uint32_t* v) {
         for (int i = 0; i < 8; ++i) n.thr[i] = uint16_t(v[i]);
     }},
    {"str", 8, 0xFF,
     [](prev_nf& n, const uint32_t* v) {
         for (int i = 0; i < 8; ++i) n.str[i] = uint8_t(v[i]);
     }},
};

// The keys of the gamma file.
struct GammaKey {
    const char* key;
    uint32_t max;
    void (*store)(prev_gamma&, uint32_t);
};
// Every gamma key takes exactly one value.
constexpr GammaKey kGammaKeys[] = {
    {"bypass_r", 0xFF, [](prev_gamma& g, uint32_t v) { g.bypass_r = uint8_t(v); }},
    {"bypass_g", 0xFF, [](prev_gamma& g, uint32_t v) { g.bypass_g = uint8_t(v); }},
    {"bypass_b", 0xFF, [](prev_gamma& g, uint32_t v) { g.bypass_b = uint8_t(v); }},
    {"tbl_sel", 0xFFFFFFFF,
     [](prev_gamma& g, uint32_t v) { g.tbl_sel = ipipe_gamma_tbl_sel(v); }},
    {"tbl_size", 0xFFFFFFFF,
     [](prev_gamma& g, uint32_t v) { g.tbl_size = ipipe_gamma_tbl_size(v); }},
};

// Opens a tuning file, with the two messages of a file that is not there.
std::FILE* openTuningFile(const char* path) {
    // Messages name the path as given, while access and fopen use the path BoardPath returns.
    const std::string host = BoardPath(path);
    // A separate access check gives an unreadable file its own message before fopen is tried.
    if (::access(host.c_str(), R_OK) != 0) {
        ERR("Can't access %s, %s\n", path, why());
        return nullptr;
    }
    std::FILE* f = std::fopen(host.c_str(), "r");
    if (!f) ERR("failed to open(%s), %s\n", path, why());
    return f;
}

void traceNoiseFilter(const prev_nf& n) {
    DBG("en = %d\n", n.en);
    DBG("gr_sample_meth = %d\n", int(n.gr_sample_meth));
    DBG("shft_val = %d\n", n.shft_val);
    DBG("spread_val = %d\n", n.spread_val);
    DBG("apply_lsc_gain = %d\n", n.apply_lsc_gain);
    DBG("thr = %d, %d, %d, %d, %d, %d, %d, %d\n", n.thr[0], n.thr[1], n.thr[2], n.thr[3],
        n.thr[4], n.thr[5], n.thr[6], n.thr[7]);
    DBG("str = %d, %d, %d, %d, %d, %d, %d, %d\n", n.str[0], n.str[1], n.str[2], n.str[3],
        n.str[4], n.str[5], n.str[6], n.str[7]);
    DBG("edge_det_min_thr = %d\n", n.edge_det_min_thr);
    DBG("edge_det_max_thr = %d\n", n.edge_det_max_thr);
}

// Only the red table is printed; ParseGammaCfg writes the same entries into all three.
void traceGamma(const prev_gamma& g, const ipipe_gamma_entry* table, int entries) {
    DBG("bypass_r = %d\n", g.bypass_r);
    DBG("bypass_g = %d\n", g.bypass_g);
    DBG("bypass_b = %d\n", g.bypass_b);
    DBG("tbl_sel = %d\n", int(g.tbl_sel));
    DBG("tbl_size = %d\n", int(g.tbl_size));
    for (int i = 0; i < entries; ++i)
        DBG("GAMMA[%d] = 0x%x,0x%x\n", i, unsigned(uint16_t(table[i].slope)), table[i].offset);
}

// ---- device set-up ---------------------------------------------------------

// Continuous mode, set and read back, with each device's messages.
struct ModeRequests {
    unsigned long set, get;
    const char* setFailed;
    const char* getFailed;
    const char* notContinuous;
};
// The message texts differ between devices; the sequence of requests is the same.
constexpr ModeRequests kResizerMode{RSZ_S_OPER_MODE, RSZ_G_OPER_MODE, "Can't set operation mode",
                                    "Can't get operation mode",
                                    "Failed to set mode to continuous in resizer"};
constexpr ModeRequests kPreviewerMode{PREV_S_OPER_MODE, PREV_G_OPER_MODE,
                                      "Can't set operation mode in previewer",
                                      "Can't get operation mode from previewer",
                                      "failed to set mode to continuous in previewer"};

// On success *mode holds the read-back continuous value, which the callers pass into their channel
// configs.
int setContinuous(int fd, const ModeRequests& r, uint32_t* mode) {
    *mode = IMP_MODE_CONTINUOUS;
    if (request(fd, r.set, mode) < 0) {
        ERR("%s (%s)\n", r.setFailed, why());
        return -1;
    }
    if (request(fd, r.get, mode) < 0) {
        ERR("%s (%s)\n", r.getFailed, why());
        return -1;
    }
    if (*mode != IMP_MODE_CONTINUOUS) {
        ERR("%s\n", r.notContinuous);
        return -1;
    }
    return 0;
}

int configureResizer(int fd, int displayWidth, int displayHeight, int rszWidth, int rszHeight) {
    uint32_t mode = 0;
    if (setContinuous(fd, kResizerMode, &mode) < 0) return -1;
    DBG("Successfully set mode to continuous in resizer\n");
    // A set request with no configuration block comes first, which the message below calls the
    // default configuration.
    rsz_channel_config channel{mode, 1, 0, nullptr};
    if (request(fd, RSZ_S_CONFIG, &channel) < 0) {
        ERR("Error in setting default configuration in resizer (%s)\n", why());
        return -1;
    }
    rsz_continuous_config config{};
    // The same channel now points at config, so the get fills it and the later set writes it back
    // with only the second output's fields changed.
    channel = {mode, 1, uint16_t(sizeof config), &config};
    if (request(fd, RSZ_G_CONFIG, &channel) < 0) {
        ERR("Error in getting channel configuration from resizer (%s)\n", why());
        return -1;
    }
    // The preview centred vertically in both planes of the display frame.
    const uint32_t band = uint32_t(displayWidth * displayHeight - rszWidth * rszHeight);
    config.output1.enable = 1;
    config.output2.enable = 1;
    config.output2.width = uint32_t(rszWidth);
    config.output2.height = uint32_t(rszHeight);
    config.output2.pix_fmt = IPIPE_YUV420SP;
    // In that example the luma offset is 230400 / 2 = 115200.
    config.output2.user_y_ofst = band / 2;
    // The chroma offset subtracts half the luma offset from the whole band: 230400 - 57600 =
    // 172800.
    config.output2.user_c_ofst = band - config.output2.user_y_ofst / 2;
    if (request(fd, RSZ_S_CONFIG, &channel) < 0) {
        ERR("Error in setting resizer configuration (%s)\n", why());
        return -1;
    }
    return 0;
}

int setColourPattern(int fd, uint32_t mode) {
    DBG("Setting RGB color pallet\n");
    prev_continuous_config config{};
    prev_channel_config channel{mode, sizeof config, &config};
    // The current configuration is read first so that only col_pat changes when it is written
    // back.
    if (request(fd, PREV_G_CONFIG, &channel) < 0) {
        ERR("Error in setting default previewer configuration (%s)\n", why());
        return -1;
    }
    config.col_pat = {IPIPE_RED, IPIPE_GREEN_RED, IPIPE_GREEN_BLUE, IPIPE_BLUE};
    if (request(fd, PREV_S_CONFIG, &channel) < 0) {
        ERR("Error in setting default previewer configuration (%s)\n", why());
        return -1;
    }
    return 0;
}

// Must stay alive until setModules returns, because the module requests point into it and, for a
// RAM gamma table, the gamma record points at its tables.
struct Tuning {
    prev_nf nf1, nf2;
    prev_gamma gamma;
    ipipe_gamma_entry table_r[MAX_SIZE_GAMMA], table_b[MAX_SIZE_GAMMA], table_g[MAX_SIZE_GAMMA];
};

// Every module the previewer has gets its parameters: the tuning files'
// where they are valid, else the driver's defaults.
int setModules(int fd, Tuning& t) {
    prev_cap cap{};
    // Enumeration ends at the first index the driver refuses.
    for (cap.index = 0; request(fd, PREV_ENUM_CAP, &cap) == 0; ++cap.index) {
        // Zeroed, so a module that is neither filter nor gamma, or whose tuning fails validation,
        // is sent with zero length and no parameters.
        prev_module_param m{};
        std::memcpy(m.version, cap.version, sizeof m.version);
        m.module_id = cap.module_id;
        if (cap.module_id == PREV_NF1 || cap.module_id == PREV_NF2) {
            prev_nf* nf = cap.module_id == PREV_NF1 ? &t.nf1 : &t.nf2;
            if (validate_nf_params(nf) == 0) {
                m.len = sizeof *nf;
                m.param = nf;
            } else {
                ERR("failed to validate_nf_params()\n");
            }
        } else if (cap.module_id == PREV_GAMMA) {
            if (validate_gamma_params(&t.gamma) == 0) {
                m.len = sizeof t.gamma;
                m.param = &t.gamma;
            } else {
                ERR("failed to validate_gamma_params()\n");
            }
        }
        if (request(fd, PREV_S_PARAM, &m) < 0) {
            // The driver-filled name is terminated before printing in case it fills the array.
            cap.module_name[sizeof cap.module_name - 1] = '\0';
            ERR("Error in Setting %s params from driver\n", cap.module_name);
            return -1;
        }
    }
    return 0;
}

int configurePreviewer(int fd, int setRgbColorPallet, Tuning& t) {
    uint32_t mode = 0;
    if (setContinuous(fd, kPreviewerMode, &mode) < 0) return -1;
    DBG("Operating mode changed successfully to continuous in previewer\n");
    prev_channel_config channel{mode, 0, nullptr};
    if (request(fd, PREV_S_CONFIG, &channel) < 0) {
        ERR("Error in setting default previewer configuration (%s)\n", why());
        return -1;
    }
    // Without the colour-pattern flag the tuning already read is not applied.
    if (!setRgbColorPallet) return 0;
    if (setColourPattern(fd, mode) < 0) return -1;
    return setModules(fd, t);
}

// Closes the resizer or previewer (a negative descriptor is none). 0 or -1.
int closeDevice(int fd, const char* function, const char* device) {
    DBG(" %s(%d)\n", function, fd);
    // A negative descriptor closes nothing and still returns 0.
    if (fd >= 0 && board::CameraClose(fd) < 0) {
        ERR("Failed to close %s device (%s)\n", device, why());
        return -1;
    }
    DBG("~%s(%d)\n", function, fd);
    return 0;
}

}  // namespace

int Resizer_continuous_config(int DisplayWidth, int DisplayHeight, int RszWidth, int RszHeight) {
    int fd = -1;
    for (int attempt = 0; attempt < kResizerOpenAttempts; ++attempt) {
        if (attempt > 0) ws_msleep(10);
        fd = board::CameraOpen(board::CameraDevice::Resizer);
        if (fd >= 0) break;
    }
    if (fd < 0) {
        ERR("Cannot open resize device (%s)\n", why());
        return -1;
    }
    if (configureResizer(fd, DisplayWidth, DisplayHeight, RszWidth, RszHeight) < 0) {
        // A resizer that opened but could not be configured is closed, so the caller receives only
        // -1.
        board::CameraClose(fd);
        return -1;
    }
    DBG("Resizer initialized\n");
    return fd;
}

int Resizer_continuous_delete(int fd) { return closeDevice(fd, __func__, "resizer"); }

int Previewer_continuous_config(int setRgbColorPallet) {
    Tuning t;
    // The readers' results are ignored: on any failure each leaves a zeroed or 255-marked record,
    // and setModules' validation decides whether it is used.
    ReadNoiseFilterCfg(&t.nf1, PREV_NF1);
    ReadNoiseFilterCfg(&t.nf2, PREV_NF2);
    ReadGammaCfg(&t.gamma, t.table_r, t.table_b, t.table_g);
    // The files are read before the previewer is opened, so a failed open still reads and traces
    // them.
    const int fd = board::CameraOpen(board::CameraDevice::Previewer);
    if (fd < 0) {
        ERR("Cannot open previewer device \n");
        return -1;
    }
    if (configurePreviewer(fd, setRgbColorPallet, t) < 0) {
        board::CameraClose(fd);
        return -1;
    }
    DBG("Previewer initialized\n");
    return fd;
}

int Previewer_continuous_delete(int fd) { return closeDevice(fd, __func__, "previewer"); }

int ReadNoiseFilterCfg(prev_nf* pNF, int id) {
    *pNF = prev_nf{};
    if (id != PREV_NF1 && id != PREV_NF2) {
        // An unknown id gets the same marked record as an unreadable file.
        pNF->en = kInvalid;
        return -1;
    }
    const char* path = id == PREV_NF1 ? kNf1File : kNf2File;
    std::FILE* f = openTuningFile(path);
    if (!f) {
        pNF->en = kInvalid;
        return -1;
    }
    DBG("Read Noise Filter %d Config\n", id - PREV_NF1 + 1);
    const int result = ParseNoiseFilterCfg(f, path, pNF);
    std::fclose(f);
    // Traced even after a parse failure, which then shows the zeroed record with en 255.
    traceNoiseFilter(*pNF);
    return result;
}

int ParseNoiseFilterCfg(std::FILE* f, const char* name, prev_nf* pNF) {
    char line[256];
    int number = 0;
    // number counts each non-End result of ReadCfgLine, and the error message reports that count.
    for (CfgLine r; (r = ReadCfgLine(f, line)) != CfgLine::End;) {
        ++number;
        const NfKey* key = nullptr;
        // A result other than Line leaves key null and is treated as an invalid line below.
        if (r == CfgLine::Line) {
            for (const NfKey& k : kNfKeys)
                if (startsWith(line, k.key)) {
                    key = &k;
                    break;
                }
            // Only an ordinary line with no known key is skipped.
            if (!key) continue;  // not a setting
        }
        uint32_t values[8];
        if (!key || !readValues(line, std::strlen(key->key), key->count, key->max, values)) {
            ERR("%s line %d is not valid\n", name, number);
            *pNF = prev_nf{};
            pNF->en = kInvalid;
            return -1;
        }
        key->store(*pNF, values);
    }
    return 0;
}

int ReadGammaCfg(prev_gamma* pGamma, ipipe_gamma_entry* table_r, ipipe_gamma_entry* table_b,
                 ipipe_gamma_entry* table_g) {
    *pGamma = prev_gamma{};
    // Entries the file does not supply stay zero and pass validate_gamma_entry.
    for (ipipe_gamma_entry* t : {table_r, table_b, table_g})
        std::fill(t, t + MAX_SIZE_GAMMA, ipipe_gamma_entry{0, 0});
    std::FILE* f = openTuningFile(kGammaFile);
    // An unreadable file leaves the zeroed record with no 255 markers.
    if (!f) return -1;
    DBG("Read GAMMA Config\n");
    const int entries = ParseGammaCfg(f, kGammaFile, pGamma, table_r, table_b, table_g);
    std::fclose(f);
    if (entries < 0) return -1;
    // Traced only after a successful parse.
    traceGamma(*pGamma, table_r, entries);
    return 0;
}

int ParseGammaCfg(std::FILE* f, const char* name, prev_gamma* pGamma, ipipe_gamma_entry* table_r,
                  ipipe_gamma_entry* table_b, ipipe_gamma_entry* table_g) {
    char line[256];
    int number = 0, entries = 0;
    uint32_t offset = 0;  // the sum of the slopes so far, held at 0xFFFF
    for (CfgLine r; (r = ReadCfgLine(f, line)) != CfgLine::End;) {
        ++number;
        // Non-Line results start out invalid and fail below.
        bool ok = r == CfgLine::Line;
        const GammaKey* key = nullptr;
        for (const GammaKey& k : kGammaKeys)
            if (ok && !key && startsWith(line, k.key)) key = &k;
        uint32_t value = 0;
        const char* s = line;
        while (*s == ' ' || *s == '\t') ++s;
        // A line that is neither a key nor a number is ignored.
        if (ok && key) {
            ok = readValues(line, std::strlen(key->key), 1, key->max, &value);
            if (ok) key->store(*pGamma, value);
        } else if (ok && std::isdigit(static_cast<unsigned char>(*s))) {
            // A line that starts with a number: the slope of the next entry.
            ok = readNumber(s, 0x7FFF, &value);
            // Lines beyond MAX_SIZE_GAMMA are still checked but are not stored.
            if (ok && entries < MAX_SIZE_GAMMA) {
                // The offset is the sum of the earlier slopes: slopes 10, 20, 30 give offsets 0,
                // 10 and 30.
                const ipipe_gamma_entry e{int16_t(value), uint16_t(offset)};
                table_r[entries] = table_b[entries] = table_g[entries] = e;
                DBG("GAMMA[%d] = 0x%x,0x%x\n", entries, value, offset);
                ++entries;
                // Held at 0xFFFF so the uint16_t cast cannot wrap; validation later rejects any
                // offset above 1023.
                offset = std::min<uint32_t>(offset + value, 0xFFFF);
            }
        }
        if (!ok) {
            ERR("%s line %d is not valid\n", name, number);
            *pGamma = prev_gamma{};
            // Marking all three bypass flags makes validate_gamma_params reject the record.
            pGamma->bypass_r = pGamma->bypass_g = pGamma->bypass_b = kInvalid;
            return -1;
        }
    }
    // For any other table choice the pointers stay null, and validation returns before reading
    // them.
    if (pGamma->tbl_sel == IPIPE_GAMMA_TBL_RAM) {
        pGamma->table_r = table_r;
        pGamma->table_b = table_b;
        pGamma->table_g = table_g;
    }
    // The count may be below the table size; the rest of each table stays zeroed.
    return entries;
}

int validate_nf_params(const prev_nf* pNF) {
    // Ranges checked: en and apply_lsc_gain 0 or 1, shft_val 0 to 3, spread_val 0 to 31, and both
    // edge thresholds below 2048.
    if (pNF->en >= 2 || pNF->shft_val > 3 || pNF->spread_val >= 32 || pNF->apply_lsc_gain >= 2 ||
        pNF->edge_det_min_thr >= 2048 || pNF->edge_det_max_thr >= 2048)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (pNF->thr[i] > 1023 || pNF->str[i] > 31) return -1;
    return 0;
}

int validate_gamma_entry(const ipipe_gamma_entry* table, int size) {
    if (!table) {
        ERR("table is NULL\n");
        return -1;
    }
    for (int i = 0; i < size; ++i) {
        // An entry passes with slope below 1024 and offset at most 1023; the first failing entry
        // is reported and ends the check.
        if (table[i].slope < 1024 && table[i].offset <= 1023) continue;
        ERR("table[%d].slope is 0x%x\n", i, unsigned(uint16_t(table[i].slope)));
        ERR("table[%d].offset is 0x%x\n", i, unsigned(table[i].offset));
        return -1;
    }
    return 0;
}

int validate_gamma_params(const prev_gamma* pGamma) {
    // Each bypass flag must be 0 or 1, so the 255 marker fails here.
    if (pGamma->bypass_r > 1 || pGamma->bypass_b > 1 || pGamma->bypass_g > 1) {
        ERR("bypass_r (%d)\n", pGamma->bypass_r);
        ERR("bypass_b (%d)\n", pGamma->bypass_b);
        ERR("bypass_g (%d)\n", pGamma->bypass_g);
        return -1;
    }
    // A ROM table has no entries to check.
    if (pGamma->tbl_sel != IPIPE_GAMMA_TBL_RAM) return 0;  // the ROM table
    // A table size the driver does not have would fail the whole set-up.
    if (pGamma->tbl_size > IPIPE_GAMMA_TBL_SZ_512) {
        ERR("GAMMA table size (%d) invalid\n", int(pGamma->tbl_size));
        return -1;
    }
    // Size 0 gives 64 entries, and each step doubles it, up to the size IPIPE_GAMMA_TBL_SZ_512
    // names.
    const int entries = 64 << pGamma->tbl_size;
    // A bypassed colour's table is not checked.
    if (!pGamma->bypass_r && validate_gamma_entry(pGamma->table_r, entries) < 0) {
        ERR("GAMMA R - table entry invalid\n");
        return -1;
    }
    if (!pGamma->bypass_b && validate_gamma_entry(pGamma->table_b, entries) < 0) {
        ERR("GAMMA B - table entry invalid\n");
        return -1;
    }
    if (!pGamma->bypass_g && validate_gamma_entry(pGamma->table_g, entries) < 0) {
        ERR("GAMMA G - table entry invalid\n");
        return -1;
    }
    return 0;
}
