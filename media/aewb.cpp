// Runs the camera's automatic exposure and white balance (the 2A) and keeps the sensor's visible
// window from one run to the next. aewbThread sets up the statistics engine with three buffers in
// contiguous memory and waits for the context's ready flag. Each pass then reads which buffer the
// engine filled, copies it, runs br2A_runAlg on the copy and applies the result through
// aewbApplyPrm: sensor controls go to g_capture_fd and previewer modules to g_ipipe_fd. The window
// position is saved as h_offset and v_offset lines in a file, and aewb_set_sensor_visible_area
// steps the centre controls back to those values.
#define TRACE_TAG "AEWB_"
#include "media/aewb.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/camera.h"
#include "board/clock.h"
#include "board/h3a.h"
#include "board/paths.h"
#include "board/trace.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/util.h"
#include "core/vidparam.h"
#include "kit/cmem.h"
#include "media/capdev.h"
#include "media/cfgline.h"
#include "media/ipipe.h"

// Base of the contiguous block that holds the three statistics buffers; configure places them at
// AEWB_BUFFER_OFFSET plus one AEWB_BUFFER_STRIDE each, so it must already be set.
uint8_t* g_aewb_prt = nullptr;
AEWB_CTX AewbCtx;
// The 2A's latest result; every pass that handles a statistics buffer overwrites it before
// applying that result.
AEWB_AewbStatus gAeWbStatus;

namespace {

// Reads a camera control through VIDIOC_G_CTRL; on failure -1 comes back and *value is left as it
// was.
int readControl(uint32_t id, int* value) {
    v4l2_control c{id, 0};
    if (board::CameraIoctl(g_capture_fd, VIDIOC_G_CTRL, &c) < 0) return -1;
    *value = c.value;
    return 0;
}

// Sets the centre control to 0 (left, up) or 1 (right, down) and reads the
// new offset back.
int step(uint32_t id, int direction, int* offset) {
    v4l2_control c{id, direction};
    if (board::CameraIoctl(g_capture_fd, VIDIOC_S_CTRL, &c) < 0) return -1;
    return readControl(id, offset);
}

// One step of the window with its trace; `failure` is the step's message.
int move(uint32_t id, int direction, const char* failure) {
    int offset = 0;
    if (step(id, direction, &offset) < 0) {
        ERR("%s", failure);
        return -1;
    }
    if (id == CAPTURE_CID_HCENTER)
        DBG("H_OFFSET : %d\n", offset);
    else
        DBG("V_OFFSET : %d\n", offset);
    return 0;
}

// Steps one axis toward its target until it is there, a read or a step
// fails, or a step brings it no closer (a window at the end of its range, or
// a sensor that takes steps without moving): the loop always ends.
void restoreAxis(uint32_t id, int target, int (*increase)(), int (*decrease)()) {
    int now = 0;
    if (readControl(id, &now) < 0) return;
    // Example: offset 3, target 5: increase, read 4 (distance 2 becomes 1), increase, read 5,
    // done. Had the read stayed at 3, the distance would not have shrunk and the loop would stop
    // there.
    while (now != target) {
        // The caller passes as increase the step that raises the offset; with the pair swapped,
        // the first step moves away from the target and the loop ends after it.
        if ((now < target ? increase() : decrease()) < 0) return;
        int next = 0;
        if (readControl(id, &next) < 0 || std::abs(target - next) >= std::abs(target - now)) return;
        now = next;
    }
}

}  // namespace

int ReadSensorPosition(const char* path, int* hOffset, int* vOffset) {
    std::FILE* f = std::fopen(BoardPath(path).c_str(), "r");
    if (!f) {
        ERR("failed to fopen(%s)\n", path);
        return -1;
    }
    char line[256];
    // Results other than End and Line are skipped. A key that never appears leaves its output as
    // the caller set it, and a key that appears twice keeps its last value.
    for (CfgLine r; (r = ReadCfgLine(f, line)) != CfgLine::End;) {
        if (r != CfgLine::Line) continue;
        int value = 0;
        if (std::sscanf(line, "h_offset = %d", &value) == 1)
            *hOffset = value;
        else if (std::sscanf(line, "v_offset = %d", &value) == 1)
            *vOffset = value;
    }
    std::fclose(f);
    return 0;
}

int aewb_set_sensor_visible_area() {
    // Both targets start at 0, so an offset missing from the file steers that axis to 0; the
    // horizontal axis is restored before the vertical one.
    int h = 0, v = 0;
    if (ReadSensorPosition(SENSOR_POSITION_FILE, &h, &v) < 0) {
        ERR("failed to ReadSensorPosition(%s)\n", SENSOR_POSITION_FILE);
        return -1;
    }
    restoreAxis(CAPTURE_CID_HCENTER, h, aewb_move_horizontal_right, aewb_move_horizontal_left);
    restoreAxis(CAPTURE_CID_VCENTER, v, aewb_move_vertical_down, aewb_move_vertical_up);
    // Returns 0 once the file has been read, even when an axis stopped short of its target.
    return 0;
}

int aewb_move_horizontal_left() {
    return move(CAPTURE_CID_HCENTER, 0, "Fail to set horizontal moving left.. \n");
}

int aewb_move_horizontal_right() {
    return move(CAPTURE_CID_HCENTER, 1, "Fail to set horizontal moving right.. \n");
}

int aewb_move_vertical_up() {
    return move(CAPTURE_CID_VCENTER, 0, "Fail to set vertical moving up.. \n");
}

int aewb_move_vertical_down() {
    return move(CAPTURE_CID_VCENTER, 1, "Fail to set vertical moving down.. \n");
}

int aewb_save_sensor_visible_area() {
    std::FILE* f = std::fopen(BoardPath(SENSOR_POSITION_FILE).c_str(), "w");
    if (!f) {
        ERR("failed to fopen(%s)\n", SENSOR_POSITION_FILE);
        return -1;
    }
    // Both controls must read before anything is written, so the file never holds just one of the
    // two lines.
    int h = 0, v = 0;
    if (readControl(CAPTURE_CID_HCENTER, &h) < 0 || readControl(CAPTURE_CID_VCENTER, &v) < 0) {
        ERR("Fail to ioctl()\n");
        std::fclose(f);
        return -1;
    }
    std::fprintf(f, "h_offset = %d\n", h);
    std::fprintf(f, "v_offset = %d\n", v);
    std::fclose(f);
    return 0;
}

// ---- the fixed-point forms and the sensor read-out ----------------------------

void U13Q9(int value, ipipe_float_u16* out) {
    // Bits 9..12 become the integer part and the low 9 bits the fraction: 768 (0x300) gives
    // integer 1 and decimal 256, that is 1.5.
    out->integer = uint8_t((value >> 9) & 0xF);
    out->decimal = uint16_t(value & 0x1FF);
}

void S12Q8(int value, ipipe_float_s16* out) {
    // Bits 8..11 become the integer part and the low 8 bits the fraction: 384 gives integer 1 and
    // decimal 128, that is 1.5.
    out->integer = int8_t((value >> 8) & 0xF);
    out->decimal = uint16_t(value & 0xFF);
}

int GetSensorWidth(int width, int height) {
    // Both listed sizes are 4:3 (640x480 and 2176x1632) and are read out 1792 wide; every other
    // size is read out 1920 wide.
    const bool fourThree = (width == 640 && height == 480) || (width == 2176 && height == 1632);
    return fourThree ? 1792 : 1920;
}

int GetSensorHeight(int width, int height) {
    return GetSensorWidth(width, height) == 1792 ? 1344 : 1088;
}

void aewb_flicker_mode(int FlickerMode, int mode) {
    DBG("aewb_flicker_mode(%d, %d)\n", FlickerMode, mode);
    br2A_FlickerLess(FlickerMode, mode);
}

void VIDEO_fontCopyRect(uint8_t* pD, const uint8_t* pS, int width, int height, int screenOffset) {
    if (width % 4 != 0 || !pD || !pS) {
        ERR(" Bad argument for font copy..\n");
        return;
    }
    // Each destination line skips the rest of its row, rounded down to a multiple of 4. Width 16
    // on an offset of 30 gives a gap of 12, so destination lines lie 28 bytes apart.
    const size_t gap = size_t((screenOffset - width) & ~3);
    for (int line = 0; line < height; ++line) {
        std::memcpy(pD, pS, size_t(width));  // width / 4 words
        pS += width;
        pD += size_t(width) + gap;
    }
}

// ---- parameter application ---------------------------------------------------

namespace {

int setSensorControl(uint32_t id, int value) {
    v4l2_control c{id, value};
    return board::CameraIoctl(g_capture_fd, VIDIOC_S_CTRL, &c);
}

// One previewer module request (set or read) with its parameter record.
int moduleRequest(unsigned long request, int moduleId, void* param, uint32_t len) {
    prev_control c{};
    std::snprintf(c.version, sizeof c.version, "%s", PREV_MODULE_VERSION);
    c.len = len;
    c.module_id = uint32_t(moduleId);
    c.param = param;
    return board::CameraIoctl(g_ipipe_fd, request, &c);
}

template <typename Param>
int setModule(int moduleId, Param* param) {
    return moduleRequest(PREV_S_CONTROL, moduleId, param, sizeof *param);
}

int setWhiteBalance(const AEWB_AewbStatus& p) {
    prev_wb wb{};
    U13Q9(p.gainR, &wb.gain_r);
    U13Q9(p.gainGr, &wb.gain_gr);
    U13Q9(p.gainGb, &wb.gain_gb);
    U13Q9(p.gainB, &wb.gain_b);
    return setModule(PREV_WB, &wb);
}

// The nine coefficients of a matrix; the output offsets go out as 0.
int setColourMatrix(int moduleId, const RGB2RGB_MATRIX& m) {
    prev_rgb2rgb r{};
    S12Q8(m.rgb_mul_rr, &r.coef_rr);
    S12Q8(m.rgb_mul_gr, &r.coef_gr);
    S12Q8(m.rgb_mul_br, &r.coef_br);
    S12Q8(m.rgb_mul_rg, &r.coef_rg);
    S12Q8(m.rgb_mul_gg, &r.coef_gg);
    S12Q8(m.rgb_mul_bg, &r.coef_bg);
    S12Q8(m.rgb_mul_rb, &r.coef_rb);
    S12Q8(m.rgb_mul_gb, &r.coef_gb);
    S12Q8(m.rgb_mul_bb, &r.coef_bb);
    return setModule(moduleId, &r);
}

int16_t yee_table[1024];  // the edge enhancer's look-up table: all 0

int setEdgeEnhancer() {
    prev_yee y{};
    y.en = 1;
    y.en_halo_red = 1;
    y.merge_meth = 1;
    y.hpf_shft = 6;
    // 10-bit two's complement: 1014 is -10, 1018 -6, 1022 -2.
    y.hpf_coef_00 = 48;
    y.hpf_coef_01 = 12;
    y.hpf_coef_02 = 1014;
    y.hpf_coef_10 = 12;
    y.hpf_coef_11 = 0;
    y.hpf_coef_12 = 1018;
    y.hpf_coef_20 = 1014;
    y.hpf_coef_21 = 1018;
    y.hpf_coef_22 = 1022;
    y.yee_thr = 16;
    y.es_gain = 92;
    y.es_thr1 = 150;
    y.es_thr2 = 50;
    y.es_gain_grad = 64;
    y.es_ofst_grad = 40;
    y.table = yee_table;
    return setModule(PREV_YEE, &y);
}

// Read-modify-write of a noise filter's enable. `which` is 1 or 2.
int setNoiseFilter(int moduleId, int which, int enable) {
    prev_nf nf{};
    // The record is read first so that only the enable changes; the filter's other settings go
    // back as they were read.
    if (moduleRequest(PREV_G_CONTROL, moduleId, &nf, sizeof nf) < 0) {
        ERR("Fail to %s NF%d.. \n", which == 2 ? "set" : "get", which);
        return -1;
    }
    nf.en = uint8_t(enable);
    DBG("Configure Noise Filter %d : %d\n", which, enable & 0xFF);
    if (setModule(moduleId, &nf) < 0) {
        ERR("Fail to set NF%d.. \n", which);
        return -1;
    }
    return 0;
}

}  // namespace

int aewbApplyPrm(const AEWB_AewbStatus* p) {
    // Each group whose update bit is set is applied in the order below. The first failure returns
    // -1 and skips the later groups; groups already applied stay applied.
    const int update = p->update;
    if (update & AEWB_UPD_GAIN_SHUTTER) {
        if (setSensorControl(CAPTURE_CID_GAIN, p->sensorGain) < 0) {
            ERR("Fail to set sensor analog gain.. \n");
            return -1;
        }
        // Only the low 16 bits of the exposure time are sent.
        if (setSensorControl(CAPTURE_CID_EXPOSURE, p->exposureTimeInUsec & 0xFFFF) < 0) {
            ERR("Fail to set sensor shutter.. \n");
            return -1;
        }
    }
    if ((update & AEWB_UPD_WB_GAIN) && setWhiteBalance(*p) < 0) {
        ERR("Fail to set white balance gain.. \n");
        return -1;
    }
    if (update & AEWB_UPD_RGB2RGB) {
        // The matrices come from g_brel2a, not from p; p only decides whether they are sent.
        if (setColourMatrix(PREV_RGB2RGB_1, g_brel2a.brel_rgb_rgb1) < 0) {
            ERR("Fail to set rgb2rgb1.. \n");
            return -1;
        }
        if (setColourMatrix(PREV_RGB2RGB_2, g_brel2a.brel_rgb_rgb2) < 0) {
            ERR("Fail to set rgb2rgb2.. \n");
            return -1;
        }
    }
    if ((update & AEWB_UPD_SHARPNESS) && setEdgeEnhancer() < 0) {
        ERR("Fail to set Edge enhancement.. \n");
        return -1;
    }
    if (update & (AEWB_UPD_CONTRAST | AEWB_UPD_BRIGHTNESS)) {
        // Either bit sends both values together in one record.
        prev_lum_adj lum{uint8_t(p->brightness), uint8_t(p->contrast)};
        if (setModule(PREV_LUM_ADJ, &lum) < 0) {
            ERR("Fail to set brightness/contrast adjustment.. \n");
            return -1;
        }
    }
    if ((update & AEWB_UPD_NF2) && setNoiseFilter(PREV_NF2, 2, p->nf2_enable) < 0) return -1;
    if ((update & AEWB_UPD_NF1) && setNoiseFilter(PREV_NF1, 1, p->nf1_enable) < 0) return -1;
    return 0;
}

// ---- the thread ----------------------------------------------------------------

namespace {

// 51 failed statistics reads in a row (about 5 s) are a system error.
constexpr int kMaxFailedReads = 51;
constexpr int kFailedReadMs = 100;
// The copy the 2A reads must hold the whole grid, and a buffer never
// reaches into the next one.
constexpr int kMinStatsBytes = AEWB_STATS_BYTES;
constexpr int kMaxStatsBytes = int(AEWB_BUFFER_STRIDE);
// The windows start 32 pixels from the left and top edges, and engineConfig leaves the same margin
// at the right and bottom.
constexpr int kWindowStart = 32;

// The 2A's view of a sensor read-out width: its mode, the samples counted
// per window and the engine's sample spacing.
struct SensorMode {
    int readoutWidth;
    int mode;
    uint16_t pixelsPerWindow;
    uint32_t lineIncrement;
};
// Looked up by the read-out width that GetSensorWidth gives; configure falls back to 1920x1088 for
// a width that is not listed.
constexpr SensorMode kSensorModes[] = {
    {1920, 8, 60, 8},
    {1792, 11, 70, 8},
    {896, 12, 65, 4},
};

const SensorMode* sensorModeOf(int readoutWidth) {
    for (const SensorMode& m : kSensorModes)
        if (m.readoutWidth == readoutWidth) return &m;
    return nullptr;
}

const char* why() { return std::strerror(errno); }

aew_configuration engineConfig(const AEWB_STATE& st, int sensorWidth, int sensorHeight,
                               uint32_t lineIncrement) {
    aew_configuration c{};
    c.alaw_enable = H3A_AEW_DISABLE;
    c.out_format = AEW_OUT_SUM_ONLY;
    c.sum_shift = 0;
    c.saturation_limit = 600;
    c.hmf_config = {H3A_AEW_DISABLE, 0};
    aew_window& w = c.window_config;
    w.hz_start = w.vt_start = kWindowStart;
    w.hz_cnt = AEWB_MAX_WIN_H;
    w.vt_cnt = AEWB_MAX_WIN_V;
    // The area inside the margins is split into AEWB_MAX_WIN_H columns and AEWB_MAX_WIN_V rows,
    // and each size is rounded down to even by clearing bit 0.
    w.width = uint32_t((sensorWidth - 2 * kWindowStart) / AEWB_MAX_WIN_H) & ~1u;
    w.height = uint32_t((sensorHeight - 2 * kWindowStart) / AEWB_MAX_WIN_V) & ~1u;
    w.hz_line_incr = w.vt_line_incr = lineIncrement;
    c.blackwindow_config = {2, 0};
    for (int i = 0; i < 3; ++i) c.aewb_buf[i] = st.phys[i];
    return c;
}

// A set-up failure: the message is out; the run ends as a system error.
int setUpFailed() {
    SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    return -1;
}

// Steps 2-4: the engine opened and configured, the copy buffer and the 2A.
int configure(AEWB_STATE* st) {
    int width = 1920, height = 1088;
    GetImageWidth(g_usrcfg.resolution, &width, &height);
    int sensorWidth = GetSensorWidth(width, height);
    int sensorHeight = GetSensorHeight(width, height);
    const SensorMode* mode = sensorModeOf(sensorWidth);
    // The fallback picks a width that is in the table, so mode is never null below.
    if (!mode) {
        DBG("AEWB : Image width not supported, set to default \r\n");
        sensorWidth = 1920;
        sensorHeight = 1088;
        mode = sensorModeOf(sensorWidth);
    }
    DBG("AEWB : Image Width[%d], Height[%d]\n", width, height);

    const char* path = board::CameraDevicePath(board::CameraDevice::Statistics);
    // The descriptor is set before any set-up failure can return, so AewbEnd always sees either
    // the open descriptor or the failed open's negative result.
    st->fd = board::CameraOpen(board::CameraDevice::Statistics);
    if (st->fd < 0) {
        ERR("Cannot open %s (%s)\n", path, why());
        return setUpFailed();
    }
    for (int i = 0; i < 3; ++i) {
        uint8_t* virt = g_aewb_prt + AEWB_BUFFER_OFFSET + size_t(i) * AEWB_BUFFER_STRIDE;
        st->virt[i] = virt;
        st->phys[i] = uint32_t(CMEM_getPhys(virt));
    }
    DBG(" AEWB buffer addr , Virt[0x%8x], Phys[0x%8x]\n\r",
        unsigned(reinterpret_cast<uintptr_t>(st->virt[0])), unsigned(st->phys[0]));
    aew_configuration cfg = engineConfig(*st, sensorWidth, sensorHeight, mode->lineIncrement);
    // A non-negative result is the size of one statistics buffer in bytes; each pass copies that
    // many bytes.
    const int size = board::CameraIoctl(st->fd, AEW_S_PARAM, &cfg);
    if (size < 0) {
        ERR("Failed to set aewb param (%s)\n", why());
        return setUpFailed();
    }
    DBG(" AEWB buf size : 0x%x\n", unsigned(size));
    if (size < kMinStatsBytes || size > kMaxStatsBytes) {
        ERR("AEWB buf size 0x%x outside 0x%x..0x%x\n", unsigned(size), unsigned(kMinStatsBytes),
            unsigned(kMaxStatsBytes));
        return setUpFailed();
    }
    st->copy = new (std::nothrow) uint16_t[size_t(size) / 2];
    if (!st->copy) {
        ERR("Failed to allocate the aewb copy buffer (%d bytes)\n", size);
        return setUpFailed();
    }
    st->bufSize = size;
    if (br2A_initAlg(AEWB_MAX_WIN_V, AEWB_MAX_WIN_H, mode->pixelsPerWindow, mode->mode, 0) < 0) {
        ERR("br2A init error.\r\n");
        return setUpFailed();
    }
    return 0;
}

// The buffer of a physical address the engine reported, or -1.
int bufferOf(const AEWB_STATE& st, uint32_t phys) {
    for (int i = 0; i < 3; ++i)
        if (st.phys[i] == phys) return i;
    return -1;
}

}  // namespace

int AewbStartUp(AEWB_STATE* st, AEWB_CTX* ctx) {
    *st = AEWB_STATE{};
    st->ctx = ctx;
    DBG("%s()\n", "aewbThread");
    if (configure(st) < 0) return -1;
    // The engine is enabled only after another thread sets bReady. If bRunning is cleared during
    // the wait, start-up ends with -1 and no error code is set.
    while (!ctx->bReady.load(std::memory_order_acquire)) {
        if (!ctx->bRunning.load(std::memory_order_relaxed)) return -1;
        ws_msleep(1);
    }
    DBG("Entering AEWB main loop.\n");
    if (board::CameraIoctl(st->fd, AEW_ENABLE, nullptr) < 0) {
        ERR("Failed to set aewb enable (%s)\n", why());
        return setUpFailed();
    }
    return 0;
}

void AewbPass(AEWB_STATE* st) {
    LivenessTick(g_cnt_aewb);
    // The tick comes first, so g_cnt_aewb moves even in passes that only wait. Once 51 reads have
    // failed in a row, no more reads are tried for the rest of the run, because only a successful
    // read resets failedReads.
    if (!st->ctx->bReady.load(std::memory_order_acquire) || st->failedReads >= kMaxFailedReads) {
        ws_msleep(1);
        return;
    }
    uint32_t phys = 0;
    if (board::CameraRead(st->fd, &phys, sizeof phys) != ssize_t(sizeof phys)) {
        ERR("Aewb file read error (%s)\n", why());
        ws_msleep(kFailedReadMs);
        // A short read counts as a failure just like an error; the system error is set exactly
        // when the count reaches 51.
        if (++st->failedReads == kMaxFailedReads) SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        return;
    }
    st->failedReads = 0;
    const int i = bufferOf(*st, phys);
    // An unknown address is skipped without counting as a failure and without a pause.
    if (i < 0) return;  // not one of ours
    // The 2A runs on the copy of bufSize bytes, not on the buffer the engine writes.
    std::memcpy(st->copy, st->virt[i], size_t(st->bufSize));
    AEWB_AewbStatus status{};
    br2A_runAlg(st->copy, &status, AEWB_MODE_AE | AEWB_MODE_AWB);
    gAeWbStatus = status;
    // The apply result is not checked; the next pass runs either way.
    aewbApplyPrm(&status);
}

void AewbEnd(AEWB_STATE* st) {
    if (st->fd >= 0) {
        // A failed disable is only traced. The descriptor is closed regardless and set to -1, so a
        // second call leaves it alone.
        if (board::CameraIoctl(st->fd, AEW_DISABLE, nullptr) < 0)
            ERR("Failed to set aewb disable (%s)\n", why());
        board::CameraClose(st->fd);
        st->fd = -1;
    }
    delete[] st->copy;
    st->copy = nullptr;
    DBG("%s() Thread Clean up Start...\n", "aewbThread");
    DBG("%s() Thread Terminated\n", "aewbThread");
}

void* aewbThread(void* arg) {
    auto* ctx = static_cast<AEWB_CTX*>(arg);
    AEWB_STATE st;
    // bRunning is checked before every pass, and AewbEnd runs whether or not start-up succeeded.
    if (AewbStartUp(&st, ctx) == 0)
        while (ctx->bRunning.load(std::memory_order_relaxed)) AewbPass(&st);
    AewbEnd(&st);
    return nullptr;
}
