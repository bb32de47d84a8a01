// The SD card: presence, size, mounting, the format-and-rebuild routine that
// keeps the settings file and the PC installer across a format, the folder
// tree and its start-up check, and the card-full summary.
#pragma once

int ISSDDevice();           // 1 present, 0 not (0 for the rest of the run once seen missing)
unsigned GetSDSizeK();      // KiB of mmcblk0p1; 0 not listed; 524288 table unreadable
int FormatSD();             // 0 or -1
int ResetSD_Rebuild();      // 1 formatted and rebuilt (card left unmounted), else 0
                            // (0 with the card still mounted when it cannot be unmounted);
                            // without a settings file to keep it writes the defaults,
                            // g_usrcfg untouched
int MakeFsSDTree();         // 0 or -1
int _mount(int storage);    // STORAGE_TYPE_*; 0 or -1
int _umount(int storage);   // 0 or -1
int CheckSDValidity();      // 0 or -1
int IsSDMounted();          // 1 when the card's mount point is mounted, else 0
int CheckDirectoryExist(const char* path);  // board path; 0 or -1
int CheckFileExist(const char* path);       // board path; 0 or -1
int ISSDFull();             // 0, 1 all event and normal folders full, 2 normal full at 5/30

// Starts a new run for the card-presence rule (a card seen missing stays
// missing for the run). InitGlobalData runs it.
void ResetCardPresence();

// Not called by the recorder.
int Do_DosfsckSD();
int _opt_mount(int storage, int mode);
int MountCheck();
