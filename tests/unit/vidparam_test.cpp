/*
 * Checks the video tables (image sizes, preview resize sizes, bit rates), the camera-angle
 * correction of G-sensor samples, the checksum against a byte-by-byte Adler-32, and the video
 * standard read from the display mode file. Each test calls the function directly with
 * table-driven cases; only the last needs the board fixture, for its file.
 */
#include "core/vidparam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_board.h"

namespace {

// Resolution codes 1 to 6 select the sizes; codes outside that range leave both outputs as they
// were, which the preset 11 and 22 show.
TEST(VideoTables, ImageSize) {
    const int sizes[][2] = {{320, 240}, {640, 480}, {1280, 720}, {1440, 1088}, {1920, 1088}, {2176, 1632}};
    for (int r = 1; r <= 6; ++r) {
        int w = 0, h = 0;
        GetImageWidth(r, &w, &h);
        EXPECT_EQ(w, sizes[r - 1][0]);
        EXPECT_EQ(h, sizes[r - 1][1]);
    }
    for (int r : {0, 7, -1}) {
        int w = 11, h = 22;
        GetImageWidth(r, &w, &h);
        EXPECT_EQ(w, 11);
        EXPECT_EQ(h, 22);
    }
}

TEST(VideoTables, PreviewSize) {
    // The first argument selects the preview width: 736 for 1 and 320 for 0 at 1920 x 1088.
    EXPECT_EQ(GetRszWidth(1, 1920, 1088), 736);
    EXPECT_EQ(GetRszWidth(0, 1920, 1088), 320);
    const struct {
        int tv, width, height, rsz;
    } cases[] = {{1, 1280, 720, 384}, {0, 640, 480, 256},  {0, 1920, 1088, 192},
                 {1, 1920, 1088, 384}, {1, 1440, 1088, 480}, {0, 1280, 9, 192}};
    for (const auto& c : cases) EXPECT_EQ(GetRszHeight(c.tv, c.width, c.height), c.rsz) << c.width;
}

// Rows are resolution codes and columns frame rates, with a third argument of 3 throughout. Codes
// 1 and 2 share a row, and codes 6 and 0 give 0.
TEST(VideoTables, BitRate) {
    const int fps[] = {5, 10, 15, 30, 25};
    const int table[][5] = {
        {352256, 557056, 761856, 1376256, 188416},       // 1
        {352256, 557056, 761856, 1376256, 188416},       // 2
        {966656, 1515520, 1949696, 3301376, 532480},     // 3
        {1531904, 2244608, 2867200, 4489216, 901120},    // 4
        {2023424, 2957312, 3768320, 6291456, 1204224},   // 5
        {0, 0, 0, 0, 0},                                 // 6
    };
    for (int r = 1; r <= 6; ++r)
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(GetBitRate(r, fps[f], 3, 0), table[r - 1][f]) << r << "@" << fps[f];
    EXPECT_EQ(GetBitRate(0, 30, 3, 0), 0);
    // At resolution 2, a rate of 1 with third argument 1 yields 188416, the 25 fps entry of that
    // row.
    EXPECT_EQ(GetBitRate(2, 1, 1, 0), 188416);
    // The test rate replaces only 1920 x 1088 at 30 fps.
    EXPECT_EQ(GetBitRate(5, 30, 3, 1000000), 1000000);
    EXPECT_EQ(GetBitRate(5, 15, 3, 1000000), 3768320);
    EXPECT_EQ(GetBitRate(4, 30, 3, 1000000), 4489216);
}

// Builds the angle record from degrees: the whole degrees, the reference reading rx, ry, rz, and
// the cosine and sine of the angle as floats.
ANGLE_INFO angle(double degrees, int rx, int ry, int rz) {
    const double rad = degrees * M_PI / 180.0;
    return ANGLE_INFO{1, int(degrees), rx, ry, rz, float(std::cos(rad)), float(std::sin(rad))};
}

// At 30 degrees the reference (500, 20, 866) is (0, 20, 1000) turned by the angle, since 1000 x
// sin 30 = 500 and 1000 x cos 30 is about 866. With the reference y removed, the corrected sample
// must be exactly one g along z.
TEST(CamAngle, ReferenceReadsAsOneGDown) {
    const ANGLE_INFO a = angle(30, 500, 20, 866);
    const GSnrData_t in{500, 20, 866};
    GSnrData_t out{-1, -1, -1};
    EXPECT_EQ(AdjCamAngle(&in, &out, a), 0);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 1000);
}

// At 0 degrees only the reference y is subtracted; x and z pass through, the all-zero sample
// included.
TEST(CamAngle, IdentitySubtractsOnlyTheReferenceY) {
    const ANGLE_INFO a = angle(0, 0, 35, 1000);
    const GSnrData_t samples[] = {{12, 40, -980}, {-300, -7, 1200}, {0, 0, 0}};
    for (const GSnrData_t& in : samples) {
        GSnrData_t out{};
        AdjCamAngle(&in, &out, a);
        EXPECT_EQ(out.x, in.x);
        EXPECT_EQ(out.y, in.y - 35);
        EXPECT_EQ(out.z, in.z);
    }
}

TEST(CamAngle, RotatesAboutYAndTruncatesTowardZero) {
    // 90 degrees (c = 0, s = 1), reference (0, 0, 1000): x' = -z + 1000,
    // z' = x + 0. A quarter-turn with fractions shows the truncation.
    const ANGLE_INFO a{1, 90, 0, 0, 1000, 0.0f, 1.0f};
    const GSnrData_t in{250, 9, 400};
    GSnrData_t out{};
    AdjCamAngle(&in, &out, a);
    EXPECT_EQ(out.x, 600);
    EXPECT_EQ(out.y, 9);
    EXPECT_EQ(out.z, 1250);
    const ANGLE_INFO half{1, 0, 0, 0, 0, 0.5f, 0.0f};  // scales by 0.5
    const GSnrData_t odd{-3, 0, 3};
    AdjCamAngle(&odd, &out, half);
    EXPECT_EQ(out.x, -1);     // -1.5 toward zero
    EXPECT_EQ(out.z, 1001);   // 1.5 + 1000 toward zero
}

// Reference Adler-32 that reduces modulo 65521 after every byte, so it needs no block splitting;
// the result packs b into the high 16 bits and a into the low ones.
uint32_t adlerReference(const std::vector<uint8_t>& d) {
    uint32_t a = 1, b = 0;
    for (uint8_t c : d) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

TEST(Checksum, Adler32) {
    const std::string wiki = "Wikipedia";
    // The third argument is the starting sum: 1 begins a fresh Adler-32, and a zero length returns
    // the start unchanged.
    EXPECT_EQ(checksum(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size(), 1), 0x11E60398u);
    const std::vector<uint8_t> ff(6000, 0xFF);  // crosses the 5552-byte block
    EXPECT_EQ(checksum(ff.data(), ff.size(), 1), adlerReference(ff));
    EXPECT_EQ(checksum(ff.data(), 0, 0x12345678), 0x12345678u);
    // Continued sums equal one sum over the whole.
    const uint32_t part = checksum(ff.data(), 3000, 1);
    EXPECT_EQ(checksum(ff.data() + 3000, 3000, part), adlerReference(ff));
}

// Board fixture that gives the test a file tree to write the mode file into.
class VideoStandardTest : public BoardTest {};

// With no file the call fails with -1. NTSC gives factor 10 and PAL 12; the rejected texts return
// -1, and the factor still reads 12 after PAL.
TEST_F(VideoStandardTest, ModeFileSelectsTheYFactor) {
    const std::string mode = "/sys/class/davinci_display/ch0/mode";
    EXPECT_EQ(detectVideoStandard(), -1);  // no file
    const struct {
        const char* text;
        int rc, yFactor;
    } cases[] = {{"NTSC\n", 0, 10}, {"PAL\n", 0, 12}, {"SECAM\n", -1, 12}, {"", -1, 12}};
    for (const auto& c : cases) {
        write(mode, c.text);
        EXPECT_EQ(detectVideoStandard(), c.rc) << c.text;
        EXPECT_EQ(gbl.yFactor, c.yFactor) << c.text;
    }
}

}  // namespace
