// Serial ports "/dev/ttyS0" to "/dev/ttyS3", opened raw with numeric codes
// for speed, data bits, parity and stop bits; a read returns after 200 ms at
// the latest. The GPS receiver is read through them. A descriptor of 0 or
// less counts as no port.
#pragma once

#include <termios.h>

#include <cstddef>

// comm 0-3; baud 0: 4800, 1: 9600, 2: 19200, 3: 38400, 4: 115200; data 0-3:
// 5-8 bits; parity 0 none, 1 even, 2 odd; stop 0: one, 1: two stop bits.
// Returns the descriptor, -1 when the port cannot be opened or configured,
// 0 when a code is out of range (nothing opened).
int AllocComPort(int comm, int baud, int data, int parity, int stop, termios* oldTermios);
int FreeComPort(int fd, termios* oldTermios);

// The layer below, with the terminal flags themselves; device is a board path.
int SerialOpen(const char* device, speed_t BaudRate, tcflag_t DataBit, tcflag_t StopBit,
               tcflag_t ParityBit, termios* pOldTermIos);
int SerialClose(int fd, const termios* pOldTermIos);

int ReadComPort(int fd, void* buf, size_t size);
int WriteComPort(int fd, const void* buf, size_t size);
