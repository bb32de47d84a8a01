// The WAV reader of the alarm sounds: opens a file with a canonical 44-byte
// PCM header ("RIFF", "WAVE", a 16-byte "fmt " chunk, then "data"), checks
// the header field by field and leaves the stream at the first sample.
#pragma once

#include <cstdint>
#include <cstdio>

// An open WAV file.
struct struct_wav {
    FILE* pFile;
    uint32_t samplingRate;  // Hz
    uint16_t numOfChannels;
    uint16_t numOfBitsPerSample;
    uint16_t numOfBytesPerSample;
    uint16_t numOfBytesPerFrame;
    uint32_t fos;  // not filled by the reader
    uint32_t fosOfChunkSize;
    uint32_t fosOfSubchunk2Size;
    uint32_t szOfWavData;  // the RIFF chunk size
    uint32_t szOfPcmData;  // the data chunk size, as the header says
    uint32_t numOfFrames;  // from the data chunk size
    uint32_t fileSize;
};

inline constexpr uint32_t MinOfFs = 8000;
inline constexpr uint32_t MaxOfFs = 48000;
inline constexpr unsigned MinOfChannels = 1;
inline constexpr unsigned MaxOfChannels = 2;
inline constexpr unsigned MinOfBytesPerSample = 1;
inline constexpr unsigned MaxOfBytesPerSample = 2;

// Chunk identifiers as little-endian 32-bit words.
constexpr uint32_t WavId(const char (&id)[5]) {
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 |
           uint32_t(uint8_t(id[2])) << 16 | uint32_t(uint8_t(id[3])) << 24;
}
inline constexpr uint32_t wavId_RIFF = WavId("RIFF");
inline constexpr uint32_t wavId_WAVE = WavId("WAVE");
inline constexpr uint32_t wavId_fmt0 = WavId("fmt ");
inline constexpr uint32_t wavId_data = WavId("data");

inline constexpr uint32_t WAV_HEADER_BYTES = 44;

// The reader's results, returned negated.
enum myWavLibErrors {
    OK = 0,
    errWavInvalidFs = 1,
    errWavInvalidChannels = 2,
    errWavInvalidSampleDataSize = 3,
    errWavWriteOpen = 4,
    errWavReadOpen = 5,
    errWavFileIO = 6,
    errWavHeadSizeInvalid = 7,
    errWavHeadIsNotRiff = 8,
    errWavHeadWavDatSizeInvalid = 9,
    errWavHeadIsNotWave = 10,
    errWavHeadIsNotFmt0 = 11,
    errWavHeadSub1SzNot16 = 12,
    errWavHeadFmtIsNotPcm = 13,
    errWavHeadBytesPerSampleInvalid = 14,
    errWavHeadIsNotData = 15,
    errWavHeadByteRateInvalid = 16,
    errWavHeadWavDataSizeInvalid = 17,
    errWavHeadPcmDataSizeInvalid = 18,
    errWavReadNullSamples = 19,
    errWavUNKNOWN = 20,
};

// 0 with the record filled and the stream at byte 44, or a negated
// myWavLibErrors (the file is then closed). The data chunk size is taken as
// the header gives it: a reader of the samples must expect fewer.
int wavReadOpen(struct_wav* wav, const char* path);
// Closes the stream if open; 0.
int wavReadClose(struct_wav* wav);

// 0 for 8000..48000 Hz, else -1.
int wavChkSamplingRate(uint32_t rate);
// 0 for 1 or 2 channels, else -2.
int wavChkNumOfCnannels(unsigned channels);
// 0 for 1 or 2 bytes, else -3.
int wavChkBytesPerSample(unsigned bytes);
// The byte check of bits / 8.
int wavChkBitsPerSample(unsigned bits);
