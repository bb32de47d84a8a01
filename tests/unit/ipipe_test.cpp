// The image pipe's set-up on the virtual previewer and resizer: the preview
// placement, the open retry, failures closing the device, and the tuning
// files taken whole or refused whole with the driver's defaults kept.
#include "media/ipipe.h"

#include <gtest/gtest.h>

#include <string>

#include "board/clock.h"
#include "camera_fixture.h"

namespace {

using ImagePipeTest = CameraBoardTest;

// Counts matches that may overlap, since each search restarts one character after the last hit;
// Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each row gives the resize height and the offsets that centre it in the 736 by 480 frame. For 384
// rows, (480 − 384) / 2 = 48 rows of 736 bytes gives the luma offset 35328, and the chroma offset
// 52992 is 1.5 times that. At the full 480 rows both offsets are 0.
TEST_F(ImagePipeTest, ResizerCentresThePreviewInTheDisplayFrame) {
    const struct {
        int rszHeight;
        uint32_t yOffset, cOffset;
    } rows[] = {{384, 35328, 52992}, {480, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rszHeight);
        const int fd = Resizer_continuous_config(736, 480, 736, r.rszHeight);
        ASSERT_GE(fd, 0);
        // Continuous mode holds only while the descriptor is open; deleting it must put the
        // resizer back to single shot, as checked below.
        EXPECT_EQ(vboard::ResizerMode(), IMP_MODE_CONTINUOUS);
        const rsz_continuous_config c = vboard::ResizerConfig();
        EXPECT_EQ(c.output1.enable, 1);
        EXPECT_EQ(c.output2.enable, 1);
        EXPECT_EQ(c.output2.width, 736u);
        EXPECT_EQ(c.output2.height, uint32_t(r.rszHeight));
        EXPECT_EQ(c.output2.pix_fmt, IPIPE_YUV420SP);
        EXPECT_EQ(c.output2.user_y_ofst, r.yOffset);
        EXPECT_EQ(c.output2.user_c_ofst, r.cOffset);
        // What the recorder does not set goes back as the driver gave it.
        const rsz_continuous_config d = vboard::cam::DefaultResizerConfig();
        // The input settings are compared byte for byte, so a single field the recorder changed by
        // mistake fails here.
        EXPECT_EQ(std::memcmp(c.input_settings, d.input_settings, sizeof d.input_settings), 0);
        EXPECT_EQ(c.output1.width, d.output1.width);
        EXPECT_EQ(Resizer_continuous_delete(fd), 0);
        EXPECT_EQ(vboard::ResizerMode(), IMP_MODE_SINGLE_SHOT);
        EXPECT_TRUE(descriptorsClosed());
    }
    // Deleting with -1 must succeed and touch nothing, so a caller can tear down after a failed
    // set-up without checking the descriptor.
    EXPECT_EQ(Resizer_continuous_delete(-1), 0);  // nothing to close
}

// The monotonic clock is compared exactly, so each failed open must cost exactly one 10 ms wait.
// Two injected failures cost 2 × 10 ms = 20000 µs.
TEST_F(ImagePipeTest, ResizerOpenIsRetriedEvery10MsFor501Attempts) {
    injectFault("resizer", "open 2\n");
    int64_t start = ws_mono_us();
    const int fd = Resizer_continuous_config(736, 480, 736, 384);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ws_mono_us() - start, 20000);
    Resizer_continuous_delete(fd);

    // With 600 failures queued, all 501 attempts fail, with a wait before each of the last 500:
    // 500 × 10 ms = 5 s. The fault counter drops from 600 to 600 − 501 = 99, which shows no
    // attempt is made after the last one.
    injectFault("resizer", "open 600\n");
    start = ws_mono_us();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Resizer_continuous_config(736, 480, 736, 384), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open resize device"),
              std::string::npos);
    EXPECT_EQ(ws_mono_us() - start, 5000000);
    EXPECT_EQ(read("/vboard/resizer.fail"), "open 99\n");
}

// Each row makes one driver request fail once. The set-up must then return -1, print the row's
// message and leave no descriptor open, whichever request failed.
TEST_F(ImagePipeTest, AFailedRequestClosesTheDevice) {
    const struct {
        const char* device;
        const char* fault;
        const char* message;
    } rows[] = {
        {"resizer", "s_oper_mode 1", "Can't set operation mode (Input/output error)"},
        {"resizer", "g_oper_mode 1", "Can't get operation mode (Input/output error)"},
        {"resizer", "mode 1", "Failed to set mode to continuous in resizer"},
        {"resizer", "s_config 1", "Error in setting default configuration in resizer"},
        {"resizer", "g_config 1", "Error in getting channel configuration from resizer"},
        {"previewer", "open 1", "Cannot open previewer device"},
        {"previewer", "s_oper_mode 1", "Can't set operation mode in previewer"},
        {"previewer", "g_oper_mode 1", "Can't get operation mode from previewer"},
        {"previewer", "mode 1", "failed to set mode to continuous in previewer"},
        {"previewer", "s_config 1", "Error in setting default previewer configuration"},
        {"previewer", "g_config 1", "Error in setting default previewer configuration"},
        {"previewer", "module8 1", "Error in Setting Gamma Correction params from driver"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fault);
        injectFault(r.device, std::string(r.fault) + "\n");
        testing::internal::CaptureStderr();
        // Faults on the previewer drive the previewer set-up with the colour pattern on, so the
        // gamma request (module8) is reached.
        const bool resizer = std::string(r.device) == "resizer";
        EXPECT_EQ(resizer ? Resizer_continuous_config(736, 480, 736, 384)
                          : Previewer_continuous_config(1),
                  -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(r.message), std::string::npos);
        EXPECT_TRUE(descriptorsClosed());
    }
}

// No tuning file exists here. Three "Can't access" lines match the three files the next test
// writes (nf1, nf2, gamma). The two noise filters and the gamma module then fail validation, and
// each falls back to the driver defaults.
TEST_F(ImagePipeTest, WithoutTuningFilesEveryModuleKeepsTheDriverDefaults) {
    testing::internal::CaptureStderr();
    const int fd = Previewer_continuous_config(1);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Count(err, "Can't access"), 3u);
    EXPECT_EQ(Count(err, "failed to validate_nf_params()"), 2u);
    EXPECT_EQ(Count(err, "failed to validate_gamma_params()"), 1u);
    // All eight modules must be set, and each with the driver's defaults, not with a partly read
    // file.
    for (int id : {PREV_NF1, PREV_NF2, PREV_WB, PREV_RGB2RGB_1, PREV_RGB2RGB_2, PREV_GAMMA,
                   PREV_LUM_ADJ, PREV_YEE}) {
        const vboard::PreviewerModule m = vboard::PreviewerModuleState(id);
        EXPECT_TRUE(m.set) << id;
        EXPECT_TRUE(m.defaults) << id;
    }
    EXPECT_EQ(vboard::PreviewerMode(), IMP_MODE_CONTINUOUS);
    const prev_continuous_config c = vboard::PreviewerConfig();
    // The colour pattern asked for with argument 1 must reach the config word by word, red on odd
    // lines and odd pixels.
    EXPECT_EQ(c.col_pat.olop, uint32_t(IPIPE_RED));
    EXPECT_EQ(c.col_pat.olep, uint32_t(IPIPE_GREEN_RED));
    EXPECT_EQ(c.col_pat.elop, uint32_t(IPIPE_GREEN_BLUE));
    EXPECT_EQ(c.col_pat.elep, uint32_t(IPIPE_BLUE));
    const prev_continuous_config d = vboard::cam::DefaultPreviewerConfig();
    EXPECT_EQ(std::memcmp(c.input_settings, d.input_settings, sizeof d.input_settings), 0);
    EXPECT_EQ(Previewer_continuous_delete(fd), 0);
    EXPECT_TRUE(descriptorsClosed());

    // Without the colour pattern the set-up stops after the defaults.
    vboard::ResetCamera();
    // Argument 0 is the plain set-up; white balance, one of the tuned modules, must stay unset.
    const int plain = Previewer_continuous_config(0);
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(vboard::PreviewerModuleState(PREV_WB).set);
    Previewer_continuous_delete(plain);
}

TEST_F(ImagePipeTest, ValidTuningFilesReachTheirModules) {
    write("/media/mmcblk0p1/nf1.cfg",
          "en = 1\nspread_val = 3\ngr_sample_meth = 1\nshft_val = 2\napply_lsc_gain = 1\n"
          "edge_det_min_thr = 100\nedge_det_max_thr = 2047\n"
          "thr = 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023\n"
          "str = 31, 0, 1, 2, 3, 4, 5, 6\n# tuned on the bench\n");
    // Windows line ends and no spaces around "=" must still parse, and the keys left out keep
    // their values.
    write("/media/mmcblk0p1/nf2.cfg", "en = 0\r\nthr=1,2,3,4,5,6,7,8\r\n");
    // tbl_size 0 selects the 64-entry table. The slope lines may carry leading spaces.
    write("/media/mmcblk0p1/gamma.cfg",
          "bypass_r = 0\nbypass_g = 0\nbypass_b = 1\ntbl_sel = 0\ntbl_size = 0\n4\n4\n  4\n");
    const int fd = Previewer_continuous_config(1);
    ASSERT_GE(fd, 0);

    const vboard::PreviewerModule nf1 = vboard::PreviewerModuleState(PREV_NF1);
    ASSERT_FALSE(nf1.defaults);
    ASSERT_EQ(nf1.param.size(), sizeof(prev_nf));
    prev_nf n;
    std::memcpy(&n, nf1.param.data(), sizeof n);
    EXPECT_EQ(n.en, 1);
    EXPECT_EQ(n.spread_val, 3);
    // gr_sample_meth 1 in the file must become the diamond sampling method.
    EXPECT_EQ(n.gr_sample_meth, IPIPE_NF_DIAMOND);
    EXPECT_EQ(n.shft_val, 2);
    EXPECT_EQ(n.apply_lsc_gain, 1);
    EXPECT_EQ(n.edge_det_min_thr, 100);
    EXPECT_EQ(n.edge_det_max_thr, 2047);
    EXPECT_EQ(n.thr[7], 1023);
    EXPECT_EQ(n.str[0], 31);
    EXPECT_EQ(n.str[7], 6);
    const vboard::PreviewerModule nf2 = vboard::PreviewerModuleState(PREV_NF2);
    ASSERT_FALSE(nf2.defaults);
    std::memcpy(&n, nf2.param.data(), sizeof n);
    EXPECT_EQ(n.thr[0], 1);
    EXPECT_EQ(n.thr[7], 8);

    const vboard::PreviewerModule gamma = vboard::PreviewerModuleState(PREV_GAMMA);
    ASSERT_FALSE(gamma.defaults);
    prev_gamma g;
    std::memcpy(&g, gamma.param.data(), sizeof g);
    EXPECT_EQ(g.bypass_b, 1);
    EXPECT_EQ(g.tbl_size, IPIPE_GAMMA_TBL_SZ_64);
    ASSERT_EQ(gamma.table_r.size(), 64u);
    // Each entry's offset is the sum of the slopes before it: 0, 4, 8. The fourth entry has no
    // line in the file, so it stays zeroed.
    const ipipe_gamma_entry want[4] = {{4, 0}, {4, 4}, {4, 8}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gamma.table_g[size_t(i)].slope, want[i].slope) << i;
        EXPECT_EQ(gamma.table_g[size_t(i)].offset, want[i].offset) << i;
    }
    Previewer_continuous_delete(fd);
}

TEST_F(ImagePipeTest, NoiseFilterFilesAreTakenOrRefusedWhole) {
    // The "# " prefix plus 300 dashes is 302 characters, over the 255 that a line may hold. The
    // comment row of 253 dashes below is exactly 255 and passes.
    const std::string longLine = "# " + std::string(300, '-') + "\n";
    const struct {
        std::string file;
        bool accepted;
    } rows[] = {
        {"thr = 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023\nen = 1\n", true},
        {"", true},
        {"thr = 1, 2, 3, 4, 5, 6, 7, 8 ; the rest is not read\n", true},
        {"# " + std::string(253, '-') + "\nen = 1\n", true},  // 255 characters: still a line
        {"shft_val = 4\n", false},                          // out of range
        {"shft_val = 259\n", false},                        // would read as 3 in 8 bits
        {"en = 257\n", false},                              // would read as 1
        {"en = 2\n", false},
        {"edge_det_max_thr = 2048\n", false},
        {"str = 1, 2, 3, 4, 5, 6, 7, 32\n", false},
        {"thr = 1, 2, 3, 4, 5, 6, 7\n", false},             // short
        {"thr = 1, 2, x, 4, 5, 6, 7, 8\n", false},          // not a number
        {"en = -1\n", false},
        {"spread_val =\n", false},
        {"en = 99999999999999999999\n", false},
        {longLine + "en = 1\n", false},                     // overlong
        {"en = 1\n" + std::string(256, '1') + "\n", false},
    };
    // A file counts as accepted only when the reader and the validator both return 0. Range faults
    // may be caught by either one, so the test does not say which.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.substr(0, 60));
        write("/media/mmcblk0p1/nf1.cfg", r.file);
        prev_nf nf;
        const int read = ReadNoiseFilterCfg(&nf, PREV_NF1);
        EXPECT_EQ(read == 0 && validate_nf_params(&nf) == 0, r.accepted);
    }
    prev_nf nf;
    // Module number 5 is not a noise filter, so the reader refuses it. The struct must still be
    // filled (en reads 255), so a caller never goes on with uninitialised fields.
    EXPECT_EQ(ReadNoiseFilterCfg(&nf, 5), -1);
    EXPECT_EQ(nf.en, 255);
}

TEST_F(ImagePipeTest, GammaFilesAreTakenOrRefusedWhole) {
    std::string slopes512 = "tbl_size = 3\n";
    // tbl_size 3 with 600 slope lines of 1: the first 512 entries are taken, and their offsets
    // reach only 511, within range.
    for (int i = 0; i < 600; ++i) slopes512 += "1\n";
    const struct {
        std::string file;
        bool accepted;
    } rows[] = {
        {"4\n4\n4\n", true},
        {"tbl_sel = 1\n", true},  // the ROM table, no entries needed
        {"500\n500\n500\n", true},
        {"500\n500\n500\n1\n", false},  // the running offset passes 1023
        {"1024\n", false},
        {"70000\n", false},
        {"bypass_r = 2\n", false},
        {"bypass_g = 256\n", false},
        {"bypass_b = x\n", false},
        {"tbl_size = 9\n4\n", false},
        {slopes512, true},  // 512 entries taken, the rest ignored
        {"a comment\n7\n", true},
        {"# " + std::string(300, '-') + "\n4\n", false},
    };
    // As with the noise filter, acceptance is the reader and the validator together. In the "500"
    // rows the offsets 0, 500 and 1000 pass, and a fourth entry would start at 1500.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.substr(0, 40));
        write("/media/mmcblk0p1/gamma.cfg", r.file);
        prev_gamma g;
        // The reader fills these caller-owned arrays and points the prev_gamma struct at them, so
        // they must outlive any use of g.
        ipipe_gamma_entry tr[MAX_SIZE_GAMMA], tb[MAX_SIZE_GAMMA], tg[MAX_SIZE_GAMMA];
        const int read = ReadGammaCfg(&g, tr, tb, tg);
        EXPECT_EQ(read == 0 && validate_gamma_params(&g) == 0, r.accepted);
    }
}

TEST_F(ImagePipeTest, GammaTablesAreClearedBeforeReading) {
    prev_gamma g;
    ipipe_gamma_entry tr[MAX_SIZE_GAMMA], tb[MAX_SIZE_GAMMA], tg[MAX_SIZE_GAMMA];
    // The sentinel 0x777 in every entry shows whether the reader zeroes the whole table or only
    // writes the entries the file gives.
    for (auto* t : {tr, tb, tg}) std::fill(t, t + MAX_SIZE_GAMMA, ipipe_gamma_entry{0x777, 0x777});
    write("/media/mmcblk0p1/gamma.cfg", "tbl_size = 3\n9\n");
    ASSERT_EQ(ReadGammaCfg(&g, tr, tb, tg), 0);
    // The struct keeps the caller's red array itself, not a copy.
    EXPECT_EQ(g.table_r, tr);
    // The single slope 9 must land in entry 0, and every later entry must read 0 instead of the
    // sentinel.
    EXPECT_EQ(tb[0].slope, 9);
    for (int i = 1; i < MAX_SIZE_GAMMA; ++i) {
        ASSERT_EQ(tr[i].slope, 0) << i;
        ASSERT_EQ(tg[i].offset, 0) << i;
    }
    EXPECT_EQ(validate_gamma_params(&g), 0);

    // With the file gone the read fails, yet the red table is still cleared and table_r is left
    // null. Stale entries then cannot reach the driver through a leftover pointer.
    std::filesystem::remove(host("/media/mmcblk0p1/gamma.cfg"));
    std::fill(tr, tr + MAX_SIZE_GAMMA, ipipe_gamma_entry{0x777, 0x777});
    EXPECT_EQ(ReadGammaCfg(&g, tr, tb, tg), -1);
    EXPECT_EQ(tr[0].slope, 0);
    EXPECT_EQ(g.table_r, nullptr);
}

}  // namespace
