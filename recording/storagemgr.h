// The storage manager keeps the SD card usable for continuous recording: it
// measures the card (total and free bytes, the drive-log folder), applies the
// overwrite policy of the recording mode (removing the oldest recordings by
// count or by free space, or marking folders full when overwriting is off),
// estimates the recording time left, finds each record folder's next
// sequence number at start-up, and decides which file names are recordings.
// It runs in the overwrite thread, and in main at start-up for the sequence
// numbers. Folder arguments are board paths ("/media/mmcblk0p1/normal").
//
// The writer announces the recordings it has open; nothing here removes an
// announced recording, or the hour folder it is made in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Free space each policy keeps, and the folder limits.
inline constexpr uint64_t NORMAL_RESERVE_BYTES = 0x2BC00000;  // 700 MiB, modes 1 and 3
inline constexpr uint64_t EVENT_RESERVE_BYTES = 0xC800000;    // 200 MiB, mode 2
inline constexpr uint64_t PANIC_FILE_BYTES = 30u << 20;       // per record-key recording to come
inline constexpr int DUAL_EVENT_MAX_FILES = 20;               // recsw and gsnr files in mode 3

// Measures the card into gbl (total, free, drive-log folder). A failed
// measurement raises a system error, or an SD error at the fourth failure in
// a row (counted across restarts in flash).
void SetDiskSize();
// The policy of recMode 1, 2 or 3; each does nothing unless the run is
// running (quit 2).
void DoOverwrite();
void Overwrite_NormalMode();
void Overwrite_EventMode();
void Overwrite_DualMode();

// statfs of the card with retries: 0, or -1 after 20 failed attempts.
int GetDiskSizeEx(const char* path, uint64_t* totalBytes, uint64_t* freeBytes);
// Bytes of the folder's files; 0 on failure.
uint64_t GetDirSize(const char* path);

// Next sequence number of the record folder of FILE_TYPE_* `fileType`: one
// above the highest recording found and above sequence.ini. -1 when the
// folder cannot be read.
int GetSeqNumber(int fileType);
// Sequence number of the last recording file of an hour folder (1 when it
// holds none), -1 when it cannot be read.
int GetLatestFileSeq(const char* hourDir);
// Sequence number and board path of the first recording file of an hour
// folder; -1 when it holds none (after more than 10 entries that are no
// recordings: -2 no mdt/mdx name, -3 status failed, -4 not a regular file,
// -5 invalid name).
int GetOldestFile(const char* hourDir, std::string* path);
// Entries of a folder other than "." and ".."; -1 when it cannot be read.
int GetFileNum(const char* dir);
// Recording files in the hour folders of a record folder; -1 when it cannot
// be read.
int GetTotalFileNum(const char* recordDir);
// 0 with entries, -2 empty, -1 when it cannot be read.
int IsEmptyDir(const char* dir);
// A folder's entries other than "." and "..", sorted by name (the order of
// sequence numbers); a failed listing is tried once more. The count, or -1.
int ListSorted(const char* dir, std::vector<std::string>* names);

// Results of the removals besides 0 (done) and -1 (failed): nothing that may
// be removed is left, the limit still not met.
inline constexpr int REMOVE_NOTHING_LEFT = 1;
// Remove the oldest whole recordings of a record folder while it holds more
// than `max` files / while the free bytes are not above `reserve`.
int DskRemoveByCount(const char* recordDir, int n, int max);
int DskRemoveByCapa(const char* recordDir, uint64_t freeBytes, uint64_t reserve);
// One pass over an hour folder: oldest recordings first, consecutive
// sequence numbers only, never an open recording. Returns the entries left
// in the folder, or -1.
int RemoveFileByCount(const char* hourDir, int* n, int max);
int RemoveFileByCapa(const char* hourDir, uint64_t* freeBytes, uint64_t reserve);

// The file-name rule of recordings, drive logs and photos
// ("SSSSSSSSSS_YYYYMMDD_HHMMSS.ext"): the sequence number, or -1 (does not
// parse), -2 (a field out of range or sequence 0), -3 (not ten leading
// digits).
int IsValidFileName(const char* name);

// The last sequence number a new file takes (recordings, drive logs, photos).
inline constexpr int LAST_SEQUENCE = 2000000000;
// The number of a valid file name that a next number may follow: below
// LAST_SEQUENCE, else 0. A name at or past it cannot be the recorder's own
// (foreign or corrupt), and numbering on from it would stop the recorder: it
// is passed over with a trace.
int UsableFileSeq(const char* name);
// The number a new file takes after `seq` (a UsableFileSeq), in 64 bits.
inline int NextFileSeq(int seq) { return int(int64_t(seq) + 1); }

// The count of consecutive failed measurements in flash.
void ClearStatFSCount();
// Adds one; 100 (and the count back to 0) when it passes 3.
int IncreaseStatFSCount();

// Marks the folder of FILE_TYPE_* `fileType` full, with the meaning the
// recording mode gives the flags (event mode: both event folders full also
// mean the card is full for the normal flag).
void SetFolderFull(int fileType);

// The writer's open recordings, one slot per pair (REC_BUF_NORMAL,
// REC_BUF_EVENT): announced before the pair's folder and files are made,
// withdrawn once both files are closed.
void SetOpenRecording(int slot, int fileType, const std::string& mdtPath);
void ClearOpenRecording(int slot);
// The card is full while writing the slot's recording: marks its folder.
void SetOpenRecordingFull(int slot);
// Whether a board path names a file (mdt or mdx) of an announced recording.
bool IsOpenRecordingFile(const std::string& path);
// Removes an empty folder unless the writer has announced a recording in it
// or below it (checked and removed under one hold, as the overwrite does):
// 0 removed, 1 kept for the writer, -1 failed (errno set).
int RemoveFolderUnlessOpen(const std::string& dir);

// Forgets the removal-failure count and the announced recordings (a new run).
void ResetStorageManager();
