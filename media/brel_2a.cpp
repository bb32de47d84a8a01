// The 2A algorithm (see brel_2a.h): statistics, auto-exposure, white balance,
// colour matrices and the packed result of one step.
#include "media/brel_2a.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

Brel2aState g_brel2a;

// Exposure in 1/128 line by AE position (14 positions a point, about x1.163
// a point). The points at 0-126, 224, 336, 448, 560, 672, 700, 784, 980 and
// 994 are the sensor's tuning; the ones between are filled by geometric
// interpolation between their tuned neighbours, rounded.
const int gnAeShtTbl[AE_SHT_TBL_POINTS][2] = {
    {0, 0}, {14, 12}, {28, 27}, {42, 44}, {56, 63}, {70, 86}, {84, 112}, {98, 143}, {112, 179},
    {126, 220}, {140, 263}, {154, 315}, {168, 378}, {182, 452}, {196, 542}, {210, 649},
    {224, 777}, {238, 911}, {252, 1069}, {266, 1253}, {280, 1470}, {294, 1724}, {308, 2021},
    {322, 2371}, {336, 2780}, {350, 3241}, {364, 3779}, {378, 4406}, {392, 5137}, {406, 5989},
    {420, 6983}, {434, 8141}, {448, 9492}, {462, 11048}, {476, 12859}, {490, 14967},
    {504, 17421}, {518, 20277}, {532, 23601}, {546, 27470}, {560, 31973}, {574, 37196},
    {588, 43273}, {602, 50342}, {616, 58566}, {630, 68133}, {644, 79264}, {658, 92213},
    {672, 107277}, {686, 124787}, {700, 145156}, {714, 168843}, {728, 196395}, {742, 228443},
    {756, 265721}, {770, 309082}, {784, 359519}, {798, 418170}, {812, 486389}, {826, 565736},
    {840, 658029}, {854, 765377}, {868, 890239}, {882, 1035469}, {896, 1204392}, {910, 1400873},
    {924, 1629407}, {938, 1895223}, {952, 2204403}, {966, 2564022}, {980, 2982308},
    {994, 3468799},
};

// Analogue gain codes: the gain byte repeated in both bytes.
const uint16_t Tbl_Analog_Gain[29] = {
    0x0000, 0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606, 0x0707, 0x0808, 0x0909,
    0x0A0A, 0x0B0B, 0x0C0C, 0x0D0D, 0x0E0E, 0x0F0F, 0x1010, 0x1212, 0x1414, 0x1616,
    0x1818, 0x1A1A, 0x1C1C, 0x1E1E, 0x2020, 0x2424, 0x2828, 0x2C2C, 0x3030,
};

const RGB2RGB_AWB rgb2rgb_tbl[5] = {
    {2830,
     {434, -191, 13, -112, 358, 10, -138, -451, 845, 0, 0, 0},
     {257, -8, 7, -3, 262, -4, -1, -13, 270, 0, 0, 0}},
    {4077,
     {507, -286, 35, -131, 401, -14, -68, -321, 644, 0, 0, 0},
     {258, -10, 8, 4, 247, 5, -3, 7, 253, 0, 0, 0}},
    {5237,
     {389, -262, 119, -89, 302, 43, 14, -239, 482, 0, 0, 0},
     {259, -1, -2, 3, 259, -6, -4, -3, 263, 0, 0, 0}},
    {5237,
     {389, -262, 119, -89, 302, 43, 14, -239, 482, 0, 0, 0},
     {284, 22, -50, -12, 284, -16, -29, -3, 288, 0, 0, 0}},
    {5237,
     {256, 0, 0, 0, 256, 0, 0, 0, 256, 0, 0, 0},
     {256, 0, 0, 0, 256, 0, 0, 0, 256, 0, 0, 0}},
};

namespace {

Brel2aState& s = g_brel2a;

// Shutter positions of the 60 Hz steps; entry 2 is the shutter part of the
// position range.
constexpr uint16_t gwAeLssLog60Tbl[11] = {0, 698, 762, 799, 826, 847, 864, 878, 890, 901, 911};

constexpr uint32_t Contrast_Table[11] = {11, 12, 13, 14, 15, 16, 18, 20, 22, 22, 22};
constexpr uint32_t wbOffsetTable[11] = {2, 8, 14, 20, 26, 32, 38, 44, 50, 56, 62};

constexpr int kHssLmt = gwAeLssLog60Tbl[2];  // 762
constexpr int kAgcFullLmt = 541;
constexpr int kShtTblLastX = 993;
constexpr int kMinShutterLines = 10;
constexpr uint16_t kGainUnity = 128;
constexpr uint16_t kAwbStartR = 169, kAwbStartB = 192;
constexpr int kAwbHistory = 10;

int FrameLines(int sensorMode, int current) {
    switch (sensorMode) {
        case 8: return 1125;
        case 11: return 1370;
        case 12: return 721;
        default: return current;
    }
}

uint32_t Luminance(const uint32_t sum[3]) {
    return (77u * sum[0] + 150u * sum[1] + 29u * sum[2] + 128u) >> 8;
}

// ---- Exposure metering ---------------------------------------------------------

// Sub-windows [first, last] whose column (index % 8) lies in [colFirst,
// colLast]: adds their colour sums into sum; returns their saturated pixels.
uint32_t AddSubWindows(int first, int last, int colFirst, int colLast, uint32_t sum[3]) {
    uint32_t clipped = 0;
    for (int sub = first; sub <= last; ++sub) {
        const int col = sub % 8;
        if (col < colFirst || col > colLast) continue;
        for (int c = 0; c < 3; ++c) sum[c] += s.aeData.sumWinSub[sub][c];
        clipped += s.aeData.saturatedCntPerSubWin[sub];
    }
    return clipped;
}

// Counts each saturated pixel of an area at 390 in place of the saturation
// level 600 it was summed at (levels scaled down by `shift` like the sums).
// A colour that is dark where the pixels clip (sodium light: red and green
// clip while blue stays low) would go below zero: it stops at 0.
void WeightClipped(uint32_t sum[3], uint32_t clipped, uint16_t shift) {
    if (clipped == 0) return;
    const int64_t removed = int64_t(clipped) * (600 >> shift);
    const int64_t added = int64_t(clipped) * (390 >> shift);
    for (int c = 0; c < 3; ++c) sum[c] = uint32_t(std::max<int64_t>(int64_t(sum[c]) - removed + added, 0));
}

// Steps 1-7 of the exposure half: the grid folded into 64 sub-windows (8 x 8
// blocks of 2 columns x 4 rows from grid row 1), the indoor test, and the
// luminance of the centre and the total area.
void MeterExposure() {
    AEWB_aeData& ae = s.aeData;
    ae.clipCount = 0;
    ae.maxGSum = 0;
    ae.zeroCount = 0;
    ae.minGSum = 0xFFFFFFFF;
    for (int c = 0; c < 3; ++c)
        ae.sumTotal[c] = ae.sumCenter[c] = ae.sumSkyLine[c] = ae.sumCenterLine[c] = 0;
    std::fill(&ae.sumWinSub[0][0], &ae.sumWinSub[0][0] + 64 * 3, 0u);
    std::fill(std::begin(ae.saturatedCntPerSubWin), std::end(ae.saturatedCntPerSubWin), 0u);

    const uint16_t clipLevel = uint16_t(s.pixel_cnt_win * 300 - 1000);
    const int h = s.aewb_win_cnt_h, windows = h * s.aewb_win_cnt_v;
    for (int w = h; w < windows; ++w) {
        const AEWB_Rgb& px = s.rgbData[w];
        if (w > 255) {
            ae.maxGSum = std::max<uint32_t>(ae.maxGSum, px.g);
            ae.minGSum = std::min<uint32_t>(ae.minGSum, px.g);
            if (px.g == 0) ++ae.zeroCount;
            if (px.g > clipLevel) ++ae.clipCount;
        }
        const int sub = (w % h) / 2 + (w / h - 1) / 4 * 8;
        ae.sumWinSub[sub][0] += px.r;
        ae.sumWinSub[sub][1] += px.g;
        ae.sumWinSub[sub][2] += px.b;
        ae.saturatedCntPerSubWin[sub] += ae.saturatedCnt[w];
    }

    // Indoors when the centre line is bright against the sky line for more
    // than 30 frames in a row (x 2.3 in integers).
    AddSubWindows(0, 15, 0, 7, ae.sumSkyLine);
    AddSubWindows(40, 55, 0, 7, ae.sumCenterLine);
    if (uint64_t(Luminance(ae.sumCenterLine)) * 23 > uint64_t(Luminance(ae.sumSkyLine)) * 10) {
        s.ReleaseStayCount = 0;
        if (s.StayCount <= 30) ++s.StayCount;
        if (s.StayCount > 30) s.InDoorCondition = 1;
    } else {
        s.StayCount = 0;
        if (s.ReleaseStayCount <= 30) ++s.ReleaseStayCount;
        if (s.ReleaseStayCount > 30) s.InDoorCondition = 0;
    }

    // The centre: sub-window rows 3-6, all columns in low light, else the
    // middle four. Its pixel count stays that of 3/4 of the rows' width
    // outside low light (a tuning weight, not the count summed).
    const uint32_t rows = s.aewb_win_cnt_v, cols = h, pcw = s.pixel_cnt_win;
    s.clipCntCenter = s.LowLight ? AddSubWindows(24, 55, 0, 7, ae.sumCenter)
                                 : AddSubWindows(24, 55, 2, 5, ae.sumCenter);
    s.pixCntCenter = s.LowLight ? rows / 2 * cols * pcw : (rows / 2 * cols * 6 / 8) * pcw;
    br2A_addWeightOnClippedPixel2(0);
    s.lumCenter = Luminance(ae.sumCenter);

    // The total area: sub-window rows 4-6, middle four columns.
    s.clipCntTotal = AddSubWindows(32, 55, 2, 5, ae.sumTotal);
    s.pixCntTotal = ((rows * 3) >> 3) * (cols * 4) / 8 * pcw;
    br2A_addWeightOnClippedPixel1(0);
    s.lumTotal = Luminance(ae.sumTotal);
}

// ---- White balance ---------------------------------------------------------------

// Gain that makes a colour sum equal the green one: 0 (no estimate) for an
// empty sum, at most 65,535.
uint32_t GainRatio(uint32_t green, uint32_t colour) {
    if (colour == 0) return 0;
    return uint32_t(std::min<uint64_t>(uint64_t(s.gGain_Out) * green / colour, 0xFFFF));
}

// The grey zone of plausible light sources; bGain 192 and 244 lie in no band.
bool InGreyZone(uint32_t r, uint32_t b) {
    if (r < 111 || r > 252 || b < 142 || b > 323) return false;
    if (b <= 191) {
        const uint32_t v = r + 74 * b / 41;
        return v > 365 && v <= 594;
    }
    if (b >= 193 && b <= 243) {
        const uint32_t v = r + 31 * b / 52;
        return v > 133 && v <= 362;
    }
    if (b >= 245) {
        const uint32_t v = r + 18 * b / 70;
        return v > 50 && v <= 279;
    }
    return false;
}

void Adopt() {
    s.SelectedRgain = s.AppliedRgain = s.SelectRgain;
    s.SelectedBgain = s.AppliedBgain = s.SelectBgain;
}

// Steps 3-6 for an accepted estimate: history, average, steadiness and the
// adoption of the selection.
void AcceptEstimate(uint16_t rGain, uint16_t bGain) {
    AEWB_awbData& d = s.awbData;
    uint16_t* entry = d.rgbGain[d.awbFrameCnt % kAwbHistory];
    entry[0] = rGain;
    entry[1] = entry[2] = 0;
    entry[3] = bGain;
    entry[4] = 256;

    uint16_t sumR = 0, sumB = 0;
    for (const auto& e : d.rgbGain) {
        sumR = uint16_t(sumR + e[0]);
        sumB = uint16_t(sumB + e[3]);
    }
    uint16_t r = sumR / kAwbHistory, b = sumB / kAwbHistory;
    if (r > 242) {
        r = 243;
        b = 151;
    } else if (r <= 120) {
        r = 120;
        b = 314;
    }
    const uint16_t save[5] = {r, s.gGain_Out, s.gGain_Out, b, 256};
    std::copy(std::begin(save), std::end(save), d.rgbGainSave);

    if (std::abs(r - s.PreRGainSave) <= 2 && std::abs(b - s.PreBGainSave) <= 2) {
        s.SelectRgain = r;
        s.SelectBgain = b;
        if (s.SteadyCnt < 100) ++s.SteadyCnt;
    } else {
        s.SteadyCnt = 0;
    }
    s.PreRGainSave = r;
    s.PreBGainSave = b;

    // Both colours must be off by more than the threshold.
    const int dr = std::abs(s.AppliedRgain - s.SelectRgain);
    const int db = std::abs(s.AppliedBgain - s.SelectBgain);
    if (dr > 30 && db > 30) {
        Adopt();
    } else if (dr > 15 && db > 15) {
        if (++s.StayCnt1 >= 6) {
            Adopt();
            s.StayCnt1 = 0;
        }
    } else if (dr > 3 && db > 3) {
        if (++s.StayCnt >= 16) {
            Adopt();
            s.StayCnt = 0;
        }
    } else {
        s.StayCnt = 0;
        s.StayCnt1 = 0;
    }
}

// Plans a move of an output gain toward its applied value: a fifth of the
// distance, at least 1. The distance, 0 when there is nothing to do.
int PlanMove(int applied, int out, uint16_t& step, uint16_t& direction) {
    const int d = applied - out;
    if (d == 0) return 0;
    direction = d > 0;
    step = uint16_t(std::abs(d) > 4 ? std::abs(d) / 5 : 1);
    return d;
}

void MakeMove(uint16_t& out, uint16_t& step, uint16_t direction) {
    if (step == 0) return;
    out = uint16_t(direction ? out + step : out - step);
    step = 0;
    s.brel_2a_param.update |= AEWB_UPD_WB_GAIN;
}

// Step 8: one move per call toward the applied gains; after a red move the
// next plan waits 6 calls (10 for a small distance).
void StepOutputGains() {
    AEWB_awbData& d = s.awbData;
    if (s.OutDelay != 0) {
        --s.OutDelay;
    } else {
        const int dr = PlanMove(s.AppliedRgain, s.rGain_Out, d.rGainStep, d.rDirection);
        if (dr != 0) s.OutDelay = std::abs(dr) > 5 ? 6 : 10;
        PlanMove(s.AppliedBgain, s.bGain_Out, d.bGainStep, d.bDirection);
    }
    MakeMove(s.rGain_Out, d.rGainStep, d.rDirection);
    MakeMove(s.bGain_Out, d.bGainStep, d.bDirection);
}

// Colour class from the red gain: 4 above 242, else the nearer of the
// class boundaries 243/169/138/120.
int ColourClass(int g) {
    if (g > 242) return 4;
    if (g >= 169) return 243 - g < g - 169 ? 3 : 2;
    if (g >= 138) return 169 - g < g - 138 ? 2 : 1;
    return 138 - g < g - 120 ? 1 : 0;
}

void LoadMatrices(int record) {
    const RGB2RGB_AWB& t = rgb2rgb_tbl[record];
    s.brel_rgb_rgb1 = t.rgb2rgbparam;
    s.brel_rgb_rgb2 = t.rgb2rgb2param;
    s.brel_rgb_rgb2.rgb_oft_or = t.rgb2rgbparam.rgb_oft_or;
    s.brel_rgb_rgb2.rgb_oft_og = t.rgb2rgbparam.rgb_oft_og;
    s.brel_rgb_rgb2.rgb_oft_ob = t.rgb2rgbparam.rgb_oft_ob;
    s.brel_2a_param.update |= AEWB_UPD_RGB2RGB;
}

// The white-balance half of a step: the grey windows of grid rows 16-29,
// the gain estimate and the colour matrices.
void RunAwb() {
    AEWB_awbData& d = s.awbData;
    s.AWBL_CCR_SUM_LOCKr = s.AWBL_CCG_SUM_LOCKr = s.AWBL_CCB_SUM_LOCKr = 0;
    d.awbValidCnt = 0;
    s.awbMax = s.NowSht >= 100 ? 900u : s.NowSht + 800u;
    if (s.ValidCntBackUp >= 151 && s.awbMin <= 399)
        s.awbMin += 5;
    else if (s.ValidCntBackUp <= 49 && s.awbMin > 10)
        s.awbMin -= 5;

    const uint32_t lo = s.aeData.maxGSum * s.awbMin / 1000;
    const uint32_t hi = s.aeData.maxGSum * s.awbMax / 1000;
    const int last = s.aewb_win_cnt_h * s.aewb_win_cnt_v - 33;
    for (int w = 256; w <= last; ++w) {
        const AEWB_Rgb& px = s.rgbData[w];
        if (px.g <= lo || px.g >= hi || s.aeData.saturatedCnt[w] != 0) continue;
        s.AWBL_CCR_SUM_LOCKr += px.r;
        s.AWBL_CCG_SUM_LOCKr += px.g;
        s.AWBL_CCB_SUM_LOCKr += px.b;
        ++d.awbValidCnt;
    }
    s.ValidCntBackUp = d.awbValidCnt;
    br2A_awbAlg();

    if (s.LowLight || s.ColorTemp == 4) s.ColorTempNew = 4;
    if (s.ColorTempNew == 4 && !s.LowLight && s.ColorTemp <= 3) s.ColorTempNew = 3;
    if (s.ColorTempNew != s.ColorTempApply) {
        LoadMatrices(s.ColorTempNew);
        s.ColorTempApply = s.ColorTempNew;
    }
}

// The decisions and the packing every step ends with.
void FinishStep(AEWB_AewbStatus* out) {
    EXE_PARM& p = s.brel_2a_param;
    EXE_PARM& prev = s.brel_2a_param_previous;
    ++s.aewb_frame;
    if (p.rGain != prev.rGain || p.bGain != prev.bGain) p.update |= AEWB_UPD_WB_GAIN;
    if (p.gain != prev.gain || p.shutter != prev.shutter) p.update |= AEWB_UPD_GAIN_SHUTTER;
    prev = p;

    br2A_setSharpness(128);
    br2A_setBrightness(s.GainPosition < 91 ? 0 : std::min(s.BrightnessErr, 30), 16);

    if (s.GainPosition >= 71 && !(p.nf1_enable && p.nf2_enable)) {
        p.nf1_enable = p.nf2_enable = 1;
        p.update |= AEWB_UPD_NF1 | AEWB_UPD_NF2;
    } else if (s.GainPosition <= 9 && (p.nf1_enable || p.nf2_enable)) {
        p.nf1_enable = p.nf2_enable = 0;
        p.update |= AEWB_UPD_NF1 | AEWB_UPD_NF2;
    }

    out->exposureTimeInUsec = int32_t(p.shutter + s.awbMin * 65536);
    out->sensorGain = p.gain;
    out->gainR = int32_t(p.rGain * 4);
    out->gainGr = int32_t(p.grGain * 4);
    out->gainGb = int32_t(p.gbGain * 4);
    out->gainB = int32_t(p.bGain * 4);
    out->ipipeGain = int32_t(p.dGain * 2);
    out->contrast = int32_t(p.contrast);
    out->brightness = int32_t(p.brightness);
    out->wbOffsetR = int32_t(p.wbOffsetR);
    out->wbOffsetB = int32_t(p.wbOffsetB);
    out->dcSub = p.dcSub;
    out->otf_dpc_level = int32_t(p.otf_dpc_level);
    out->nf1_enable = p.nf1_enable;
    out->nf2_enable = p.nf2_enable;
    out->update = p.update | int32_t(s.awbData.awbValidCnt) << 16;

    p.block_flag = 0;
    s.CameraRestart = 0;
}

}  // namespace

// ---- Framework -----------------------------------------------------------------

int br2A_initAlg(int winCtVert, int winCtHorz, uint16_t pixCtWin, int mode, int /*flickerMode*/) {
    // A grid larger than the engine's 16 x 32 would fold outside the 64
    // sub-windows: refused like a degenerate one.
    if (winCtVert <= 3 || winCtHorz <= 3 || pixCtWin <= 9 || winCtVert > AEWB_MAX_WIN_V ||
        winCtHorz > AEWB_MAX_WIN_H) {
        std::printf("2A initial param Error\n");
        return -1;
    }
    s.aeData.aeArea = 2;
    s.aewb_win_cnt_v = winCtVert;
    s.aewb_win_cnt_h = winCtHorz;
    s.pixel_cnt_win = pixCtWin;
    s.sensorMode = mode;

    EXE_PARM& p = s.brel_2a_param;
    p.rGain = kAwbStartR;
    p.grGain = p.gbGain = kGainUnity;
    p.bGain = kAwbStartB;
    p.dGain = 256;
    p.gain = kGainUnity;
    p.shutter = 1200;
    p.nf1_enable = p.nf2_enable = 0xFFFF;
    // Everything differs from the previous report: the first step sends it all.
    EXE_PARM& prev = s.brel_2a_param_previous;
    prev.rGain = prev.grGain = prev.gbGain = prev.bGain = prev.dGain = 0xFFFF;
    prev.gain = prev.shutter = prev.nf1_enable = prev.nf2_enable = 0xFFFF;

    s.CameraRestart = 1;
    s.ColorTempApply = 0;
    br2A_initAwb();
    return 0;
}

int br2A_runAlg(const uint16_t* pBuf, AEWB_AewbStatus* pParam, uint16_t aewbMode) {
    s.brel_2a_param.update = 0;
    br2A_getStatistics(pBuf, 1);
    if (aewbMode & AEWB_MODE_AE) {
        MeterExposure();
        br2A_aeAlg();
        s.gbMnBrightness = 45;  // the base of 40 holds only until the first exposure step
    }
    if (aewbMode & AEWB_MODE_AWB) RunAwb();
    FinishStep(pParam);
    return 0;
}

void br2A_getStatistics(const uint16_t* pBuf, uint16_t shift) {
    const int windows = s.aewb_win_cnt_h * s.aewb_win_cnt_v;
    const uint16_t pcw = s.pixel_cnt_win;
    s.aeData.totalUnsatCnt = 0;
    for (int w = 0; w < windows; ++w) {
        const uint16_t* group = pBuf + w / AEWB_GROUP_WINDOWS * AEWB_GROUP_WORDS;
        const uint16_t* sums = group + w % AEWB_GROUP_WINDOWS * 4;  // Gr, R, B, Gb
        uint16_t unsat = group[AEWB_GROUP_COUNTS + w % AEWB_GROUP_WINDOWS];
        if (unsat > pcw) {
            unsat = pcw;
            s.brel_2a_param.update |= AEWB_UPD_PIXEL_COUNT;
        }
        s.rgbData[w].r = uint16_t(sums[1] >> shift);
        s.rgbData[w].b = uint16_t(sums[2] >> shift);
        s.rgbData[w].g = uint16_t((sums[0] + sums[3] + 1) >> (shift + 1));
        s.aeData.saturatedCnt[w] = uint16_t(pcw - unsat);
        s.aeData.totalUnsatCnt += unsat;
    }
}

void br2A_addWeightOnClippedPixel1(uint16_t shift) {
    WeightClipped(s.aeData.sumTotal, s.clipCntTotal, shift);
}

void br2A_addWeightOnClippedPixel2(uint16_t shift) {
    WeightClipped(s.aeData.sumCenter, s.clipCntCenter, shift);
}

// ---- Auto-exposure ---------------------------------------------------------------
// One position runs through the shutter range (0 to 761) and on into the
// gain range (762 up to the limit).

void br2A_aeAlg() {
    if (s.GainPosition >= 70 && s.InDoorCondition == 1)
        s.LowLight = 1;
    else if (s.LowLight == 1 && s.GainPosition <= 39 && s.InDoorCondition == 0)
        s.LowLight = 0;
    s.BrightnessTar = s.gbMnBrightnessUI * 5 + s.gbMnBrightness;

    // Metering, signed: a centre much brighter than the area below it (lights
    // over a dark road) lowers the level to 0, never wraps it to a huge one.
    // Both means are far below 2^31 / 960, so the scaled level fits an int.
    int64_t M = (s.lumTotal & 0x7FFFFFFF) / s.pixCntTotal;
    const int64_t C = (s.lumCenter & 0x7FFFFFFF) / s.pixCntCenter;
    if (s.LowLight)
        M = C;
    else if (M > C)
        M -= (M - C) * 5 / 100;
    else
        M = std::max<int64_t>(M - (C - M) * 50 / 100, 0);
    const int iCur = int(double(float(M)) * 1.93);
    const uint32_t iTgt = s.BrightnessTar * 16 / 7;
    const int iErr = int(iTgt) - iCur;
    s.BrightnessErr = std::max(iErr, 0);

    s.gnAeVtw = FrameLines(s.sensorMode, s.gnAeVtw);
    int agcLmt = s.gbMnAgc == 100 ? kAgcFullLmt : s.gbMnAgc * kAgcFullLmt / 100;
    if (s.Flicker60 == 1) agcLmt = agcLmt * 2 / 3;
    agcLmt = std::min(agcLmt, kAgcFullLmt);
    const int limit = kHssLmt + agcLmt;
    const int E = std::clamp(iErr, -128, 128);

    if (limit != s.giAePosLmtBuf) {
        // A new range: put the position back where the state's value lies.
        switch (s.gnAeState) {
            case 0:
                s.giAeValBuf = std::min(s.giAeValBuf, kHssLmt);
                s.giAePos = s.giAeValBuf;
                break;
            case 1:
                s.giAeValBuf = std::min(s.giAeValBuf, 0);
                s.giAePos = s.giAeValBuf + kHssLmt;
                break;
            case 2:
                s.giAeValBuf = std::min(s.giAeValBuf, agcLmt);
                s.giAePos = kHssLmt + s.giAeValBuf;
                break;
            case 3:
                s.giAeValBuf = std::min(kHssLmt, s.giAeValBuf);
                s.giAePos = agcLmt + s.giAeValBuf;
                break;
        }
        // At the new limit itself the split would give no shutter and no
        // gain (a black frame): the top of the range is limit - 1.
        s.giAePos = std::min(s.giAePos, limit - 1);
        s.gfAePosflt = float(s.giAePos);
    } else if (s.gnAeState != 1) {
        const int a = std::abs(E);
        const int num = a >= 25 ? 4 : a >= 17 ? 3 : a >= 9 ? 2 : 0;  // dead band up to 8
        s.gfAePosflt += float(E * num) / 40.0f;
        s.gfAePosflt = std::max(std::min(s.gfAePosflt, float(limit - 1)), 0.0f);
        s.giAePos = int(s.gfAePosflt);
    } else {
        s.gfAePosflt = float(s.giAePos);
    }

    int shutter, gain;
    if (s.giAePos < kHssLmt) {
        s.gfAePosflt = std::max(s.gfAePosflt, 0.0f);
        shutter = s.giAePos;
        gain = 0;
        s.giAeValBuf = s.giAePos;
        s.gnAeState = 0;
    } else {
        shutter = kHssLmt;
        gain = std::max(s.giAePos - kHssLmt, 0);
        s.giAeValBuf = gain;
        s.gnAeState = 2;
    }

    s.giCurOld = iCur;
    s.giErrOld = E;
    s.gbMnBrightnessOld = int(s.gbMnBrightness);
    br2A_aeShutter(shutter);
    br2A_aeAgc(gain);
    s.GainPosition = agcLmt > 0 ? gain * 100 / agcLmt : 0;
    s.giAePosLmtBuf = limit;
    s.brel_2a_param.gain = (s.NowAnalogGain << 16) + s.NowAgc;
    s.brel_2a_param.shutter = s.NowSht;
}

uint16_t br2A_aeShutter(int position) {
    if (s.gnAeState == 0) {
        s.NowAgc = kGainUnity;
        s.NowAnalogGain = 0;
    }
    const int x = std::min(position, kShtTblLastX);
    int lines = 0;
    for (int i = 1; i < AE_SHT_TBL_POINTS; ++i) {
        if (gnAeShtTbl[i][0] <= x) continue;
        lines = br2A_interp1D(x, gnAeShtTbl[i - 1][0], gnAeShtTbl[i][0], gnAeShtTbl[i - 1][1],
                              gnAeShtTbl[i][1]) >> 7;
        break;
    }
    const int lastLine = s.gnAeVtw - 1;
    lines = std::min(lines, lastLine);
    if (lines == 0) lines = 1;
    if (s.Flicker60 == 1)
        lines = std::min(lines, (3 * s.gnAeVtw - 3) / 5);
    else if (s.Flicker60 == 2)
        lines = std::min(lines, lastLine);
    lines = std::max(lines, kMinShutterLines);
    s.NowSht = uint16_t(lines);
    return uint16_t(std::min(lines, lastLine));
}

// The gain range: analogue steps first (table index 0-28), then the digital
// AGC word, which follows the position one call late.
void br2A_aeAgc(int position) {
    int index = position, rest = 0;
    if (position > 28) {
        index = 28;
        rest = position - 29;
    }
    index = std::max(index, 0);
    if (s.gnAeState != 0) {
        s.NowAgc = s.newagc;
        s.NowAnalogGain = Tbl_Analog_Gain[index];
    }
    s.newagc = uint16_t(std::clamp(rest, 32, 511) * 4);
}

int br2A_interp1D(int x, int x1, int x2, int y1, int y2) {
    if (x1 == x2) return 0;
    if (y1 == y2) return y1;
    const int y = y2 > y1 ? y1 + (x - x1) * (y2 - y1) / (x2 - x1)
                          : y2 + (x2 - x) * (y1 - y2) / (x2 - x1);
    return std::max(y, 0);
}

void br2A_FlickerLess(int FlickerMode, int /*mode*/) {
    switch (FlickerMode) {
        case 0: s.Flicker60 = 0; break;
        case 50: s.Flicker60 = 1; break;
        case 60: s.Flicker60 = 2; break;
        default: break;
    }
}

int br2A_getAgc() { return s.GainPosition; }
void br2A_resetAewbCount() { s.aewb_frame = 0; }
int br2A_initAe(int value) { return value; }
int br2A_setAgc(int) { return 0; }
int br2A_setShutter(int) { return 0; }
int br2A_CheckSensor() { return 0; }

// ---- White balance ---------------------------------------------------------------

void br2A_initAwb() {
    AEWB_awbData& d = s.awbData;
    d.awbFrameCnt = 0;
    d.rGainStep = d.bGainStep = 0;
    for (auto& e : d.rgbGain) {
        e[0] = kAwbStartR;
        e[1] = e[2] = 0;
        e[3] = kAwbStartB;
        e[4] = 256;
    }
}

void br2A_awbAlg() {
    AEWB_awbData& d = s.awbData;
    uint32_t rGain = 0, bGain = 0;
    // A zero colour sum (a green-only scene) gives no estimate.
    if (d.awbValidCnt >= 10 && s.AWBL_CCR_SUM_LOCKr != 0 && s.AWBL_CCB_SUM_LOCKr != 0) {
        rGain = GainRatio(s.AWBL_CCG_SUM_LOCKr, s.AWBL_CCR_SUM_LOCKr);
        bGain = GainRatio(s.AWBL_CCG_SUM_LOCKr, s.AWBL_CCB_SUM_LOCKr);
        ++d.awbFrameCnt;
    }
    if (InGreyZone(rGain, bGain)) AcceptEstimate(uint16_t(rGain), uint16_t(bGain));
    StepOutputGains();

    EXE_PARM& p = s.brel_2a_param;
    if (s.rGain_Out != p.rGain || s.bGain_Out != p.bGain) {
        p.rGain = s.rGain_Out;
        p.bGain = s.bGain_Out;
    }
    s.ColorTemp = ColourClass(int(p.rGain));
}

// ---- Image-pipe decisions and setters ---------------------------------------------

void br2A_setSharpness(int value) {
    if (s.GainPosition > 70 && s.InDoorCondition)
        value -= std::min(s.GainPosition * 80 - 5600, 2400) / 30;
    if (value != s.LastSharpness || s.CameraRestart) {
        s.LastSharpness = value;
        s.brel_2a_param.update |= AEWB_UPD_SHARPNESS;
    }
}

// Moves the brightness one unit toward level_brt (up when already there).
void br2A_setBrightness(int level_brt, int level_contrast) {
    EXE_PARM& p = s.brel_2a_param;
    const int current = int(p.brightness);
    if (level_brt == current && !s.CameraRestart) return;
    p.brightness = uint32_t(level_brt < current ? current - 1 : current + 1);
    p.contrast = uint32_t(level_contrast);
    p.update |= AEWB_UPD_BRIGHTNESS;
}

int br2A_setContrast(int level) {
    if (level < 0 || level > 10) {
        std::printf(" Bad argument for contrast adjustment..\n");
        return -1;
    }
    s.brel_2a_param.contrast = Contrast_Table[level];
    s.brel_2a_param.update |= AEWB_UPD_CONTRAST;
    s.brel_2a_param.block_flag = 1;
    return 0;
}

int br2A_setColor(uint8_t rLevel, uint8_t bLevel) {
    if (rLevel > 10 || bLevel > 10) {
        std::printf(" Bad argument for color adjustment..\n");
        return -1;
    }
    s.brel_2a_param.wbOffsetR = wbOffsetTable[rLevel];
    s.brel_2a_param.wbOffsetB = wbOffsetTable[bLevel];
    s.brel_2a_param.update |= AEWB_UPD_WB_OFFSET;
    s.brel_2a_param.block_flag = 1;
    return 0;
}

int br2A_setDCClamp(int value) {
    s.brel_2a_param.dcSub = value;
    s.brel_2a_param.update |= AEWB_UPD_DC_CLAMP;
    s.brel_2a_param.block_flag = 1;
    return 0;
}

int br2A_setOtfDpcLevel(int value) {
    s.brel_2a_param.otf_dpc_level = uint32_t(value);
    s.brel_2a_param.update |= AEWB_UPD_OTF_DPC;
    s.brel_2a_param.block_flag = 1;
    return 0;
}

int br2A_setMatrix(int colTemp) {
    if (colTemp < 0 || colTemp > 4) {
        std::printf(" Bad param for set RGB2RGB Matrix..\n");
        return -1;
    }
    LoadMatrices(colTemp);
    s.brel_2a_param.block_flag = 1;
    return 0;
}
