// Small configuration and marker files of the recorder (flash and card):
// the automatic-format counter in flash.
#pragma once

// The counter "/home/root/do_format": one decimal number, no line end.
int GetFormatFlagCount();    // 0 when the file is missing or holds no number
void AddFormatFlagCount();   // counter + 1
void ClearFormatFlagCount(); // counter = 0
