// Lines of the camera's small text files on the card and in flash (the image
// pipe's tuning files, the sensor position): at most 255 characters each.
#pragma once

#include <cstdio>
#include <cstring>

enum class CfgLine { Line, Overlong, End };

// Reads the next line into `line` without its line end. A longer line is
// read to its end and reported as Overlong, so its tail is never taken for
// a line of its own.
inline CfgLine ReadCfgLine(std::FILE* f, char (&line)[256]) {
    if (!std::fgets(line, sizeof line, f)) return CfgLine::End;
    const size_t n = std::strlen(line);
    if (n == sizeof line - 1 && line[n - 1] != '\n') {
        int c = std::fgetc(f);
        if (c == '\r') c = std::fgetc(f);
        if (c != EOF && c != '\n') {
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            return CfgLine::Overlong;
        }
    }
    line[std::strcspn(line, "\r\n")] = '\0';
    return CfgLine::Line;
}
