// The camera's 2A algorithm (module brel_2a): from one statistics buffer of
// the H3A engine per frame it computes the sensor shutter and gain
// (auto-exposure), the white-balance gains and colour-correction matrices
// (auto-white-balance), and a few image-pipe decisions (brightness lift,
// noise filters, edge-enhancer refresh), packed into an AEWB_AewbStatus for
// the AE/AWB thread to apply.
//
// All state is module state (g_brel2a), used by the AE/AWB thread only; the
// anti-flicker mode is set once at start-up before that thread exists. All
// statistics work is integer; only the exposure position is a float.
#pragma once

#include <cstdint>

#include "board/h3a.h"

// ---- The statistics engine's buffer --------------------------------------
// Its layout (AEWB_GROUP_*) is the engine's, in board/h3a.h.
constexpr int AEWB_MAX_WINDOWS = 512;  // the grid of this system: 16 x 32
constexpr int AEWB_MAX_WIN_H = 16;
constexpr int AEWB_MAX_WIN_V = 32;
// Bytes the 2A reads from a buffer of the full grid (64 groups).
constexpr int AEWB_STATS_BYTES = AEWB_MAX_WINDOWS / AEWB_GROUP_WINDOWS * AEWB_GROUP_WORDS * 2;  // 6144

// Bits of aewbMode.
constexpr uint16_t AEWB_MODE_AE = 0x1;
constexpr uint16_t AEWB_MODE_AWB = 0x2;

// Update bits: what changed in this step (what the AE/AWB thread applies).
enum : int {
    AEWB_UPD_GAIN_SHUTTER = 0x1,
    AEWB_UPD_WB_GAIN = 0x2,
    AEWB_UPD_RGB2RGB = 0x8,
    AEWB_UPD_SHARPNESS = 0x10,
    AEWB_UPD_DC_CLAMP = 0x20,
    AEWB_UPD_WB_OFFSET = 0x40,
    AEWB_UPD_CONTRAST = 0x80,
    AEWB_UPD_BRIGHTNESS = 0x100,
    AEWB_UPD_OTF_DPC = 0x200,
    AEWB_UPD_PIXEL_COUNT = 0x400,  // an unsaturated count above the window's pixels
    AEWB_UPD_NF1 = 0x800,
    AEWB_UPD_NF2 = 0x1000,
};

// The result of one 2A step.
struct AEWB_AewbStatus {
    int32_t exposureTimeInUsec;  // low 16 bits: shutter lines; high 16: AWB lower limit (per mille)
    int32_t apertureLevel;       // not set
    int32_t sensorGain;          // analogue gain code << 16 | AGC word
    int32_t ipipeGain;           // digital gain x 2
    int32_t gainR, gainGr, gainGb, gainB;  // white-balance gains x 4
    int32_t colorTemp;                     // not set
    int32_t contrast, brightness;
    int32_t wbOffsetR, wbOffsetB, dcSub, otf_dpc_level;
    int32_t nf1_enable, nf2_enable;
    int32_t update;  // low 16 bits: AEWB_UPD_*; high 16 bits: AWB windows used
};

// ---- Module records --------------------------------------------------------
struct AEWB_Rgb {
    uint16_t r, g, b;
};

// The exposure accumulators of one step. Colour sums in the order r, g, b.
struct AEWB_aeData {
    uint16_t aeArea;
    uint16_t clipCount;
    uint32_t maxGSum, zeroCount, minGSum;
    uint32_t sumTotal[3], sumCenter[3], sumSkyLine[3], sumCenterLine[3];
    uint32_t sumWinSub[64][3];
    uint16_t saturatedCnt[AEWB_MAX_WINDOWS];
    uint32_t saturatedCntPerSubWin[64];
    uint32_t totalUnsatCnt;
};

// The working parameter set.
struct EXE_PARM {
    int gain;     // analogue gain code << 16 | AGC word
    int shutter;  // sensor lines
    uint32_t rGain, grGain, gbGain, bGain, dGain;
    int dcSub;
    uint32_t wbOffsetR, wbOffsetB, contrast, brightness, otf_dpc_level;
    int update;
    int block_flag;
    int nf1_enable, nf2_enable;
};

// White-balance state; gains in 1/128 (128 = 1.0), green fixed at 128.
struct AEWB_awbData {
    uint16_t awbValidCnt;
    uint16_t rgbGain[10][5];  // history of accepted gains {r, 0, 0, b, 256}
    uint16_t rgbGainSave[5];  // their average {r, g, g, b, 256}
    uint32_t awbFrameCnt;
    uint16_t rGainStep, bGainStep, rGainRemain, bGainRemain, rDirection, bDirection, rGainUpdate,
        bGainUpdate;
};

// Colour-correction matrix: coefficients in 1/256, then three offsets.
struct RGB2RGB_MATRIX {
    int16_t rgb_mul_rr, rgb_mul_gr, rgb_mul_br;
    int16_t rgb_mul_rg, rgb_mul_gg, rgb_mul_bg;
    int16_t rgb_mul_rb, rgb_mul_gb, rgb_mul_bb;
    int16_t rgb_oft_or, rgb_oft_og, rgb_oft_ob;
};

struct RGB2RGB_AWB {
    int color_temp;
    RGB2RGB_MATRIX rgb2rgbparam;
    RGB2RGB_MATRIX rgb2rgb2param;
};

extern const RGB2RGB_AWB rgb2rgb_tbl[5];
extern const uint16_t Tbl_Analog_Gain[29];
constexpr int AE_SHT_TBL_POINTS = 72;
extern const int gnAeShtTbl[AE_SHT_TBL_POINTS][2];  // {position, exposure in 1/128 line}

// The module state with its load-time values. The exposure position, the
// flicker mode, the indoor and low-light flags, the white-balance selection
// and the output gains survive restarts of the AE/AWB thread; br2A_initAlg
// resets only what it names.
struct Brel2aState {
    // Statistics grid and the unpacked windows.
    int aewb_win_cnt_h = AEWB_MAX_WIN_H;
    int aewb_win_cnt_v = AEWB_MAX_WIN_V;
    uint16_t pixel_cnt_win = 60;
    int sensorMode = 8;
    AEWB_Rgb rgbData[AEWB_MAX_WINDOWS] = {};
    AEWB_aeData aeData = {};
    // Exposure metering of the step: saturated pixels, luminance and pixel
    // count of the centre and the total area.
    uint32_t clipCntCenter = 0, clipCntTotal = 0;
    uint32_t lumCenter = 0, lumTotal = 0;
    uint32_t pixCntCenter = 1, pixCntTotal = 1;
    uint32_t aewb_frame = 0;
    int CameraRestart = 0;

    EXE_PARM brel_2a_param = {};
    EXE_PARM brel_2a_param_previous = {};

    // Auto-exposure.
    int giAePos = 438;
    float gfAePosflt = 483.0f;
    int giAeValBuf = 483;
    int gnAeState = 0;  // 0 shutter region, 2 gain region
    int giAePosLmtBuf = 0;
    int giCurOld = 0;
    int giErrOld = 0;
    int gbMnBrightnessOld = 0;
    uint16_t NowSht = 0;
    uint16_t NowAgc = 128;
    uint16_t NowAnalogGain = 0;
    uint16_t newagc = 128;
    int GainPosition = 0;  // share of the gain range in use, 0-100
    int BrightnessErr = 0;
    uint32_t BrightnessTar = 40;
    uint32_t gbMnBrightness = 40;
    uint32_t gbMnBrightnessUI = 0;
    int gbMnAgc = 50;  // per cent of the AGC range allowed
    int gnAeVtw = 1125;
    int Flicker60 = 0;  // 0 none, 1 50 Hz mains, 2 60 Hz mains
    int LowLight = 0;
    int InDoorCondition = 0;
    int StayCount = 0;
    int ReleaseStayCount = 0;

    // Auto-white-balance.
    AEWB_awbData awbData = {};
    uint16_t rGain_Out = 169, gGain_Out = 128, bGain_Out = 192;
    uint16_t PreRGainSave = 169, PreBGainSave = 192;
    uint16_t SelectRgain = 169, SelectBgain = 192;
    uint16_t SelectedRgain = 169, SelectedBgain = 192;
    uint16_t AppliedRgain = 169, AppliedBgain = 192;
    int SteadyCnt = 0, StayCnt = 0, StayCnt1 = 0;
    int OutDelay = 0;
    uint32_t awbMin = 300, awbMax = 900;  // per mille of the brightest window
    uint32_t ValidCntBackUp = 100;
    int ColorTemp = 0;
    int ColorTempNew = 4;
    int ColorTempApply = 0;  // 0: none applied yet
    uint32_t AWBL_CCR_SUM_LOCKr = 0, AWBL_CCG_SUM_LOCKr = 0, AWBL_CCB_SUM_LOCKr = 0;

    // Image-pipe decisions.
    int LastSharpness = 0;
    RGB2RGB_MATRIX brel_rgb_rgb1 = {};
    RGB2RGB_MATRIX brel_rgb_rgb2 = {};
};

extern Brel2aState g_brel2a;

// ---- Interface ---------------------------------------------------------------
// 0, or -1 with "2A initial param Error" when a window count is 3 or less
// (or larger than the grid) or pixCtWin is 9 or less. flickerMode is unused.
int br2A_initAlg(int winCtVert, int winCtHorz, uint16_t pixCtWin, int mode, int flickerMode);
// One step on a statistics buffer of AEWB_STATS_BYTES; always 0.
int br2A_runAlg(const uint16_t* pBuf, AEWB_AewbStatus* pParam, uint16_t aewbMode);
// FlickerMode 0, 50 or 60 (Hz); anything else keeps the mode. `mode` (the
// resolution code) has no effect.
void br2A_FlickerLess(int FlickerMode, int mode);
int br2A_getAgc();
void br2A_resetAewbCount();
int br2A_initAe(int value);
int br2A_setAgc(int value);
int br2A_setShutter(int value);
int br2A_CheckSensor();

// Tuning setters (no caller in this product).
int br2A_setContrast(int level);
int br2A_setColor(uint8_t rLevel, uint8_t bLevel);
int br2A_setDCClamp(int value);
int br2A_setOtfDpcLevel(int value);
int br2A_setMatrix(int colTemp);

// ---- The steps of br2A_runAlg, callable on their own by tests -----------------
void br2A_getStatistics(const uint16_t* pBuf, uint16_t shift);
void br2A_aeAlg();
uint16_t br2A_aeShutter(int position);
void br2A_aeAgc(int position);
void br2A_addWeightOnClippedPixel1(uint16_t shift);
void br2A_addWeightOnClippedPixel2(uint16_t shift);
int br2A_interp1D(int x, int x1, int x2, int y1, int y2);
void br2A_initAwb();
void br2A_awbAlg();
void br2A_setSharpness(int value);
void br2A_setBrightness(int level_brt, int level_contrast);
