// The WAV reader (see wav.h). The checks run in the header's order; the
// first that fails gives the result.
#include "media/wav.h"

namespace {

// Builds a value from four bytes, least significant first, as RIFF stores its fields: bytes 2C 00
// 00 00 give 44.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Results are negated, so errWavFileIO (6) is returned as -6, while OK stays 0.
int Fail(myWavLibErrors e) { return -int(e); }

// The file's size, then its header, checked; the stream ends at byte 44.
int ReadHeader(struct_wav* w, FILE* f) {
    // off_t, not long: on the board a long has 32 bits.
    if (fseeko(f, 0, SEEK_END) != 0) return Fail(errWavFileIO);
    const off_t size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) return Fail(errWavFileIO);
    if (size < off_t(WAV_HEADER_BYTES)) return Fail(errWavHeadSizeInvalid);
    // A RIFF file cannot describe more than 4 GiB + 7 bytes.
    if (uint64_t(size) > UINT32_MAX) return Fail(errWavHeadWavDatSizeInvalid);
    w->fileSize = uint32_t(size);
    uint8_t h[WAV_HEADER_BYTES];
    if (std::fread(h, 1, sizeof h, f) != sizeof h) return Fail(errWavFileIO);

    if (Le32(h) != wavId_RIFF) return Fail(errWavHeadIsNotRiff);
    w->szOfWavData = Le32(h + 4);
    // The RIFF size counts all bytes after its own 8-byte id and size, so a 1044-byte file must
    // declare 1036; the 64-bit sum cannot wrap.
    if (uint64_t(w->szOfWavData) + 8 != uint64_t(size)) return Fail(errWavHeadWavDatSizeInvalid);
    if (Le32(h + 8) != wavId_WAVE) return Fail(errWavHeadIsNotWave);
    if (Le32(h + 12) != wavId_fmt0) return Fail(errWavHeadIsNotFmt0);
    if (Le32(h + 16) != 16) return Fail(errWavHeadSub1SzNot16);
    if (Le16(h + 20) != 1) return Fail(errWavHeadFmtIsNotPcm);

    w->numOfChannels = Le16(h + 22);
    // These checks return their own -1, -2 or -3, passed on unchanged instead of a negated
    // myWavLibErrors.
    if (const int r = wavChkNumOfCnannels(w->numOfChannels)) return r;
    w->samplingRate = Le32(h + 24);
    if (const int r = wavChkSamplingRate(w->samplingRate)) return r;
    const uint32_t byteRate = Le32(h + 28);
    w->numOfBytesPerFrame = Le16(h + 32);
    // The channel count was checked to be 1 or 2, so this cannot divide by zero; a 4-byte stereo
    // frame gives 2.
    w->numOfBytesPerSample = uint16_t(w->numOfBytesPerFrame / w->numOfChannels);
    w->numOfBitsPerSample = Le16(h + 34);
    if (const int r = wavChkBitsPerSample(w->numOfBitsPerSample)) return r;
    // 16 bits per sample need 2 bytes per sample, so a 16-bit stereo file with a 2-byte frame is
    // refused here.
    if (w->numOfBitsPerSample != 8u * w->numOfBytesPerSample)
        return Fail(errWavHeadBytesPerSampleInvalid);

    if (Le32(h + 36) != wavId_data) return Fail(errWavHeadIsNotData);
    w->szOfPcmData = Le32(h + 40);
    // 16-bit stereo at 44100 Hz needs 176400; the product is taken in 64 bits so it cannot wrap.
    if (uint64_t(byteRate) !=
        uint64_t(w->numOfBytesPerSample) * w->numOfChannels * w->samplingRate)
        return Fail(errWavHeadByteRateInvalid);

    // The checks above leave at least one byte per frame.
    w->numOfFrames = w->szOfPcmData / w->numOfBytesPerFrame;
    if (w->numOfFrames == 0) return Fail(errWavReadNullSamples);
    return OK;
}

}  // namespace

int wavChkSamplingRate(uint32_t rate) { return rate >= MinOfFs && rate <= MaxOfFs ? 0 : -1; }

int wavChkNumOfCnannels(unsigned channels) {
    return channels >= MinOfChannels && channels <= MaxOfChannels ? 0 : -2;
}

int wavChkBytesPerSample(unsigned bytes) {
    return bytes >= MinOfBytesPerSample && bytes <= MaxOfBytesPerSample ? 0 : -3;
}

int wavChkBitsPerSample(unsigned bits) { return wavChkBytesPerSample(bits / 8); }

int wavReadOpen(struct_wav* wav, const char* path) {
    *wav = struct_wav{};
    FILE* f = std::fopen(path, "rb");
    if (!f) return Fail(errWavReadOpen);
    const int r = ReadHeader(wav, f);
    if (r != OK) {
        std::fclose(f);
        return r;
    }
    // The stream is kept only once every check has passed.
    wav->pFile = f;
    return OK;
}

int wavReadClose(struct_wav* wav) {
    if (wav->pFile) std::fclose(wav->pFile);
    // With pFile cleared, a second close is a no-op.
    wav->pFile = nullptr;
    return 0;
}
