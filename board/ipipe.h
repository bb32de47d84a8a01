// The image pipe's two drivers, opened through board/camera.h: the previewer
// "/dev/davinci_previewer" (raw Bayer to YUV with its processing modules) and
// the resizer "/dev/davinci_resizer" (output 1: the capture frame; output 2:
// a small NV12 preview placed into a larger frame). Both run in continuous
// mode, fed by the capture driver. Their records and request codes, as the
// recorder uses them; fields it never touches are kept as opaque bytes that
// go back to the driver unchanged. Sizes asserted are the board's.
#pragma once

#include <cstdint>

// Operation modes.
inline constexpr uint32_t IMP_MODE_CONTINUOUS = 0;
inline constexpr uint32_t IMP_MODE_SINGLE_SHOT = 1;

// Pixel format of a resizer output: NV12.
inline constexpr uint32_t IPIPE_YUV420SP = 9;

// Bayer colours of the previewer's input colour pattern.
enum ipipe_color { IPIPE_RED = 0, IPIPE_GREEN_RED = 1, IPIPE_GREEN_BLUE = 2, IPIPE_BLUE = 3 };

// ---- resizer ---------------------------------------------------------------

struct rsz_output_spec {
    uint8_t enable;
    uint8_t flags[3];  // driver settings, unchanged
    uint32_t width, height;
    uint32_t pix_fmt;
    // Placement in the output frame: the luma picture starts user_y_ofst
    // bytes into it, the chroma picture user_c_ofst bytes after the luma
    // start plus width x height.
    uint32_t user_y_ofst;
    uint32_t user_c_ofst;
    uint8_t settings[24];  // driver settings, unchanged
};

struct rsz_continuous_config {
    uint8_t input_settings[28];  // driver settings, unchanged
    rsz_output_spec output1;     // the capture frame
    rsz_output_spec output2;     // the preview frame
};
static_assert(sizeof(rsz_continuous_config) == 124);

struct rsz_channel_config {
    uint32_t oper_mode;
    uint8_t chain;
    uint16_t len;  // bytes at config; 0 with no config loads the defaults
    void* config;  // rsz_continuous_config
};

inline constexpr unsigned long RSZ_S_OPER_MODE = 0x40045206;  // u32
inline constexpr unsigned long RSZ_G_OPER_MODE = 0x80045207;  // u32
inline constexpr unsigned long RSZ_S_CONFIG = 0xC00C5204;     // rsz_channel_config
inline constexpr unsigned long RSZ_G_CONFIG = 0xC00C5205;     // rsz_channel_config

// ---- previewer -------------------------------------------------------------

struct ipipe_colpat {
    uint32_t olop, olep, elop, elep;  // odd/even line, odd/even pixel
};

struct prev_continuous_config {
    uint8_t input_settings[24];  // driver settings, unchanged
    ipipe_colpat col_pat;
    uint8_t output_settings[12];  // driver settings, unchanged
};
static_assert(sizeof(prev_continuous_config) == 52);

struct prev_channel_config {
    uint32_t oper_mode;
    uint32_t len;  // bytes at config; 0 with no config loads the defaults
    void* config;  // prev_continuous_config
};

// The previewer's processing modules used by the recorder.
enum {
    PREV_NF1 = 3,
    PREV_NF2 = 4,
    PREV_WB = 5,
    PREV_RGB2RGB_1 = 6,
    PREV_RGB2RGB_2 = 7,
    PREV_GAMMA = 8,
    PREV_LUM_ADJ = 12,
    PREV_YEE = 13,
};

// One module, as the previewer enumerates it.
struct prev_cap {
    uint32_t index;
    char version[32];
    uint32_t module_id;
    uint8_t control;
    uint8_t path;
    char module_name[50];
};
static_assert(sizeof(prev_cap) == 92);

// Parameters of one module: set at set-up, and set or read later by the
// AE/AWB loop. No param (len 0) means the driver's defaults.
struct prev_module_param {
    char version[32];  // the module's version, "5.1"
    uint32_t len;
    uint32_t module_id;
    void* param;
    uint32_t reserved;
};
using prev_control = prev_module_param;

inline constexpr char PREV_MODULE_VERSION[] = "5.1";

inline constexpr unsigned long PREV_S_OPER_MODE = 0x40045009;  // u32
inline constexpr unsigned long PREV_G_OPER_MODE = 0x8004500A;  // u32
inline constexpr unsigned long PREV_S_CONFIG = 0xC00C5007;     // prev_channel_config
inline constexpr unsigned long PREV_G_CONFIG = 0xC00C5008;     // prev_channel_config
inline constexpr unsigned long PREV_ENUM_CAP = 0xC05C5006;     // prev_cap
inline constexpr unsigned long PREV_S_PARAM = 0xC0305003;      // prev_module_param
inline constexpr unsigned long PREV_S_CONTROL = 0xC030500B;    // prev_control
inline constexpr unsigned long PREV_G_CONTROL = 0xC030500C;    // prev_control

// Noise filter (modules 3 and 4).
enum ipipe_nf_sampl_meth : uint32_t { IPIPE_NF_BOX = 0, IPIPE_NF_DIAMOND = 1 };
struct prev_nf {
    uint8_t en;
    ipipe_nf_sampl_meth gr_sample_meth;
    uint8_t shft_val;
    uint8_t spread_val;
    uint8_t apply_lsc_gain;
    uint16_t thr[8];
    uint8_t str[8];
    uint16_t edge_det_min_thr;
    uint16_t edge_det_max_thr;
};
static_assert(sizeof(prev_nf) == 40);

// Gamma (module 8): three tables of `ipipe_gamma_entry` owned by the caller.
struct ipipe_gamma_entry {
    int16_t slope;
    uint16_t offset;
};
enum ipipe_gamma_tbl_sel : uint32_t { IPIPE_GAMMA_TBL_RAM = 0, IPIPE_GAMMA_TBL_ROM = 1 };
enum ipipe_gamma_tbl_size : uint32_t {
    IPIPE_GAMMA_TBL_SZ_64 = 0,
    IPIPE_GAMMA_TBL_SZ_128 = 1,
    IPIPE_GAMMA_TBL_SZ_256 = 2,
    IPIPE_GAMMA_TBL_SZ_512 = 3,
};
inline constexpr int MAX_SIZE_GAMMA = 512;
struct prev_gamma {
    uint8_t bypass_r;
    uint8_t bypass_b;
    uint8_t bypass_g;
    ipipe_gamma_tbl_sel tbl_sel;
    ipipe_gamma_tbl_size tbl_size;
    ipipe_gamma_entry* table_r;
    ipipe_gamma_entry* table_b;
    ipipe_gamma_entry* table_g;
};

// Fixed-point values of the previewer: an unsigned 4.9 and a signed 4.8.
struct ipipe_float_u16 {
    uint8_t integer;
    uint16_t decimal;
};
struct ipipe_float_s16 {
    int8_t integer;
    uint16_t decimal;
};

// White balance (module 5).
struct prev_wb {
    int16_t ofst_r, ofst_gr, ofst_gb, ofst_b;
    ipipe_float_u16 gain_r, gain_gr, gain_gb, gain_b;
};
static_assert(sizeof(prev_wb) == 24);

// Colour matrix (modules 6 and 7).
struct prev_rgb2rgb {
    ipipe_float_s16 coef_rr, coef_gr, coef_br;
    ipipe_float_s16 coef_rg, coef_gg, coef_bg;
    ipipe_float_s16 coef_rb, coef_gb, coef_bb;
    int32_t out_ofst_r, out_ofst_g, out_ofst_b;
};
static_assert(sizeof(prev_rgb2rgb) == 48);

// Brightness and contrast (module 12).
struct prev_lum_adj {
    uint8_t brightness;
    uint8_t contrast;
};
static_assert(sizeof(prev_lum_adj) == 2);

// Edge enhancer (module 13), with its 1024-entry look-up table.
struct prev_yee {
    uint8_t en;
    uint8_t en_halo_red;
    uint32_t merge_meth;
    uint8_t hpf_shft;
    int16_t hpf_coef_00, hpf_coef_01, hpf_coef_02;
    int16_t hpf_coef_10, hpf_coef_11, hpf_coef_12;
    int16_t hpf_coef_20, hpf_coef_21, hpf_coef_22;
    uint8_t yee_thr;
    uint16_t es_gain;
    uint16_t es_thr1;
    uint16_t es_thr2;
    uint16_t es_gain_grad;
    uint16_t es_ofst_grad;
    int16_t* table;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(rsz_channel_config) == 12);
static_assert(sizeof(prev_channel_config) == 12);
static_assert(sizeof(prev_module_param) == 48);
static_assert(sizeof(prev_gamma) == 24);
static_assert(sizeof(prev_yee) == 44);
#endif
