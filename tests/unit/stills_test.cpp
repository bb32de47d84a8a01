// The still-image codecs and decoders of the codec manager on the kit's real
// back-ends: photos of camera frames into the card's photo folder (read back
// with libjpeg as any viewer would), H.264 decoding of the x264 back-end's
// stream to the camera's frame numbers, JPEG decoding, G.711 decoding, and
// how every open and decode failure releases what it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "kit/host.h"
#include "kit/still_codecs.h"
#include "media/codecmgr.h"
#include "recording/writer.h"
#include "tests/unit/test_board.h"
#include "tests/unit/venc_harness.h"
#include "vboard/framecode.h"
#include "vboard/scene.h"

namespace {

using kit::Op;

constexpr int kPicW = 640, kPicH = 480;
constexpr char kPhotoDir[] = "/media/mmcblk0p1/photo";

// The board build's engine has no H.264 decoder (no libavcodec there).
bool HaveH264Decoder() { return kit::MakeH264Decoder() != nullptr; }
constexpr char kNoH264Decoder[] = "this build's codec engine has no H.264 decoder";

// Frame `number` of the virtual camera: the scene with its number drawn in.
std::vector<uint8_t> CameraFrame(uint32_t number, int w = kPicW, int h = kPicH) {
    // Holds a luma plane followed by a chroma plane half its size, rows packed at width w: 640 x
    // 480 gives 307200 + 153600 = 460800 bytes.
    std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
    vboard::RenderScene(f.data(), f.data() + size_t(w) * h, w, w, h, vboard::SensorArea{},
                        number, vboard::SensorSettings{});
    // The number is drawn over the rendered scene so that ReadFrameCode can recover it after a
    // lossy encode and decode, which is how the tests match output to input.
    vboard::DrawFrameCode(f.data(), f.data() + size_t(w) * h, w, w, number);
    return f;
}

// A JPEG decoded by libjpeg into its luma (YCbCr output); empty when the
// library refuses the data.
struct Decoded {
    // components is the number of bytes per output pixel: 3 for the YCbCr output asked for below.
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> luma;
};
// mgr comes first, so the p->err pointer libjpeg passes back can be cast to the whole JumpError to
// reach its jump buffer.
struct JumpError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// Reads the header, forces YCbCr output and reads one scanline at a time, keeping only the first
// byte of each pixel. Any libjpeg error longjmps back to the setjmp below, which destroys the
// decompressor and returns an empty Decoded, so width 0 marks refused data.
Decoded DecodeWithLibjpeg(const std::string& data) {
    Decoded d;
    jpeg_decompress_struct c;
    JumpError err;
    c.err = jpeg_std_error(&err.mgr);
    // libjpeg's default error_exit ends the process. A captureless lambda converts to the plain
    // function pointer libjpeg stores, and this one jumps back to the setjmp instead.
    err.mgr.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<JumpError*>(p->err)->jump, 1); };
    // Warnings are dropped so they never mix into the stderr the tests capture and search.
    err.mgr.output_message = [](j_common_ptr) {};
    std::vector<uint8_t> line;
    // setjmp returns 0 on the direct call and nonzero only when error_exit jumps back here.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return Decoded{};
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_read_header(&c, TRUE);
    // With YCbCr output, byte 0 of each pixel is luma, which compares directly with the camera's
    // luma plane.
    c.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&c);
    d.width = int(c.output_width);
    d.height = int(c.output_height);
    d.components = c.output_components;
    // One scanline of interleaved pixels: 640 x 3 = 1920 bytes for the test picture.
    line.resize(size_t(d.width) * size_t(d.components));
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&c, &row, 1);
        // Takes every components-th byte, which is the Y sample of each pixel.
        for (int x = 0; x < d.width; ++x) d.luma.push_back(line[size_t(x * d.components)]);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return d;
}

// Mean absolute difference of two luma planes of width x height (pitches
// given).
double LumaError(const uint8_t* a, int pitchA, const uint8_t* b, int pitchB, int w, int h) {
    // Sums absolute sample differences and divides by the pixel count. A result under 3.0 means
    // the pixels differ by less than 3 levels on average.
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += std::abs(a[y * pitchA + x] - b[y * pitchB + x]);
    return sum / (double(w) * h);
}

// Every test starts with the kit's host state reset and the codec engine open. TearDown closes the
// codecs and the audio encoder, then requires that no codec instance is still alive.
class StillsTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // Photo names carry local time, so a fixed zone makes the test timestamp always map to
        // 120000 in the expected names.
        setenv("TZ", "UTC", 1);
        tzset();
        kit::resetHost();
        ASSERT_EQ(OpenCodecEngine(), 0);
    }
    void TearDown() override {
        close_codec();
        CloseAudioEncoder();
        EXPECT_EQ(kit::liveInstances(), 0) << "every instance deleted";
        BoardTest::TearDown();
    }
};

// Photos, with the video ring (4 MiB, `room` guaranteed at every head)
// filled with a marker the tests look for.
class PhotoTest : public StillsTest {
protected:
    // 4 << 20 = 4194304 bytes.
    static constexpr int32_t kRing = 4 << 20;
    void SetUp() override {
        StillsTest::SetUp();
        // The default room is the largest encode the ring guarantees, so a photo fits unless a
        // test shrinks it.
        SetRing(VIDEO_MAX_ENCODE_BYTES);
        std::filesystem::create_directories(host(kPhotoDir));
        frame_ = CameraFrame(5);
        ce_ = CaptureBufferElement{};
        ce_.timestamp = {1367409600, 250000};  // 2013-05-01 12:00:00 UTC
        ce_.imageWidth = kPicW;
        ce_.imageHeight = kPicH;
        // The whole YUV frame: 460800 bytes at 640 x 480.
        ce_.bufSize = int(frame_.size());
    }
    void SetRing(uint32_t room) {
        // Refills the ring with the 0xAB marker so Touched can later count every byte an encode
        // wrote.
        mem_.assign(kRing, 0xAB);
        SetupSharedBuffer(&g_VideoBuffer, mem_.data(), kRing, room, RING_ALIGN_BYTE);
    }
    std::vector<std::string> Photos() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(host(kPhotoDir)))
            names.push_back(e.path().filename().string());
        return names;
    }
    // Ring bytes changed from the marker at or after `from`.
    size_t Touched(size_t from) const {
        size_t n = 0;
        // Counts differing bytes, not a span, so one untouched byte inside a written region is not
        // counted.
        for (size_t i = from; i < mem_.size(); ++i) n += mem_[i] != 0xAB;
        return n;
    }

    std::vector<uint8_t> mem_;
    std::vector<uint8_t> frame_;
    CaptureBufferElement ce_{};
};

TEST_F(PhotoTest, PhotoOfACameraFrameIsAJpegOfItsSizeNamedByNumberAndLocalTime) {
    testing::internal::CaptureStderr();
    // Quality 90 is also the qvalue the log line checked below must show.
    ASSERT_EQ(InitPhotoEncoder(kPicW, kPicH, 90), 0);
    Ienc1_Handle first = g_hIe;
    // A second init with other settings keeps the first encoder and its 640x480, quality 90 setup.
    EXPECT_EQ(InitPhotoEncoder(320, 240, 50), 0);
    EXPECT_EQ(g_hIe, first) << "an existing encoder is kept";
    // The encoder builds the JPEG at the ring's head. The head and tails are checked afterwards to
    // stay where they are set here.
    g_VideoBuffer.head = 0x2000;
    g_VideoBuffer.tail_normal = g_VideoBuffer.tail_event = 0x1000;
    ASSERT_EQ(EncodePhoto(&ce_, frame_.data(), 0, 7), 0);
    // In POSIX TZ syntax, UTC-9 is nine hours ahead of UTC. With 59 more seconds, 12:00:00 becomes
    // 21:00:59, as the second name expects.
    setenv("TZ", "UTC-9", 1);
    tzset();
    ce_.timestamp.tv_sec += 59;
    // 2147483647 is the largest int32 and has exactly ten digits, so it fills the name's
    // zero-padded number field with no padding.
    ASSERT_EQ(EncodePhoto(&ce_, frame_.data(), 0, 2147483647), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": OpenPhotoEncoder(), width=640, height=480, qvalue=90\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(": JPEG [/media/mmcblk0p1/photo/0000000007_20130501_120000.jpg] encoding"
                       "... successful\n"),
              std::string::npos)
        << err;
    const std::string name = std::string(kPhotoDir) + "/0000000007_20130501_120000.jpg";
    ASSERT_TRUE(exists(name));
    EXPECT_TRUE(exists(std::string(kPhotoDir) + "/2147483647_20130501_210059.jpg"));

    const Decoded d = DecodeWithLibjpeg(read(name));
    ASSERT_EQ(d.width, kPicW);
    ASSERT_EQ(d.height, kPicH);
    EXPECT_EQ(d.components, 3);
    // The JPEG is lossy, so it is checked by average error rather than byte equality.
    EXPECT_LT(LumaError(d.luma.data(), kPicW, frame_.data(), kPicW, kPicW, kPicH), 3.0);
    EXPECT_EQ(vboard::ReadFrameCode(d.luma.data(), kPicW, kPicW, kPicH), 5);
    // The ring served as scratch space only.
    EXPECT_EQ(g_VideoBuffer.head.load(), 0x2000u);
    EXPECT_EQ(g_VideoBuffer.tail_normal.load(), 0x1000u);
    // Both photos share picture and settings, so their first 64 bytes match. The JPEG left at the
    // ring's head therefore starts like the saved file.
    EXPECT_EQ(read(name).substr(0, 64),
              std::string(reinterpret_cast<const char*>(mem_.data()) + 0x2000, 64));
}

TEST_F(PhotoTest, NoPhotoWhenTheRingIsFullTheJpegDoesNotFitOrTheFolderIsMissing) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(InitPhotoEncoder(kPicW, kPicH, 90), 0);
    // Full: the head within the guaranteed room of the event tail.
    g_VideoBuffer.head = 0x10000;
    // The tail sits one byte short of the guaranteed room ahead of the head, so EncodePhoto
    // refuses before encoding and the whole ring stays marker.
    g_VideoBuffer.tail_normal = g_VideoBuffer.tail_event = 0x10000 + VIDEO_MAX_ENCODE_BYTES - 1;
    EXPECT_EQ(EncodePhoto(&ce_, frame_.data(), 0, 1), -1);
    EXPECT_EQ(Touched(0), 0u) << "nothing encoded";

    // A ring that guarantees less room than the JPEG needs: the encoder stops
    // at the room's end.
    SetRing(4096);
    g_VideoBuffer.head = 0x4000;
    EXPECT_EQ(EncodePhoto(&ce_, frame_.data(), 0, 2), -1);
    EXPECT_GT(Touched(0x4000), 0u);
    EXPECT_EQ(Touched(0x4000 + 4096), 0u) << "nothing written past the guaranteed room";

    SetRing(VIDEO_MAX_ENCODE_BYTES);
    // remove without an error_code throws on a non-empty folder, so getting past it shows the two
    // failed encodes left no file. The next encode then cannot open its output.
    std::filesystem::remove(host(kPhotoDir));
    EXPECT_EQ(EncodePhoto(&ce_, frame_.data(), 0, 3), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": J enc buffer is full()...\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": Encoder frame processing FAILED, status = 0x"), std::string::npos) << err;
    EXPECT_NE(err.find(": failed to EncodeJpeg\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": failed to open /media/mmcblk0p1/photo/0000000003_20130501_120000.jpg\n"),
              std::string::npos)
        << err;
    std::filesystem::create_directories(host(kPhotoDir));
    // The recreated folder is empty, confirming the failed open created nothing either.
    EXPECT_TRUE(Photos().empty());

    ClosePhotoEncoder();
    // Closing again with no encoder must leave g_hIe null and do nothing else.
    ClosePhotoEncoder();  // none: nothing happens
    EXPECT_EQ(g_hIe, nullptr);
    EXPECT_EQ(EncodePhoto(&ce_, frame_.data(), 0, 4), -1) << "no encoder";
}

TEST_F(PhotoTest, JpegDecodesBackToThePicture) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(InitPhotoEncoder(kPicW, kPicH, 90), 0);
    ASSERT_EQ(EncodePhoto(&ce_, frame_.data(), 0, 7), 0);
    const std::string jpeg = read(std::string(kPhotoDir) + "/0000000007_20130501_120000.jpg");
    ASSERT_EQ(InitPhotoDecoder(), 0);
    ASSERT_EQ(InitPhotoDecoder(), 0);
    // Two instances are alive: the photo encoder and the newest decoder.
    EXPECT_EQ(kit::liveInstances(), 2) << "the replaced decoder was deleted";
    // Two output buffers: luma first, then chroma.
    ASSERT_EQ(g_hId->minNumOutBufs, 2);
    const size_t lumaRoom = size_t(g_hId->minOutBufSize[0]);
    // The chroma plane starts at minOutBufSize[0], not at 640 x 480, so offsets use lumaRoom.
    std::vector<uint8_t> out(lumaRoom + size_t(g_hId->minOutBufSize[1]), 0);
    const auto* in = reinterpret_cast<const uint8_t*>(jpeg.data());
    ASSERT_EQ(DecodePhoto(in, int(jpeg.size()), out.data(), int(out.size())), 0);
    EXPECT_LT(LumaError(out.data(), kPicW, frame_.data(), kPicW, kPicW, kPicH), 3.0);
    EXPECT_EQ(vboard::ReadFrameCode(out.data(), kPicW, kPicW, kPicH), 5);
    // The chroma plane follows the luma buffer: the scene's colours, roughly.
    EXPECT_LT(LumaError(out.data() + lumaRoom, kPicW, frame_.data() + kPicW * kPicH, kPicW, kPicW, kPicH / 2), 3.0);

    // Both failures return -1 and log a non-fatal process error. The two codes are checked below.
    EXPECT_EQ(DecodePhoto(in, int(jpeg.size()) / 2, out.data(), int(out.size())), -1)
        << "cut short";
    // One byte short of the luma plane alone, so the picture cannot fit.
    EXPECT_EQ(DecodePhoto(in, int(jpeg.size()), out.data(), kPicW * kPicH - 1), -1)
        << "planes larger than the caller's buffer";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": IMGDEC1_process() non-fatal error 0x200\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(": IMGDEC1_process() non-fatal error 0x400\n"),
              std::string::npos)
        << err;
}

// Every open routine releases what it made when a later step fails, and
// the Init routines report it.
TEST_F(StillsTest, FailedOpenDeletesTheInstance) {
    // Each case makes one kit operation fail once via failNext, then expects the open routine's
    // message and no live instance left behind.
    struct Case {
        const char* what;
        Op op;
        std::function<bool()> open;  // true when a codec is there afterwards
        const char* message;
    };
    const Case cases[] = {
        {"h264dec create", Op::VideoDecCreate, [] { return InitVideoDecoder() == 0; },
         ": Failed to open video decode algorithm\n"},
        {"h264dec set", Op::SetParams, [] { return InitVideoDecoder() == 0; },
         ": XDM_SETPARAMS failed, status=-1\n"},
        {"h264dec info", Op::GetBufInfo, [] { return InitVideoDecoder() == 0; },
         ": failed to OpenVideoDecoder()\n"},
        {"jpegenc create", Op::ImageEncCreate, [] { return InitPhotoEncoder(kPicW, kPicH, 80) == 0; },
         ": error: can't open codec jpegenc (0x"},
        {"jpegenc set", Op::SetParams, [] { return InitPhotoEncoder(kPicW, kPicH, 80) == 0; },
         ": could not set PARAMS: 0xFFFFFFFF\n"},
        {"jpegenc info", Op::GetBufInfo, [] { return InitPhotoEncoder(kPicW, kPicH, 80) == 0; },
         ": XDM_GETBUFINFO failed, status=-1\n"},
        {"jpegdec create", Op::ImageDecCreate, [] { return InitPhotoDecoder() == 0; },
         ": can't open codec jpegdec\n"},
        {"jpegdec set", Op::SetParams, [] { return InitPhotoDecoder() == 0; },
         ": XDM_SETPARAMS control failed\n"},
        {"jpegdec info", Op::GetBufInfo, [] { return InitPhotoDecoder() == 0; },
         ": XDM_GETBUFINFO control failed\n"},
        {"g711dec create", Op::SpeechDecCreate, [] { return OpenAudioDecoder() == 0; },
         ": Can't open speech decode algorithm\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The H.264 decoder cases run only when this build's engine can make that decoder.
        if (std::string(c.what).starts_with("h264dec") && !HaveH264Decoder()) continue;
        kit::failNext(c.op);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.open());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(kit::liveInstances(), 0);
        // The injected failure is used up, so the same call now opens exactly one instance.
        EXPECT_TRUE(c.open()) << "the next call succeeds";
        EXPECT_EQ(kit::liveInstances(), 1);
        close_codec();
        // close_codec also closes the codec engine, so it is reopened for the next case.
        ASSERT_EQ(OpenCodecEngine(), 0);
    }
    // Every handle is null after its close, including the audio decoder's.
    EXPECT_EQ(g_hVd, nullptr);
    EXPECT_EQ(g_hIe, nullptr);
    EXPECT_EQ(g_hId, nullptr);
    EXPECT_EQ(g_hSd, nullptr);
}

// Frames 100 to 129 are encoded by the x264 harness and decoded one by one, and each decoded
// picture must show its own camera number.
TEST_F(StillsTest, X264StreamDecodesToTheCameraFrameNumbers) {
    if (!HaveH264Decoder()) GTEST_SKIP() << kNoH264Decoder;
    kit::setVideoBackend(kit::VideoBackend::X264);
    testing_venc::Encoder enc(kPicW, kPicH, 30, 2000000);
    ASSERT_TRUE(enc.ok());
    testing::internal::CaptureStderr();
    ASSERT_EQ(InitVideoDecoder(), 0);
    Vdec2_Handle first = g_hVd;
    // A second init keeps the open decoder and only logs that it is already open.
    EXPECT_EQ(InitVideoDecoder(), 0);
    EXPECT_EQ(g_hVd, first);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": Already VideoDecoder opened\n"),
              std::string::npos);
    ASSERT_EQ(g_hVd->minNumOutBufs, 2);
    // The luma plane in the first slot, the chroma plane in the second.
    std::vector<uint8_t> out(2 * size_t(VDEC_OUT_BUF_SIZE));
    for (uint32_t n = 100; n < 130; ++n) {
        std::vector<uint8_t> frame = CameraFrame(n);
        VIDENC1_OutArgs outArgs{};
        ASSERT_EQ(enc.encode(frame, outArgs), XDM_EOK);
        ASSERT_EQ(DecodeVideo(enc.output(), outArgs.bytesGenerated, out.data(), int(out.size())),
                  0)
            << n;
        EXPECT_EQ(vboard::ReadFrameCode(out.data(), kPicW, kPicW, kPicH), int32_t(n));
        // Chroma is compared once, on the first frame, with a looser bound of 4.0.
        if (n == 100) {
            EXPECT_LT(LumaError(out.data() + VDEC_OUT_BUF_SIZE, kPicW, frame.data() + kPicW * kPicH, kPicW, kPicW,
                                kPicH / 2),
                      4.0)
                << "chroma";
        }
    }
}

TEST_F(StillsTest, DecodeErrorDeletesTheVideoDecoder) {
    if (!HaveH264Decoder()) GTEST_SKIP() << kNoH264Decoder;
    kit::setVideoBackend(kit::VideoBackend::X264);
    testing_venc::Encoder enc(kPicW, kPicH, 30, 2000000);
    std::vector<uint8_t> frame = CameraFrame(1);
    VIDENC1_OutArgs outArgs{};
    ASSERT_EQ(enc.encode(frame, outArgs), XDM_EOK);
    // Keeps a copy of the first encoded frame so the same bytes can be fed to each case.
    const std::vector<uint8_t> idr(enc.output(), enc.output() + outArgs.bytesGenerated);

    struct Case {
        const char* what;
        int outSize;  // bytes of the caller's buffer
        bool inject;
        const char* message;
    };
    const Case cases[] = {
        {"injected fatal error", 2 * VDEC_OUT_BUF_SIZE, true,
         ": VIDDEC2_process() failed with error (-1 ext: 0x8000)\n"},
        // The picture does not fit the caller's buffer: refused, not written
        // past it.
        {"buffer too small", kPicW * kPicH, false,
         ": VIDDEC2_process() non-fatal error (-1 ext: 0x400)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with 0xAB so the check below can prove no byte past outSize was written.
        std::vector<uint8_t> out(2 * size_t(VDEC_OUT_BUF_SIZE), 0xAB);
        testing::internal::CaptureStderr();
        ASSERT_EQ(InitVideoDecoder(), 0);
        if (c.inject) kit::failNext(Op::VideoDecProcess);
        // A decode error returns 4 and deletes the decoder. The next call returns 3, because g_hVd
        // is then null.
        EXPECT_EQ(DecodeVideo(idr.data(), int(idr.size()), out.data(), c.outSize), 4);
        EXPECT_EQ(g_hVd, nullptr);
        // The harness encoder stays alive across the cases.
        EXPECT_EQ(kit::liveInstances(), 1) << "the encoder only";
        EXPECT_EQ(DecodeVideo(idr.data(), int(idr.size()), out.data(), c.outSize), 3);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find(": g_hVd is NULL\n"), std::string::npos) << err;
        // For the too-small buffer, outSize is 307200, so every byte after it must still be
        // marker.
        EXPECT_EQ(std::count(out.begin() + c.outSize, out.end(), 0xAB),
                  std::ptrdiff_t(out.size()) - c.outSize);
    }
    // Data that are no H.264 at all.
    testing::internal::CaptureStderr();
    ASSERT_EQ(InitVideoDecoder(), 0);
    std::vector<uint8_t> out(2 * size_t(VDEC_OUT_BUF_SIZE));
    // A start code followed by bytes that are not a valid picture: also a decode error, which
    // deletes the decoder.
    const std::vector<uint8_t> junk = {0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x12, 0x34};
    EXPECT_EQ(DecodeVideo(junk.data(), int(junk.size()), out.data(), int(out.size())), 4);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_hVd, nullptr);
}

// The standard A-law expansion, written out independently of the kit.
int16_t ALawToLinear(uint8_t code) {
    // XOR with 0x55 undoes the inversion of alternate bits that A-law applies.
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    t += seg == 0 ? 8 : 0x108;
    if (seg > 1) t <<= seg - 1;
    return int16_t((a & 0x80) ? t : -t);
}

TEST_F(StillsTest, G711RoundTripFollowsTheStandardTable) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(OpenAudioEncoder(), 0);
    ASSERT_EQ(OpenAudioDecoder(), 0);
    ASSERT_EQ(OpenAudioDecoder(), 0);
    // Two instances are alive: the audio encoder and the newest decoder.
    EXPECT_EQ(kit::liveInstances(), 2) << "the replaced decoder was deleted";
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": OpenAudioDecoder\n"),
              std::string::npos);

    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[size_t(i)] = uint8_t(i);
    std::vector<int16_t> pcm(256);
    // framesRejected starts at 77 so the test can show that decoding leaves it alone.
    G711DecodeState state{0, 0, 77};
    // 256 one-byte codes expand to 256 16-bit samples, which is 512 bytes.
    ASSERT_EQ(DecodeAudio(codes.data(), 256, reinterpret_cast<uint8_t*>(pcm.data()), 512, &state),
              0);
    EXPECT_EQ(state.frameSize, 256);
    EXPECT_EQ(state.decodedSize, 512);
    EXPECT_EQ(state.framesRejected, 77) << "left alone";
    for (int i = 0; i < 256; ++i) EXPECT_EQ(pcm[size_t(i)], ALawToLinear(uint8_t(i))) << i;
    // 0xD5 ^ 0x55 = 0x80: segment 0 and mantissa 0 give 8, and the sign bit makes it positive.
    EXPECT_EQ(pcm[0xD5], 8);
    EXPECT_EQ(pcm[0xFA], 1008);

    // Every code survives encoding its own expansion.
    std::vector<uint8_t> again(256);
    // n carries the output room in and the number of codes written out.
    int n = 256;
    ASSERT_EQ(EncodeAudio(reinterpret_cast<const uint8_t*>(pcm.data()), 512, again.data(), &n), 0);
    EXPECT_EQ(n, 256);
    EXPECT_EQ(again, codes);

    // 400 codes of 0xD5 need 800 bytes of output.
    std::vector<uint8_t> in(400, 0xD5), out(800);
    ASSERT_EQ(DecodeAudio(in.data(), 400, out.data(), 800, &state), 0);
    EXPECT_EQ(state.frameSize, 400);
    EXPECT_EQ(state.decodedSize, 800);
    testing::internal::CaptureStderr();
    // One byte short for all samples, so the call fails while frameSize still reports the 400
    // input codes.
    EXPECT_EQ(DecodeAudio(in.data(), 400, out.data(), 799, &state), -1) << "no room for all";
    EXPECT_EQ(state.frameSize, 400);
    CloseAudioDecoder();
    // Once the decoder is closed, decoding fails as well.
    EXPECT_EQ(DecodeAudio(in.data(), 400, out.data(), 800, &state), -1) << "no decoder";
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  ": SPHDEC1_process() failed with error (-1 ext: 0x400)\n"),
              std::string::npos);
}

}  // namespace
