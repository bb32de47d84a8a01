#include "media/brel_2a.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A statistics buffer in the engine's layout.
class Stats {
public:
    Stats() : buf_(AEWB_STATS_BYTES / 2, 0) {}

    void raw(int w, uint16_t gr, uint16_t r, uint16_t b, uint16_t gb, uint16_t unsat) {
        uint16_t* group = &buf_[w / 8 * 48];  // 8 x {Gr, R, B, Gb}, 8 counts, 8 unused
        uint16_t* sums = group + w % 8 * 4;
        sums[0] = gr;
        sums[1] = r;
        sums[2] = b;
        sums[3] = gb;
        group[32 + w % 8] = unsat;
    }
    // Window w unpacking to exactly (r, g, b).
    void rgb(int w, uint16_t r, uint16_t g, uint16_t b, uint16_t unsat = 60) {
        raw(w, uint16_t(2 * g), uint16_t(2 * r), uint16_t(2 * b), uint16_t(2 * g), unsat);
    }
    void fill(uint16_t r, uint16_t g, uint16_t b, uint16_t unsat = 60) {
        for (int w = 0; w < AEWB_MAX_WINDOWS; ++w) rgb(w, r, g, b, unsat);
    }
    void fillRaw(uint16_t v, uint16_t unsat) {
        for (int w = 0; w < AEWB_MAX_WINDOWS; ++w) raw(w, v, v, v, v, unsat);
    }
    const uint16_t* data() const { return buf_.data(); }

private:
    std::vector<uint16_t> buf_;
};

class Brel2a : public ::testing::Test {
protected:
    void SetUp() override {
        g_brel2a = Brel2aState{};
        ASSERT_EQ(br2A_initAlg(32, 16, 60, 8, 0), 0);
    }
    AEWB_AewbStatus step(const Stats& st) {
        AEWB_AewbStatus out{};
        br2A_runAlg(st.data(), &out, AEWB_MODE_AE | AEWB_MODE_AWB);
        return out;
    }
    Brel2aState& s = g_brel2a;
};

// ---- Framework and statistics -------------------------------------------------

TEST_F(Brel2a, InitRejectsDegenerateGrids) {
    const struct {
        int vert, horz, pcw;
        bool ok;
    } cases[] = {{32, 16, 60, true}, {32, 16, 70, true}, {4, 4, 10, true},   {3, 16, 60, false},
                 {32, 3, 60, false}, {32, 16, 9, false}, {33, 16, 60, false}, {32, 17, 60, false}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const int r = br2A_initAlg(c.vert, c.horz, uint16_t(c.pcw), 8, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.ok ? 0 : -1) << c.vert << "x" << c.horz << "/" << c.pcw;
        EXPECT_EQ(out, c.ok ? "" : "2A initial param Error\n");
    }
}

TEST_F(Brel2a, UnpacksEngineLayout) {
    Stats st;
    st.raw(9, 1000, 2000, 3000, 1002, 58);  // group 1, slot 1
    st.raw(10, 7, 7, 7, 8, 65);             // more unsaturated pixels than the window has
    st.raw(511, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0);
    s.brel_2a_param.update = 0;
    br2A_getStatistics(st.data(), 1);
    EXPECT_EQ(s.rgbData[9].r, 1000);
    EXPECT_EQ(s.rgbData[9].g, 500);
    EXPECT_EQ(s.rgbData[9].b, 1500);
    EXPECT_EQ(s.aeData.saturatedCnt[9], 2);
    EXPECT_EQ(s.rgbData[10].g, 4);
    EXPECT_EQ(s.aeData.saturatedCnt[10], 0);
    EXPECT_EQ(s.brel_2a_param.update, AEWB_UPD_PIXEL_COUNT);
    EXPECT_EQ(s.rgbData[511].g, 32767);
    EXPECT_EQ(s.aeData.saturatedCnt[511], 60);
    // Every other window is empty with no unsaturated pixel.
    EXPECT_EQ(s.aeData.totalUnsatCnt, 58u + 60u);
}

// ---- Auto-exposure ------------------------------------------------------------

TEST_F(Brel2a, ShutterTableKeepsTunedPoints) {
    const int tuned[][2] = {{0, 0},         {1, 12},        {2, 27},        {3, 44},
                            {4, 63},        {5, 86},        {6, 112},       {7, 143},
                            {8, 179},       {9, 220},       {16, 777},      {24, 2780},
                            {32, 9492},     {40, 31973},    {48, 107277},   {50, 145156},
                            {56, 359519},   {70, 2982308},  {71, 3468799}};
    for (const auto& t : tuned) EXPECT_EQ(gnAeShtTbl[t[0]][1], t[1]) << "point " << t[0];
    for (int i = 0; i < AE_SHT_TBL_POINTS; ++i) EXPECT_EQ(gnAeShtTbl[i][0], 14 * i);
    // Filled points grow like their neighbours: about x1.16-1.2 a point.
    for (int i = 10; i < AE_SHT_TBL_POINTS; ++i) {
        const double ratio = double(gnAeShtTbl[i][1]) / gnAeShtTbl[i - 1][1];
        EXPECT_GT(ratio, 1.16) << i;
        EXPECT_LE(ratio, 1.20) << i;
    }
}

TEST_F(Brel2a, ShutterLinesByPosition) {
    const struct {
        int position, flicker, vtw, lines;
    } cases[] = {
        {0, 0, 1125, 10},     {112, 0, 1125, 10},  {224, 0, 1125, 10},  {336, 0, 1125, 21},
        {448, 0, 1125, 74},   {560, 0, 1125, 249}, {672, 0, 1125, 838}, {700, 0, 1125, 1124},
        {2000, 0, 1125, 1124},
        {672, 1, 1125, 674},  {700, 1, 1125, 674}, {560, 1, 1125, 249},  // 50 Hz: (3 vtw - 3) / 5
        {700, 2, 1125, 1124}, {672, 2, 1125, 838},                       // 60 Hz: no further cap
        {700, 0, 1370, 1134}, {784, 0, 1370, 1369}, {784, 1, 1370, 821},  // sensor mode 11
        {483, 0, 1125, 108},  // between points 476 and 490
    };
    for (const auto& c : cases) {
        s.gnAeState = 0;
        s.Flicker60 = c.flicker;
        s.gnAeVtw = c.vtw;
        const int ret = br2A_aeShutter(c.position);
        EXPECT_EQ(s.NowSht, c.lines) << c.position << " flicker " << c.flicker << " vtw " << c.vtw;
        EXPECT_EQ(ret, c.lines);
    }
}

TEST_F(Brel2a, GainCodesFollowPosition) {
    const struct {
        int gain;
        uint16_t code, agc;
    } cases[] = {{0, 0x0000, 128},   {16, 0x1010, 128},  {27, 0x2C2C, 128},
                 {28, 0x3030, 128},  {61, 0x3030, 128},  {62, 0x3030, 132},
                 {238, 0x3030, 836}, {269, 0x3030, 960}, {900, 0x3030, 2044}};
    for (const auto& c : cases) {
        s.gnAeState = 2;
        br2A_aeAgc(0);
        br2A_aeAgc(c.gain);
        EXPECT_EQ(s.NowAnalogGain, c.code) << c.gain;
        EXPECT_EQ(s.NowAgc, 128) << "the AGC word comes one step late";
        br2A_aeAgc(c.gain);
        EXPECT_EQ(s.NowAgc, c.agc) << c.gain;
    }
    // In the shutter region the gain words stay at their base.
    s.gnAeState = 0;
    br2A_aeShutter(300);
    br2A_aeAgc(0);
    EXPECT_EQ(s.NowAgc, 128);
    EXPECT_EQ(s.NowAnalogGain, 0);
}

TEST_F(Brel2a, PositionStepsByError) {
    // Target 16/7 of the brightness base; measured level = mean x 1.93.
    const struct {
        uint32_t base, mean;
        int error;
        float move;
    } cases[] = {
        {4, 1, 8, 0.0f},      {4, 0, 9, 0.45f},      {7, 0, 16, 0.8f},     {8, 1, 17, 1.275f},
        {11, 1, 24, 1.8f},    {11, 0, 25, 2.5f},     {56, 0, 128, 12.8f},  {57, 1, 128, 12.8f},
        {4, 9, -8, 0.0f},     {0, 5, -9, -0.45f},    {0, 13, -25, -2.5f},  {0, 104, -128, -12.8f},
    };
    for (const auto& c : cases) {
        s.giAePosLmtBuf = 762 + 270;
        s.gnAeState = 0;
        s.gfAePosflt = 300.0f;
        s.giAePos = 300;
        s.gbMnBrightness = c.base;
        s.lumTotal = s.lumCenter = c.mean;
        s.pixCntTotal = s.pixCntCenter = 1;
        br2A_aeAlg();
        EXPECT_EQ(s.giErrOld, c.error) << c.base << "/" << c.mean;
        EXPECT_NEAR(s.gfAePosflt, 300.0f + c.move, 1e-4) << c.error;
    }
    // The float stays within [0, limit - 1].
    s.gbMnBrightness = 0;
    s.lumTotal = s.lumCenter = 104;
    for (int i = 0; i < 40; ++i) br2A_aeAlg();
    EXPECT_EQ(s.gfAePosflt, 0.0f);
    EXPECT_EQ(s.giAePos, 0);
}

TEST_F(Brel2a, BrightUniformSceneStepsDown) {
    Stats st;
    st.fillRaw(12000, 60);  // r = g = b = 6000
    const AEWB_AewbStatus first = step(st);
    // First step: M 100 and C 66 give level 191, but the position is only
    // placed in the new range.
    EXPECT_EQ(s.giCurOld, 191);
    EXPECT_EQ(s.giAePos, 483);
    EXPECT_EQ(s.gnAeState, 0);
    EXPECT_EQ(first.sensorGain, 0x80);
    EXPECT_EQ(s.GainPosition, 0);
    const double expected[] = {474.1, 465.2, 456.3, 447.4, 438.5};
    for (double pos : expected) {
        step(st);
        EXPECT_EQ(s.giErrOld, -89);  // target 102 from the second step
        EXPECT_NEAR(s.gfAePosflt, pos, 1e-3);
        EXPECT_EQ(s.giAePos, int(pos));
    }
    // A uniform scene reads as indoors after more than 30 frames.
    for (int i = 7; i <= 30; ++i) step(st);
    EXPECT_EQ(s.InDoorCondition, 0);
    step(st);
    EXPECT_EQ(s.InDoorCondition, 1);
}

TEST_F(Brel2a, DarkSceneClimbsIntoGain) {
    Stats st;
    st.fillRaw(600, 60);  // r = g = b = 300: M 5, C 3
    std::vector<int> pos(1, 0);
    std::vector<AEWB_AewbStatus> out(1);
    for (int i = 1; i <= 70; ++i) {
        out.push_back(step(st));
        pos.push_back(s.giAePos);
        if (i == 2) {
            EXPECT_EQ(s.giErrOld, 93);
            EXPECT_NEAR(s.gfAePosflt, 492.3, 1e-3);
        }
        if (i == 31) {
            EXPECT_EQ(s.gnAeState, 0) << s.gfAePosflt;  // 761.9996 in single precision
        }
        if (i == 32) {
            EXPECT_EQ(s.gnAeState, 2);
        }
    }
    EXPECT_EQ(pos[1], 483);
    EXPECT_EQ(pos[31], 761);
    EXPECT_EQ(pos[34], 789);
    EXPECT_EQ(out[34].sensorGain, 0x2C2C0080);
    EXPECT_EQ(pos[35], 799);
    EXPECT_EQ(out[35].sensorGain, 0x30300080);
    EXPECT_EQ(out[35].exposureTimeInUsec & 0xFFFF, 1124);
    // The top of the range (limit 762 + 270, less 1) is reached and held.
    EXPECT_EQ(pos[60], 1031);
    EXPECT_EQ(pos[70], 1031);
    EXPECT_EQ(s.GainPosition, 99);
    EXPECT_EQ(s.LowLight, 1);
    EXPECT_EQ(out[70].sensorGain, 0x303003C0);
    EXPECT_EQ(br2A_getAgc(), 99);
}

TEST_F(Brel2a, FlickerModes) {
    const struct {
        int hz, before, after;
    } setter[] = {{50, 0, 1}, {60, 0, 2}, {0, 2, 0}, {45, 2, 2}, {-1, 1, 1}};
    for (const auto& c : setter) {
        s.Flicker60 = c.before;
        br2A_FlickerLess(c.hz, 5);
        EXPECT_EQ(s.Flicker60, c.after) << c.hz;
    }

    // A dark scene drives the exposure to the top of its range.
    const struct {
        int hz, top, lines;
        int32_t gain;
    } top[] = {{0, 1031, 1124, 0x303003C0}, {50, 941, 674, 0x30300258}, {60, 1031, 1124, 0x303003C0}};
    for (const auto& c : top) {
        g_brel2a = Brel2aState{};
        br2A_FlickerLess(c.hz, 0);
        ASSERT_EQ(br2A_initAlg(32, 16, 60, 8, 0), 0);
        Stats st;
        st.fillRaw(600, 60);
        AEWB_AewbStatus out{};
        int maxLines = 0;
        for (int i = 0; i < 120; ++i) {
            out = step(st);
            maxLines = std::max(maxLines, out.exposureTimeInUsec & 0xFFFF);
        }
        EXPECT_EQ(s.giAePos, c.top) << c.hz;
        EXPECT_EQ(out.exposureTimeInUsec & 0xFFFF, c.lines) << c.hz;
        EXPECT_EQ(maxLines, c.lines) << c.hz;
        EXPECT_EQ(out.sensorGain, c.gain) << c.hz;
    }
}

TEST_F(Brel2a, FlickerChangeAtTopKeepsExposure) {
    Stats st;
    st.fillRaw(600, 60);
    for (int i = 0; i < 80; ++i) step(st);
    ASSERT_EQ(s.giAePos, 1031);
    // The gain range shrinks to 180 under the position: it is placed at the
    // new top, never past it (no shutter and no gain would be a black frame).
    br2A_FlickerLess(50, 0);
    const AEWB_AewbStatus out = step(st);
    EXPECT_EQ(s.giAePos, 941);
    EXPECT_EQ(out.exposureTimeInUsec & 0xFFFF, 674);
    EXPECT_EQ(out.sensorGain >> 16, 0x3030);
}

TEST_F(Brel2a, BrightBandOverDarkCentreRaisesExposure) {
    // Lights in grid rows 13-16 over a dark road in rows 17-28: total mean
    // 1, centre mean 50.
    Stats st;
    for (int row = 17; row <= 28; ++row)
        for (int col = 0; col < 16; ++col) st.rgb(row * 16 + col, 100, 100, 100);
    for (int row = 13; row <= 16; ++row)
        for (int col = 4; col <= 11; ++col) st.rgb(row * 16 + col, 18000, 18000, 18000);
    step(st);
    const float before = s.gfAePosflt;
    step(st);
    EXPECT_EQ(s.giCurOld, 0);
    EXPECT_EQ(s.giErrOld, 102);
    EXPECT_GT(s.gfAePosflt, before);
}

TEST_F(Brel2a, ClipWeightingStopsAtZero) {
    // Each window has one saturated pixel: 128 in the centre, 96 in the
    // total area, each counted at 390 instead of 600.
    const struct {
        uint16_t value;
        uint32_t center, total;
    } cases[] = {{10000, 1280000 - 128 * 210, 960000 - 96 * 210}, {100, 0, 0}};
    for (const auto& c : cases) {
        Stats st;
        st.fill(c.value, c.value, c.value, 59);
        step(st);
        EXPECT_EQ(s.lumCenter, c.center) << c.value;
        EXPECT_EQ(s.lumTotal, c.total) << c.value;
    }
}

TEST_F(Brel2a, LowLightHysteresis) {
    const struct {
        int lowLight, gainPosition, indoor, after;
    } cases[] = {{0, 70, 1, 1}, {0, 69, 1, 0}, {0, 99, 0, 0}, {1, 40, 0, 1},
                 {1, 39, 0, 0}, {1, 39, 1, 1}, {1, 0, 1, 1}};
    for (const auto& c : cases) {
        s.LowLight = c.lowLight;
        s.GainPosition = c.gainPosition;
        s.InDoorCondition = c.indoor;
        br2A_aeAlg();
        EXPECT_EQ(s.LowLight, c.after) << c.lowLight << "/" << c.gainPosition << "/" << c.indoor;
    }
    // In low light the centre alone is metered.
    s.LowLight = 1;
    s.GainPosition = 99;
    s.InDoorCondition = 1;
    s.lumTotal = 1000;
    s.lumCenter = 10;
    s.pixCntTotal = s.pixCntCenter = 1;
    br2A_aeAlg();
    EXPECT_EQ(s.giCurOld, 19);
}

// ---- White balance ------------------------------------------------------------

class Brel2aAwb : public Brel2a {
protected:
    // Colour sums of ten windows whose estimate is exactly (r, b).
    void sums(uint32_t r, uint32_t b) {
        s.awbData.awbValidCnt = 10;
        s.AWBL_CCG_SUM_LOCKr = r * b * 100;
        s.AWBL_CCR_SUM_LOCKr = 128 * b * 100;
        s.AWBL_CCB_SUM_LOCKr = 128 * r * 100;
    }
    // Runs the white-balance step on the estimate (r, b); whether it was
    // taken into the history.
    bool offer(uint32_t r, uint32_t b) {
        sums(r, b);
        uint16_t* slot = s.awbData.rgbGain[(s.awbData.awbFrameCnt + 1) % 10];
        const uint16_t kept[2] = {slot[0], slot[3]};
        slot[0] = slot[3] = 0;  // marks the slot an accepted estimate fills
        br2A_awbAlg();
        const bool accepted = slot[0] == r && slot[3] == b;
        if (!accepted) {
            slot[0] = kept[0];
            slot[3] = kept[1];
        }
        return accepted;
    }
    // History and previous average already at (r, b): the next accepted
    // estimate (r, b) makes it the steady selection.
    void steadyAt(uint16_t r, uint16_t b) {
        for (auto& e : s.awbData.rgbGain) {
            e[0] = r;
            e[3] = b;
        }
        s.PreRGainSave = r;
        s.PreBGainSave = b;
    }
};

TEST_F(Brel2aAwb, GreyZone) {
    const struct {
        uint32_t r, b;
        bool accepted;
    } cases[] = {
        {169, 200, true},  {250, 191, true},  {111, 191, true},  {247, 193, true},
        {216, 245, true},  {196, 323, true},  {210, 150, true},  {251, 191, false},
        {248, 193, false}, {217, 245, false}, {196, 324, false}, {110, 200, false},
        {169, 192, false}, {169, 244, false}, {253, 142, false}, {200, 141, false},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(offer(c.r, c.b), c.accepted) << c.r << "," << c.b;
    }
}

TEST_F(Brel2aAwb, NoEstimateWithoutColour) {
    // Fewer than ten windows.
    sums(200, 200);
    s.awbData.awbValidCnt = 9;
    br2A_awbAlg();
    EXPECT_EQ(s.awbData.awbFrameCnt, 0u);
    // A scene without red (or blue): no estimate, no division by zero.
    for (int colour : {0, 2}) {
        sums(200, 200);
        (colour == 0 ? s.AWBL_CCR_SUM_LOCKr : s.AWBL_CCB_SUM_LOCKr) = 0;
        br2A_awbAlg();
        EXPECT_EQ(s.awbData.awbFrameCnt, 0u);
    }
    // A huge ratio saturates and is rejected; cut to 16 bits the red gain
    // 128 * 8217 / 16 = 65,736 would read as 200, and (200, 199) is grey.
    sums(200, 200);
    s.AWBL_CCG_SUM_LOCKr = 8217;
    s.AWBL_CCR_SUM_LOCKr = 16;
    s.AWBL_CCB_SUM_LOCKr = 5259;
    br2A_awbAlg();
    EXPECT_EQ(s.awbData.awbFrameCnt, 1u);
    for (const auto& e : s.awbData.rgbGain) EXPECT_EQ(e[0], 169);
}

TEST_F(Brel2aAwb, HistoryAverageClamps) {
    const struct {
        uint16_t r, b, avgR, avgB;
    } cases[] = {{250, 191, 243, 151}, {111, 191, 120, 314}, {210, 150, 210, 150}};
    for (const auto& c : cases) {
        SetUp();
        steadyAt(c.r, c.b);
        ASSERT_TRUE(offer(c.r, c.b));
        EXPECT_EQ(s.awbData.rgbGainSave[0], c.avgR);
        EXPECT_EQ(s.awbData.rgbGainSave[3], c.avgB);
        EXPECT_EQ(s.PreRGainSave, c.avgR);
        EXPECT_EQ(s.PreBGainSave, c.avgB);
    }
}

TEST_F(Brel2aAwb, AdoptionThresholds) {
    // Applied gains (169, 192); the selection is steady at once.
    const struct {
        uint16_t r, b;
        int adoptedAt;  // 0: never
    } cases[] = {{210, 150, 1}, {189, 172, 6}, {175, 186, 16}, {209, 190, 0}, {171, 190, 0}};
    for (const auto& c : cases) {
        SetUp();
        steadyAt(c.r, c.b);
        if (!c.adoptedAt) {
            s.StayCnt = 5;
            s.StayCnt1 = 3;
        }
        int adoptedAt = 0;
        for (int i = 1; i <= 20 && !adoptedAt; ++i) {
            ASSERT_TRUE(offer(c.r, c.b));
            if (s.AppliedRgain != 169) adoptedAt = i;
        }
        EXPECT_EQ(adoptedAt, c.adoptedAt) << c.r << "," << c.b;
        if (adoptedAt) {
            EXPECT_EQ(s.AppliedRgain, c.r);
            EXPECT_EQ(s.AppliedBgain, c.b);
            EXPECT_EQ(s.SelectedRgain, c.r);
        } else {
            // One colour off alone adopts nothing and clears both counts.
            EXPECT_EQ(s.StayCnt, 0);
            EXPECT_EQ(s.StayCnt1, 0);
            EXPECT_EQ(s.AppliedBgain, 192);
        }
    }
}

TEST_F(Brel2aAwb, OutputStepsTowardApplied) {
    // Red output 189 toward applied 169: a fifth of the distance, then six
    // calls of waiting; a distance of 3 moves by 1 and waits ten calls.
    const struct {
        uint16_t out;
        std::vector<std::pair<int, int>> moves;  // (call, red gain after it)
    } cases[] = {{189, {{1, 185}, {8, 182}, {15, 180}, {22, 178}}},
                 {172, {{1, 171}, {12, 170}, {23, 169}}}};
    for (const auto& c : cases) {
        SetUp();
        s.rGain_Out = c.out;
        s.awbData.awbValidCnt = 0;
        std::vector<std::pair<int, int>> moves;
        int last = c.out;
        for (int call = 1; call <= 25; ++call) {
            s.brel_2a_param.update = 0;
            br2A_awbAlg();
            const bool moved = s.rGain_Out != last;
            EXPECT_EQ(moved, (s.brel_2a_param.update & AEWB_UPD_WB_GAIN) != 0);
            if (moved) moves.emplace_back(call, s.rGain_Out);
            last = s.rGain_Out;
        }
        EXPECT_EQ(moves, c.moves) << c.out;
        EXPECT_EQ(s.brel_2a_param.rGain, s.rGain_Out);
        EXPECT_EQ(s.bGain_Out, 192);
    }
}

TEST_F(Brel2aAwb, ColourClassAndMatrices) {
    const struct {
        uint16_t rGain;
        int cls;
    } cases[] = {{243, 4}, {242, 3}, {207, 3}, {206, 2}, {169, 2}, {154, 2},
                 {153, 1}, {137, 1}, {130, 1}, {129, 0}, {120, 0}};
    for (const auto& c : cases) {
        s.rGain_Out = s.AppliedRgain = c.rGain;
        s.awbData.awbValidCnt = 0;
        br2A_awbAlg();
        EXPECT_EQ(s.ColorTemp, c.cls) << c.rGain;
    }

    // The first step applies record 3; low light switches to the identity
    // (record 4) and back.
    auto matrixIs = [](const RGB2RGB_MATRIX& m, const RGB2RGB_MATRIX& want) {
        return m.rgb_mul_rr == want.rgb_mul_rr && m.rgb_mul_gr == want.rgb_mul_gr &&
               m.rgb_mul_bb == want.rgb_mul_bb && m.rgb_mul_gb == want.rgb_mul_gb;
    };
    SetUp();
    Stats st;
    st.fill(1000, 1000, 1000);
    AEWB_AewbStatus out = step(st);
    EXPECT_TRUE(out.update & AEWB_UPD_RGB2RGB);
    EXPECT_TRUE(matrixIs(s.brel_rgb_rgb1, rgb2rgb_tbl[3].rgb2rgbparam));
    EXPECT_TRUE(matrixIs(s.brel_rgb_rgb2, rgb2rgb_tbl[3].rgb2rgb2param));
    out = step(st);
    EXPECT_FALSE(out.update & AEWB_UPD_RGB2RGB);
    s.LowLight = 1;
    s.GainPosition = 99;
    s.InDoorCondition = 1;
    out = step(st);
    EXPECT_TRUE(out.update & AEWB_UPD_RGB2RGB);
    EXPECT_EQ(s.brel_rgb_rgb1.rgb_mul_rr, 256);
    EXPECT_EQ(s.brel_rgb_rgb2.rgb_mul_gg, 256);
    s.LowLight = 0;
    s.GainPosition = 0;
    s.InDoorCondition = 0;
    out = step(st);
    EXPECT_TRUE(out.update & AEWB_UPD_RGB2RGB);
    EXPECT_TRUE(matrixIs(s.brel_rgb_rgb1, rgb2rgb_tbl[3].rgb2rgbparam));

    // Low light on the first step after a restart gives the identity.
    g_brel2a = Brel2aState{};
    s.LowLight = 1;
    s.GainPosition = 99;
    s.InDoorCondition = 1;
    ASSERT_EQ(br2A_initAlg(32, 16, 60, 8, 0), 0);
    step(st);
    EXPECT_EQ(s.ColorTempApply, 4);
    EXPECT_EQ(s.brel_rgb_rgb1.rgb_mul_br, 0);
}

TEST_F(Brel2a, WhiteBalanceSettlesOnGreyCast) {
    // 224 grey-candidate windows (grid rows 16-29) whose estimate is (210,
    // 150), and a brighter window in row 30 that sets the luminance limits.
    Stats st;
    for (int w = 256; w < 480; ++w) st.rgb(w, 10240, 16800, 14336);
    st.rgb(480, 25000, 25000, 25000);
    std::vector<std::pair<int, int>> average(1), output(1);
    for (int i = 1; i <= 32; ++i) {
        const AEWB_AewbStatus out = step(st);
        EXPECT_EQ(out.update >> 16, 224) << i;
        average.emplace_back(s.PreRGainSave, s.PreBGainSave);
        output.emplace_back(out.gainR / 4, out.gainB / 4);
    }
    EXPECT_EQ(average[1], std::make_pair(173, 187));
    EXPECT_EQ(average[2], std::make_pair(177, 183));
    EXPECT_EQ(average[10], std::make_pair(210, 150));
    EXPECT_EQ(output[10], std::make_pair(169, 192));
    EXPECT_EQ(output[11], std::make_pair(177, 184));  // adopted at once: both off by > 30
    EXPECT_EQ(output[17], std::make_pair(177, 184));
    EXPECT_EQ(output[18], std::make_pair(183, 178));
    EXPECT_EQ(output[25], std::make_pair(188, 173));
    EXPECT_EQ(output[32], std::make_pair(192, 169));
    EXPECT_EQ(s.ColorTemp, 2);
    EXPECT_EQ(s.ColorTempApply, 3);
}

TEST_F(Brel2a, SingleColourCastIsNotCorrected) {
    // The estimate (169, 200) differs from the applied gains in blue only:
    // adoption needs both colours off, so blue stays at 192.
    Stats st;
    for (int w = 256; w < 480; ++w) st.rgb(w, 12800, 16900, 10816);  // 128 * g / r = 169, / b = 200
    st.rgb(480, 25000, 25000, 25000);
    AEWB_AewbStatus out{};
    for (int i = 0; i < 60; ++i) out = step(st);
    EXPECT_EQ(s.SelectBgain, 200);
    EXPECT_EQ(s.AppliedBgain, 192);
    EXPECT_EQ(out.gainR, 169 * 4);
    EXPECT_EQ(out.gainB, 192 * 4);
}

// ---- The end of a step ----------------------------------------------------------

TEST_F(Brel2a, FirstStepReportsEverything) {
    Stats st;
    st.fillRaw(12000, 60);
    const AEWB_AewbStatus first = step(st);
    // Gain and shutter, white balance, matrices, sharpness, brightness (up
    // by one although already at its target) and both noise filters off.
    EXPECT_EQ(first.update, AEWB_UPD_GAIN_SHUTTER | AEWB_UPD_WB_GAIN | AEWB_UPD_RGB2RGB |
                                AEWB_UPD_SHARPNESS | AEWB_UPD_BRIGHTNESS | AEWB_UPD_NF1 |
                                AEWB_UPD_NF2);
    EXPECT_EQ(first.exposureTimeInUsec, 0x012C006C);  // awbMin 300, 108 lines at position 483
    EXPECT_EQ(first.sensorGain, 0x80);
    EXPECT_EQ(first.gainR, 676);
    EXPECT_EQ(first.gainGr, 512);
    EXPECT_EQ(first.gainGb, 512);
    EXPECT_EQ(first.gainB, 768);
    EXPECT_EQ(first.ipipeGain, 512);
    EXPECT_EQ(first.brightness, 1);
    EXPECT_EQ(first.contrast, 16);
    EXPECT_EQ(first.nf1_enable, 0);
    EXPECT_EQ(first.nf2_enable, 0);
    EXPECT_EQ(s.aewb_frame, 1u);

    const AEWB_AewbStatus second = step(st);
    EXPECT_EQ(second.brightness, 0);
    EXPECT_EQ(second.update, AEWB_UPD_GAIN_SHUTTER | AEWB_UPD_BRIGHTNESS);
    const AEWB_AewbStatus third = step(st);
    EXPECT_EQ(third.brightness, 0);
    EXPECT_EQ(third.update & ~AEWB_UPD_GAIN_SHUTTER, 0);
}

TEST_F(Brel2a, GainDecisionsAtHighGain) {
    // Noise filters on from 71 % of the gain range, off at 9 % and below;
    // sharpness lowered indoors above 70 %; brightness lifted above 90 %.
    s.CameraRestart = 0;
    s.LastSharpness = 128;
    s.GainPosition = 99;
    s.InDoorCondition = 1;
    s.BrightnessErr = 50;
    s.brel_2a_param.update = 0;
    br2A_setSharpness(128);
    EXPECT_EQ(s.LastSharpness, 128 - 2320 / 30);
    EXPECT_EQ(s.brel_2a_param.update, AEWB_UPD_SHARPNESS);

    SetUp();
    Stats st;
    st.fillRaw(600, 60);
    for (int i = 0; i < 100; ++i) step(st);
    AEWB_AewbStatus out = step(st);
    EXPECT_EQ(out.nf1_enable, 1);
    EXPECT_EQ(out.nf2_enable, 1);
    EXPECT_EQ(out.brightness, 30);  // one unit a step up to min(error, 30)
    // A bright scene brings the gain back down and the filters off.
    st.fillRaw(20000, 60);
    bool off = false;
    for (int i = 0; i < 200 && !off; ++i) {
        out = step(st);
        off = out.nf1_enable == 0;
        if (off) {
            EXPECT_LE(s.GainPosition, 9);
            EXPECT_EQ(out.update & (AEWB_UPD_NF1 | AEWB_UPD_NF2), AEWB_UPD_NF1 | AEWB_UPD_NF2);
        }
    }
    EXPECT_TRUE(off);
}

TEST_F(Brel2a, DegenerateScenes) {
    // Black, saturated, green only: the loop goes on, the exposure runs to the
    // end of its range, and no white balance is taken from a missing colour.
    Stats black, saturated, green;
    black.fillRaw(0, 60);
    saturated.fillRaw(0xFFFF, 0);
    for (int w = 0; w < AEWB_MAX_WINDOWS; ++w) green.raw(w, 8000, 0, 0, 8000, 60);
    green.raw(480, 16000, 0, 0, 16000, 60);  // brighter: the others count as grey candidates

    for (int i = 0; i < 100; ++i) step(black);
    EXPECT_EQ(s.giAePos, 1031);

    SetUp();
    AEWB_AewbStatus out{};
    for (int i = 0; i < 100; ++i) out = step(saturated);
    EXPECT_EQ(s.giAePos, 0);
    EXPECT_EQ(out.exposureTimeInUsec & 0xFFFF, 10);

    SetUp();
    for (int i = 0; i < 100; ++i) out = step(green);
    EXPECT_EQ(out.update >> 16, 224);
    EXPECT_EQ(s.awbData.awbFrameCnt, 0u);
    EXPECT_EQ(out.gainR, 169 * 4);
    EXPECT_EQ(out.gainB, 192 * 4);
}

TEST_F(Brel2a, Setters) {
    const struct {
        int (*call)();
        const char* message;
    } bad[] = {
        {[] { return br2A_setContrast(11); }, " Bad argument for contrast adjustment..\n"},
        {[] { return br2A_setContrast(-1); }, " Bad argument for contrast adjustment..\n"},
        {[] { return br2A_setColor(11, 0); }, " Bad argument for color adjustment..\n"},
        {[] { return br2A_setColor(0, 11); }, " Bad argument for color adjustment..\n"},
        {[] { return br2A_setMatrix(5); }, " Bad param for set RGB2RGB Matrix..\n"},
    };
    for (const auto& b : bad) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(b.call(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), b.message);
    }

    EXPECT_EQ(br2A_setColor(2, 10), 0);
    EXPECT_EQ(br2A_setContrast(6), 0);
    EXPECT_EQ(br2A_setDCClamp(-3), 0);
    EXPECT_EQ(br2A_setOtfDpcLevel(2), 0);
    EXPECT_EQ(br2A_setMatrix(0), 0);
    EXPECT_EQ(s.brel_2a_param.update, AEWB_UPD_WB_OFFSET | AEWB_UPD_CONTRAST | AEWB_UPD_DC_CLAMP |
                                          AEWB_UPD_OTF_DPC | AEWB_UPD_RGB2RGB);
    EXPECT_EQ(s.brel_2a_param.block_flag, 1);
    EXPECT_EQ(s.brel_2a_param.contrast, 18u);
    EXPECT_EQ(s.brel_rgb_rgb1.rgb_mul_gb, -451);
    EXPECT_EQ(s.brel_rgb_rgb2.rgb_mul_bb, 270);
    Stats st;
    st.fill(1000, 1000, 1000);
    s.CameraRestart = 0;
    const AEWB_AewbStatus out = step(st);
    EXPECT_EQ(out.wbOffsetR, 14);
    EXPECT_EQ(out.wbOffsetB, 62);
    EXPECT_EQ(out.dcSub, -3);
    EXPECT_EQ(out.otf_dpc_level, 2);
    EXPECT_EQ(s.brel_2a_param.block_flag, 0);
}

}  // namespace
