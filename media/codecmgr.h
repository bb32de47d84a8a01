// The codec manager: the one codec engine "codec", the H.264 encoder that
// writes each captured frame straight into the video ring, forced IDR frames
// and bit-rate changes, and the handles of every codec instance; also the
// still-image codecs and decoders for photos and playback (the H.264 and
// JPEG decoders, the JPEG encoder with the photo file, the G.711 decoder),
// which nothing in this product calls.
//
// OpenCodecEngine, InitVideoEncoder, InitVideoDecoder and InitPhotoEncoder
// return at once when their handle exists; InitPhotoDecoder,
// OpenAudioDecoder and OpenAudioEncoder make a new instance on every call
// (the first two release the one they replace). An Open routine that fails
// releases what it created. A Close call releases the instance, frees its
// object and clears the handle.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "core/global.h"
#include "kit/dmai.h"

// One captured frame handed to EncodeVideo (filled by the capture thread).
struct CaptureBufferElement {
    int ch;
    timeval timestamp;
    int imageWidth;
    int imageHeight;
    unsigned int bitrate;
    int bufSize;  // bytes of one capture frame
    int frameRate;
    GSnrData_t gsnrData;
    G_GPS_DATA gpsData;
};

// Results of EncodeVideo.
enum {
    ENCODE_VIDEO_OK = 0,
    ENCODE_VIDEO_FORCED_IDR = 100,  // encoded as the IDR frame that was asked for
    ENCODE_VIDEO_RING_FULL = 2,     // nothing published; the frame is skipped
    ENCODE_VIDEO_NO_ENCODER = 3,
    ENCODE_VIDEO_FAILED = 4,
    ENCODE_VIDEO_BAD_SIZE = 5,
    ENCODE_VIDEO_BAD_TYPE = 6,
};

extern Engine_Handle g_hEngine;
extern Venc1_Handle g_hVe;
extern Vdec2_Handle g_hVd;
extern Ienc1_Handle g_hIe;
extern Idec1_Handle g_hId;
extern SPHENC1_Handle g_hSe;
extern SPHDEC1_Handle g_hSd;

int OpenCodecEngine();  // 0 (also when open), -1
void CloseCodecEngine();  // the engine only; instances are closed by their owners

// Creates the H.264 encoder into g_hVe unless one exists. Frame rate first.
int InitVideoEncoder(int frameRate, int imageWidth, int imageHeight, int bitrate);
Venc1_Handle OpenVideoEncoder(Engine_Handle hEngine, int width, int height, int bitrate, int fps);
// Each Close call deletes its instance if any, frees the object and clears
// the handle; with no handle it does nothing.
void CloseVideoEncoder();
void CloseVideoDecoder();
void ClosePhotoEncoder();
void ClosePhotoDecoder();
void CloseAudioDecoder();
// Releases the video encoder, the JPEG encoder, the video decoder, the JPEG
// decoder and the speech decoder, then closes the engine. Returns 0. The
// speech encoder is its thread's to release, before this.
int close_codec();

// Encodes the capture frame at `start` into the video ring's head element
// and publishes it; one of the ENCODE_VIDEO_* results. With isForceI the
// frame is made an IDR and `bitrate` applies from it. The encoder is never
// given more room than a ring element holds (VIDEO_MAX_FRAME_BYTES), and a
// size it reports beyond the room it was given is ENCODE_VIDEO_BAD_SIZE.
int EncodeVideo(CaptureBufferElement* ce, uint8_t* start, int capBufIdx, int isForceI,
                int bitrate);
int EncodeH264(Venc1_Handle hVe, uint8_t* in, int inSize, uint8_t* out, int* frameSize,
               int* frameType, int width, int height, int capBufIdx);

// Asks for (force 1) or withdraws (force 0) an IDR on the next frame, with
// the target bit rate. 0, or -1 when the encoder refused.
int ForceIDRFrame(int force, int bitrate);
int H264EncAlgControl(int force, int bitrate);

// 0; -1 no encoder object; -2 no codec instance; -3 the reset failed.
int Venc1Reset(int width, int height, int bitrate, int fps);

// The G.711 A-law speech encoder of the speech thread. OpenAudioEncoder
// creates a new instance into g_hSe on every call (the caller opens it only
// when none is open): 0 or -1.
int OpenAudioEncoder();
// Encodes `inBytes` of 16-bit PCM into `out`, whose room *outBytes gives; on
// success *outBytes becomes inBytes / 2 and the result is 0, else -1 with
// *outBytes unchanged.
int EncodeAudio(const uint8_t* in, int inBytes, uint8_t* out, int* outBytes);
void CloseAudioEncoder();

// ---------------------------------------------------------------------------
// Still-image codecs and decoders. Every buffer a codec writes is described
// within the size its caller gives.

// The H.264 decoder's output: planes at these offsets of the output buffer,
// luma first, then the interleaved CbCr of NV12.
inline constexpr int VDEC_OUT_BUF_SIZE = 2349056;

Vdec2_Handle OpenVideoDecoder(Engine_Handle hEngine);
// 0 (also when a decoder exists), -1.
int InitVideoDecoder();
// One access unit into the planes of `out` (outSize bytes): 0 or -1.
int DecodeH264(Vdec2_Handle hVd, const uint8_t* in, int inBytes, uint8_t* out, int outSize);
// 0 decoded; 3 no decoder; 4 decoding failed, after which the decoder is
// deleted (so the next call gives 3 until it is opened again).
int DecodeVideo(const uint8_t* frame, int frameBytes, uint8_t* out, int outSize);

Ienc1_Handle OpenPhotoEncoder(Engine_Handle hEngine, int width, int height, int quality);
// 0 (at once when an encoder exists), -1.
int InitPhotoEncoder(int width, int height, int quality);
// An NV12 frame of inBytes into a JPEG in out (outSize bytes); 0 with the
// JPEG's length in *bytesGenerated, or -1.
int EncodeJpeg(Ienc1_Handle hIe, const uint8_t* in, int inBytes, uint8_t* out, int outSize,
               int* bytesGenerated);
// Saves the captured frame as "/media/mmcblk0p1/photo/<fileNumber 10 digits>_
// <local date>_<time>.jpg", encoding it into the video ring's head element
// (never published). 0, or -1 (ring full, encoder failure, file not written).
int EncodePhoto(const CaptureBufferElement* ce, const uint8_t* frame, int capBufIdx,
                int fileNumber);

Idec1_Handle OpenPhotoDecoder(Engine_Handle hEngine);
// Replaces any existing JPEG decoder with a new one: 0, -1.
int InitPhotoDecoder();
// A JPEG of inBytes into the planes of `out` (outSize bytes): 0 or -1.
int DecodePhoto(const uint8_t* in, int inBytes, uint8_t* out, int outSize);

// Replaces any existing G.711 decoder with a new one: 0, -1.
int OpenAudioDecoder();
// A-law bytes into 16-bit samples (outBytes of room): 0 with the state's
// frameSize = inBytes and decodedSize = 2 x inBytes, or -1.
int DecodeAudio(const uint8_t* in, int inBytes, uint8_t* out, int outBytes,
                G711DecodeState* state);
