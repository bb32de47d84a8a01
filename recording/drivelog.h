// Drive log: the hourly text log of the drive on the card, written by the
// log thread. Each file ("<card>/log/SSSSSSSSSS_YYYYMMDD_HHMMSS.log") starts
// with a $QVDRL3 header (identifiers and camera-angle calibration), then
// holds one $QVDRL sentence per second with the G-sensor's value and the
// GGA and RMC sentences of every new GPS set; all lines are NMEA-style with a
// checksum and end in CR LF. The oldest files go when the folder reaches the
// quota of the logSavingHour setting. The control thread reads g_log_fd to
// know whether the log is still open before it ends the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "core/global.h"

// The open log file's descriptor, -1 when none; written by the log thread only.
extern std::atomic<int> g_log_fd;
// Local hour of the open file's first second; the log thread's own word.
extern int g_log_hour;

// One per-second record. Fields the log does not fill stay 0.
struct NQVDRL {
    uint8_t identity, attribute;
    int16_t gsnr_x, gsnr_y, gsnr_z;  // milli-g
    uint8_t Hour, Minute, Second, Day, Month;
    uint16_t Year;
    uint8_t reserved;
    uint16_t Count, carPulse;
    uint8_t carInfo1, reserved2;
};

// The recorder's and the card's identifiers as gbl holds them.
struct DrSdID {
    char drid[30];
    char sdid[30];
    int dridLen, sdidLen;
};

// Room for one $QVDRL or $QVDRL3 sentence (the longest header is about 130).
inline constexpr int QVDRL_BUF_SIZE = 256;
inline constexpr const char* LOG_DIR = "/media/mmcblk0p1/log";

// The log folder's quota in bytes for a logSavingHour setting.
unsigned LogQuota(int logSavingHour);

// Thread body (the argument is not used); returns nullptr at shutdown.
void* logThread(void* arg);
// Its parts: the start (announce, bind the NMEA encoder, sequence number;
// the caller sleeps the 2 s after it), one 50 ms pass, and the end.
void LogStart();
void LogPass();
void LogEnd();

// The per-second sentence into buf (QVDRL_BUF_SIZE): 1, or 0 when identity
// is not 1 (nothing written).
int EncodeQVDRL(char* buf, const NQVDRL* rec);
// The header sentence into buf (QVDRL_BUF_SIZE); returns its length.
int MakeQVDRL3String(char* buf, const ANGLE_INFO* angle, const DrSdID* id);

// The sequence number after the last valid log file's, 0 when the folder
// holds none, -1 when it cannot be read.
int GetNextLogSeq();

// Results of Create_log_file; the descriptor comes back apart, so no real
// descriptor can be taken for a status.
enum {
    LOG_CREATE_OK = 0,
    LOG_CREATE_FAILED = -1,
    LOG_CREATE_CLOSING = 1,
    LOG_CREATE_EXHAUSTED = -2,  // the sequence numbers are used up: no card fault
    LOG_CREATE_FULL = -3,       // the card is full: no card fault either
};
// Creates the log file of second `t` numbered *seq: LOG_CREATE_OK with *fd
// open, *seq advanced, g_log_hour set and the file's board path in *path
// (when given); otherwise *fd is -1.
int Create_log_file(time_t t, int* seq, int* fd, std::string* path = nullptr);
// Flushes the file to the card and closes it (a negative fd is ignored). 0.
int Close_log_file(int fd);
// Writes all of text with up to 20 attempts 100 ms apart; adds the length
// to Log_Size. The length, or -1 with errno set (a full card, ENOSPC, is not
// tried again).
int WriteSDLog(int fd, const char* text, int len);
// Keeps the log folder under its quota before a file is opened: 1, or -1
// when the removal failed.
int CheckLogDir();
// Removes the oldest log files of `dir` until `size` is below `quota`
// (stops when the run leaves state 2). 0, or -1 when the folder cannot be
// read.
int DskRemoveLogFile(const char* dir, unsigned quota, unsigned size);
