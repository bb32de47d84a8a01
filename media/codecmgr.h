// The codec manager: the one codec engine "codec", the H.264 encoder that
// writes each captured frame straight into the video ring, forced IDR frames
// and bit-rate changes, and the handles of every codec instance.
//
// Open and Init calls return at once when their handle exists; a Close call
// releases the instance, frees its object and clears the handle.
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
