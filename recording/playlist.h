// Playback file list: lists and locates recordings for a playback or photo
// browser. The complete recordings of a record folder, newest first; the
// paths of a recording's two files from its data-file name; the photo
// folder's next number; the newest file and the oldest hour folder of a
// folder; a per-second statistics printer. Names that do not fit a list
// entry are skipped, never cut short. Nothing in the recorder calls these
// yet. Folder arguments are board paths.
#pragma once

#include <string>

inline constexpr int FILE_LIST_MAX = 10000;

struct NAME_LIST {
    char fileName[32];  // the data-file (mdt) or photo name, terminated
};
// About 320 KB: allocate it on the heap.
struct FILE_LIST {
    NAME_LIST index[FILE_LIST_MAX];
};

// The complete recordings (non-empty data file and valid index file) of
// "<mountPath>/<folder>", newest first; for "photo" its photos. The count,
// or -1 when the folder cannot be read (or one of its hour folders).
int GetRecordFileList(FILE_LIST* list, const char* mountPath, const char* folder);
// Appends one hour folder's recordings (or the photo folder's photos) to
// list[*count..], newest first. The new count, or -1 when it cannot be read.
int GetRecordFileListInDir(FILE_LIST* list, int* count, const char* dir, const char* folder);
// Sorts n names by sequence number (the first 10 characters): order 0
// ascending, any other descending; equal numbers keep their order.
void SortFileList(FILE_LIST* list, int n, int order);
void StrSwap(char* a, char* b);

// The board paths of a recording's data and index files from its data-file
// name ("0000000042_20130507_090459.mdt" in "normal" lies in
// "/media/mmcblk0p1/normal/20130507.09/"); a photo's path in *dataPath only.
// 0, or -1 for a name too short to hold the date and hour.
int MakePlayFilePath(const char* folder, const char* fileName, std::string* dataPath,
                     std::string* indexPath);
// The number after the newest valid photo (left alone when there is none)
// and the photo folder's entry count. 0, or -1 when it cannot be read.
int GetPhotoDirInfo(int* nextNum, int* entryCount);
// The newest recording file of an hour folder: its name and its sequence
// number + 1; 1 when it holds none, -1 when it cannot be read.
int GetLatestFile(const char* dir, std::string* name);
// The first (oldest) sub-folder of a folder: 1 with its name, 0 when there
// is none, -1 when the folder cannot be read.
int GetOldestDir(const char* dir, std::string* name);
// The card is full: nothing to do for playback.
void DiskFull();
// Counts calls and sizes per wall-clock second; at a new second prints the
// last second's count and average size.
void print_stat(int second, int size);
