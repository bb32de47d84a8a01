// The INI profile library: reads and writes single keys of INI-style files
// ("[SECTION]" headers, "KEY=value" lines) and copies whole files. Every call
// opens the file, scans it from the top and closes it; nothing is cached.
// Lines are read in pieces of at most 99 characters; a longer line is taken
// as several lines. Paths are file paths as given (callers map board paths
// with BoardPath).
#pragma once

#include <pthread.h>

// Serialises the locked entry points; statically initialised, so usable
// before initPrivateProfile.
extern pthread_mutex_t wlock;

// Locked entry points (take wlock for the whole call).

// The integer value of key in section, or def.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* path);
// Copies the value (at most size - 1 characters) into buf and strips its
// line end. Returns the value's length before stripping, or -1 when the file
// cannot be opened (buf is then untouched).
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* path);
// Writes key=value ("%d") into section; 0 or -1.
int WritePrivateProfileInt(const char* section, const char* key, int value, const char* path);

// Unlocked entry points (the caller serialises).

// The integer reader itself; a null section searches from the top.
int GetPrivateProfileInt2(const char* section, const char* key, int def, const char* path);
// The string reader itself, without stripping the line end.
int GetPrivateProfileString2(const char* section, const char* key, const char* def, char* buf,
                             int size, const char* path);
// Replaces the key's line, or inserts it at the end of its section, or
// appends the section; the file is rewritten in place from the insertion
// point through a temporary copy in the file's own folder. 0 or -1.
int WritePrivateProfile(const char* section, const char* key, const char* value, const char* path);

namespace nolock {
// GetPrivateProfileString without the lock and without its trace lines.
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* path);
}  // namespace nolock

// Initialise and destroy wlock (the static initialisation suffices).
int initPrivateProfile();
int cleanPrivateProfile();

// Copies src to dst in 8192-byte blocks, then syncs. 0 or -1.
int copyFile2(const char* src, const char* dst);
