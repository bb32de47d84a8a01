// The deletion and format worker of the playback and settings menus. A menu
// hands a job to a worker thread and polls GetDeleteStatus while it
// shows a waiting popup: delete the file being played (with its index
// file), empty a whole playback folder, or format and rebuild the card.
// Large files are shrunk in 100 MiB steps before they go, and folder entries
// are removed with short pauses, so the card stays available to recording.
//
// Every path here is a board path ("/media/mmcblk0p1/normal/..."). No shell
// command is ever built from a file or folder name: the work is done
// in-process, never through links. The writer's open recordings, and the
// folders it is making them in, are never removed.
#pragma once

// Jobs.
enum {
    DELETE_MODE_FILE = 0,    // the current playback file and its index file
    DELETE_MODE_FOLDER = 1,  // the whole playback folder
    DELETE_MODE_FORMAT = 2,  // format and rebuild the card
};

// Playback folders (the menu's playback_folder).
enum {
    PLAYBACK_FOLDER_NORMAL = 0,
    PLAYBACK_FOLDER_GSNR = 1,   // G-sensor events
    PLAYBACK_FOLDER_RECSW = 2,  // record-key events
    PLAYBACK_FOLDER_PHOTO = 3,
};

inline constexpr int PLAYBACK_FILE_NAME_LEN = 128;

// The job the worker runs: its own copy of the menu's inputs.
struct DeleteEnv {
    int mode = DELETE_MODE_FILE;
    int playback_folder = PLAYBACK_FOLDER_NORMAL;
    char playbackFileName[PLAYBACK_FILE_NAME_LEN] = {};  // board path (file job)
};

// Starts a job on its own thread (the ended job's thread is joined first);
// the status is 0 until it ends.
// The file job takes the menu's current file name and clears it in the
// menu's buffer (so a second deletion finds none). Returns 0, or non-zero
// when the thread cannot be started (the status then stays 0) or a job
// runs still (EBUSY; that job and its status are left alone).
int delete_data(int mode, int playback_folder, char (&playbackFileName)[PLAYBACK_FILE_NAME_LEN]);

// Returns once no job runs and its thread has ended: a job the menu stopped
// waiting for (the exit key) may still hold the card unmounted. A job always
// ends, also at shutdown (its removals stop, a format completes its steps),
// and the shutdown waits here before it unmounts the card.
void WaitDeleteJob();

// The job status: 0 while a job runs, 1 when it ended well, -1 when it failed.
void SetDeleteStatus(int value);
int GetDeleteStatus();

// The worker thread (arg: a DeleteEnv from new, which it deletes). It runs
// the job and sets the status.
void* deleteThread(void* arg);
// The job itself: 1 done, -1 failed. A file job fails when the file or its
// index file is still there afterwards, a folder job when anything other than
// the writer's open recordings is left, a format on any failed step (it is
// refused while a recording or drive-log file is open).
int RunDeleteJob(const DeleteEnv& env);

// Board path of a playback folder ("/media/mmcblk0p1/normal"); nullptr for
// a number outside 0-3.
const char* PlaybackFolderPath(int playback_folder);

// Shrinks a regular file (never through a link) in 100 MiB steps, leaving
// what is below 100 MiB: 1 when it was opened and processed, else 0.
int truncate_file(const char* fname);
// Shrinks and removes one file, link or empty folder: 0 removed, -1 failed
// (or missing, or empty path), 1 nothing done because the run is shutting down.
int _remove(const char* path);
// Removes a folder and everything in it (links are removed, never
// followed). dir_path ends with "/". Returns 0.
int remove_recursively(const char* dir_path);
// 1 when the folder holds nothing or cannot be opened, else 0.
int isDirectoryEmpty(const char* dirname);
