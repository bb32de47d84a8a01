// The image pipe's previewer and resizer on the virtual board (see
// vboard/camera.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/clock.h"
#include "vboard/camera_pipe.h"
#include "vboard/faults.h"

namespace vboard {

namespace cam {

namespace {

using board::CameraDevice;

// One previewer module: its id, the name enumeration reports, and the exact byte size that
// setModule and getModule require of its parameter record.
struct ModuleInfo {
    int id;
    const char* name;
    size_t size;  // of its parameter record
};
// PREV_ENUM_CAP indexes this table directly, so its order is the order in which modules are
// reported.
constexpr ModuleInfo kModules[] = {
    {PREV_NF1, "Noise Filter 1", sizeof(prev_nf)},
    {PREV_NF2, "Noise Filter 2", sizeof(prev_nf)},
    {PREV_WB, "White Balance", sizeof(prev_wb)},
    {PREV_RGB2RGB_1, "RGB to RGB 1", sizeof(prev_rgb2rgb)},
    {PREV_RGB2RGB_2, "RGB to RGB 2", sizeof(prev_rgb2rgb)},
    {PREV_GAMMA, "Gamma Correction", sizeof(prev_gamma)},
    {PREV_LUM_ADJ, "Brightness and Contrast", sizeof(prev_lum_adj)},
    {PREV_YEE, "Edge Enhancer", sizeof(prev_yee)},
};

// Linear search by id; an unknown id gives null, which callers turn into EINVAL.
const ModuleInfo* moduleInfo(uint32_t id) {
    for (const ModuleInfo& m : kModules)
        if (uint32_t(m.id) == id) return &m;
    return nullptr;
}

// Sets errno and returns -1, the ioctl-style failure every request handler here returns.
int fail(int err) {
    errno = err;
    return -1;
}

// The unsigned 4.9 fixed-point gain as a factor.
double gainOf(const ipipe_float_u16& g) { return g.integer + g.decimal / 512.0; }

// The driver's default parameters of a module: white balance tuned to the
// sensor (neutral grey), the gamma table from ROM, everything else off.
std::vector<uint8_t> defaultParam(const ModuleInfo& m) {
    // Starts all-zero at the module's record size, so modules other than white balance and gamma
    // default to zero bytes.
    std::vector<uint8_t> bytes(m.size, 0);
    if (m.id == PREV_WB) {
        prev_wb wb{};
        wb.gain_r = {1, 164};  // 1.32
        wb.gain_gr = wb.gain_gb = {1, 0};
        wb.gain_b = {1, 256};  // 1.5
        std::memcpy(bytes.data(), &wb, sizeof wb);
    } else if (m.id == PREV_GAMMA) {
        prev_gamma g{};
        g.tbl_sel = IPIPE_GAMMA_TBL_ROM;
        std::memcpy(bytes.data(), &g, sizeof g);
    }
    return bytes;
}

// A module never set, or one whose stored entry is marked defaults, reads back its default bytes
// rather than stored ones.
std::vector<uint8_t> currentParam(const Pipe& p, const ModuleInfo& m) {
    const auto it = p.previewer.modules.find(m.id);
    if (it == p.previewer.modules.end() || it->second.defaults) return defaultParam(m);
    return it->second.param;
}

// The tint of the pictures follows the white-balance module.
void applyWhiteBalance(Pipe& p, const std::vector<uint8_t>& param) {
    prev_wb wb;
    std::memcpy(&wb, param.data(), sizeof wb);
    // Example: gains r {2,128}, gr {1,0}, gb {1,256}, b {1,0} give wb = {2.25, 1.25, 1.0}.
    p.sensor.wb[0] = gainOf(wb.gain_r);
    // Green is the mean of the two green gains.
    p.sensor.wb[1] = (gainOf(wb.gain_gr) + gainOf(wb.gain_gb)) / 2;
    p.sensor.wb[2] = gainOf(wb.gain_b);
}

std::vector<ipipe_gamma_entry> copyTable(const ipipe_gamma_entry* t, size_t n) {
    return t ? std::vector<ipipe_gamma_entry>(t, t + n) : std::vector<ipipe_gamma_entry>{};
}

int setModule(Pipe& p, const prev_module_param& m) {
    const ModuleInfo* info = moduleInfo(m.module_id);
    // strncmp is bounded by the field size, so the version field need not be null-terminated.
    if (!info || std::strncmp(m.version, PREV_MODULE_VERSION, sizeof m.version) != 0)
        return fail(EINVAL);
    if (Fails(CameraDevice::Previewer, "module" + std::to_string(info->id))) return -1;
    PreviewerModule mod;
    mod.set = true;
    if (m.param && m.len) {
        // A record must be exactly the module's size; a wrong length fails before anything is
        // stored.
        if (m.len != info->size) return fail(EINVAL);
        const auto* bytes = static_cast<const uint8_t*>(m.param);
        mod.defaults = false;
        mod.param.assign(bytes, bytes + m.len);
        if (info->id == PREV_GAMMA) {
            const auto& g = *static_cast<const prev_gamma*>(m.param);
            // Only a RAM-selected gamma table carries caller tables; the three channel tables are
            // copied into the module so it holds its own entries.
            if (g.tbl_sel == IPIPE_GAMMA_TBL_RAM) {
                if (g.tbl_size > IPIPE_GAMMA_TBL_SZ_512) return fail(EINVAL);
                // The size index doubles the entry count per step: 0 gives 64 entries, 2 gives
                // 256.
                const size_t n = size_t(64) << g.tbl_size;
                // A null table pointer yields an empty table rather than a failure.
                mod.table_r = copyTable(g.table_r, n);
                mod.table_b = copyTable(g.table_b, n);
                mod.table_g = copyTable(g.table_g, n);
            }
        }
    }
    // Only white balance changes the sensor tint; a module left at defaults applies the default
    // gains.
    if (info->id == PREV_WB) applyWhiteBalance(p, mod.defaults ? defaultParam(*info) : mod.param);
    // Assigned after every check, so any failure above leaves the earlier module state untouched.
    p.previewer.modules[info->id] = std::move(mod);
    return 0;
}

int getModule(const Pipe& p, prev_module_param& m) {
    const ModuleInfo* info = moduleInfo(m.module_id);
    // The caller's buffer must be exactly the module's record size, because that many bytes are
    // copied into it.
    if (!info || !m.param || m.len != info->size) return fail(EINVAL);
    const std::vector<uint8_t> bytes = currentParam(p, *info);
    std::memcpy(m.param, bytes.data(), bytes.size());
    return 0;
}

}  // namespace

// The resizer set-up that S_CONFIG loads when no record is passed: a 1920x1088 YUV420 semi-planar
// first output, only the pixel format set on the second, and each input_settings byte set to its
// index plus one.
rsz_continuous_config DefaultResizerConfig() {
    rsz_continuous_config c{};
    for (size_t i = 0; i < sizeof c.input_settings; ++i) c.input_settings[i] = uint8_t(i + 1);
    c.output1.width = 1920;
    c.output1.height = 1088;
    c.output1.pix_fmt = IPIPE_YUV420SP;
    c.output2.pix_fmt = IPIPE_YUV420SP;
    return c;
}

prev_continuous_config DefaultPreviewerConfig() {
    prev_continuous_config c{};
    // The previewer set-up that S_CONFIG loads when no record is passed, with each input_settings
    // byte set to 0x40 plus its index.
    for (size_t i = 0; i < sizeof c.input_settings; ++i) c.input_settings[i] = uint8_t(0x40 + i);
    c.col_pat = {IPIPE_GREEN_RED, IPIPE_RED, IPIPE_BLUE, IPIPE_GREEN_BLUE};
    return c;
}

namespace {

// The operation-mode and configuration requests, alike on both devices: a
// configuration with `len` 0 and no record loads the defaults.
struct ChannelRequests {
    unsigned long setMode, getMode, setConfig, getConfig;
};
constexpr ChannelRequests kPreviewerChannel{PREV_S_OPER_MODE, PREV_G_OPER_MODE, PREV_S_CONFIG,
                                            PREV_G_CONFIG};
constexpr ChannelRequests kResizerChannel{RSZ_S_OPER_MODE, RSZ_G_OPER_MODE, RSZ_S_CONFIG,
                                          RSZ_G_CONFIG};

// Handles the mode and configuration requests shared by both devices: Channel is the ioctl
// argument type and Config the stored record, while mode and stored are the device's state,
// changed only by a successful set.
template <typename Channel, typename Config>
int channelRequest(Pipe& p, CameraDevice dev, const ChannelRequests& r, uint32_t& mode,
                   Config& stored, const Config& defaults, unsigned long request, void* arg) {
    if (request == r.setMode || request == r.getMode) {
        const bool set = request == r.setMode;
        if (Fails(dev, set ? "s_oper_mode" : "g_oper_mode")) return -1;
        auto& value = *static_cast<uint32_t*>(arg);
        if (!set) {
            value = mode;
            // An injected "mode" fault makes a get misreport by flipping the low bit of the
            // returned value; the stored mode is unchanged.
            if (TakeFault(FaultName(dev), "mode")) value = mode ^ 1;
            return 0;
        }
        // Only continuous and single-shot are accepted; anything else fails and leaves mode
        // unchanged.
        if (value != IMP_MODE_CONTINUOUS && value != IMP_MODE_SINGLE_SHOT) return fail(EINVAL);
        mode = value;
        return 0;
    }
    const bool set = request == r.setConfig;
    if (Fails(dev, set ? "s_config" : "g_config")) return -1;
    auto& c = *static_cast<Channel*>(arg);
    // A configuration request must name the device's current operating mode, so callers set the
    // mode before configuring.
    if (c.oper_mode != mode) return fail(EINVAL);
    CatchUp(p, ws_mono_us());  // frames already taken keep the set-up they had
    // Only a set may use the no-record form; a get without a record fails with EINVAL below.
    if (set && !c.config && c.len == 0) {
        stored = defaults;
        return 0;
    }
    // The record must be exactly the stored type's size; set or get then decides which way the
    // copy goes.
    if (!c.config || c.len != sizeof(Config)) return fail(EINVAL);
    if (set)
        std::memcpy(&stored, c.config, sizeof stored);
    else
        std::memcpy(c.config, &stored, sizeof stored);
    return 0;
}

}  // namespace

int PreviewerRequest(Pipe& p, unsigned long request, void* arg) {
    // A null argument fails with EFAULT before any fault injection or state change.
    if (!arg) return fail(EFAULT);
    const CameraDevice dev = CameraDevice::Previewer;
    switch (request) {
    case PREV_S_OPER_MODE:
    case PREV_G_OPER_MODE:
    case PREV_S_CONFIG:
    case PREV_G_CONFIG:
        // The default configuration is built on every such request, gets included, but is used
        // only when a set carries no record.
        return channelRequest<prev_channel_config>(p, dev, kPreviewerChannel, p.previewer.mode,
                                                   p.previewer.config, DefaultPreviewerConfig(),
                                                   request, arg);
    case PREV_ENUM_CAP: {
        if (Fails(dev, "enum")) return -1;
        auto& cap = *static_cast<prev_cap*>(arg);
        // An index past the end of kModules fails with EINVAL.
        if (cap.index >= std::size(kModules)) return fail(EINVAL);
        const ModuleInfo& m = kModules[cap.index];
        // The index is saved, the record zeroed and the index restored, so every other field the
        // caller passed comes back cleared.
        const uint32_t index = cap.index;
        cap = prev_cap{};
        cap.index = index;
        std::snprintf(cap.version, sizeof cap.version, "%s", PREV_MODULE_VERSION);
        cap.module_id = uint32_t(m.id);
        cap.control = 1;
        std::snprintf(cap.module_name, sizeof cap.module_name, "%s", m.name);
        return 0;
    }
    // S_PARAM and S_CONTROL are handled alike.
    case PREV_S_PARAM:
    case PREV_S_CONTROL:
        if (Fails(dev, "s_param")) return -1;
        CatchUp(p, ws_mono_us());  // frames already taken keep their colour
        return setModule(p, *static_cast<prev_module_param*>(arg));
    case PREV_G_CONTROL:
        if (Fails(dev, "g_control")) return -1;
        return getModule(p, *static_cast<prev_module_param*>(arg));
    }
    // Unknown requests fail with ENOTTY.
    return fail(ENOTTY);
}

int ResizerRequest(Pipe& p, unsigned long request, void* arg) {
    if (!arg) return fail(EFAULT);
    switch (request) {
    case RSZ_S_OPER_MODE:
    case RSZ_G_OPER_MODE:
    case RSZ_S_CONFIG:
    case RSZ_G_CONFIG:
        return channelRequest<rsz_channel_config>(p, CameraDevice::Resizer, kResizerChannel,
                                                  p.resizer.mode, p.resizer.config,
                                                  DefaultResizerConfig(), request, arg);
    }
    return fail(ENOTTY);
}

// Settles the frames taken so far, then drops only that device back to single-shot mode; its
// configuration and modules stay as they were.
void ImagePipeClosed(Pipe& p, CameraDevice device) {
    CatchUp(p, ws_mono_us());
    (device == CameraDevice::Resizer ? p.resizer.mode : p.previewer.mode) = IMP_MODE_SINGLE_SHOT;
}

}  // namespace cam

namespace {

// Runs a read-only lambda on the shared pipe while holding its mutex and returns the result by
// value, so callers get a copy that is not tied to the lock.
template <typename Read>
auto underLock(Read read) {
    const cam::Pipe& p = cam::pipe();
    std::lock_guard<std::mutex> lk(cam::pipe().mu);
    return read(p);
}

}  // namespace

PreviewerModule PreviewerModuleState(int moduleId) {
    return underLock([&](const cam::Pipe& p) {
        const auto it = p.previewer.modules.find(moduleId);
        // A module id never set yields a value-initialised PreviewerModule.
        return it == p.previewer.modules.end() ? PreviewerModule{} : it->second;
    });
}

uint32_t PreviewerMode() {
    return underLock([](const cam::Pipe& p) { return p.previewer.mode; });
}

prev_continuous_config PreviewerConfig() {
    return underLock([](const cam::Pipe& p) { return p.previewer.config; });
}

uint32_t ResizerMode() {
    return underLock([](const cam::Pipe& p) { return p.resizer.mode; });
}

rsz_continuous_config ResizerConfig() {
    return underLock([](const cam::Pipe& p) { return p.resizer.config; });
}

}  // namespace vboard
