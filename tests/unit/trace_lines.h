// Finding trace lines in captured output. The "%04d" source line number of
// a "D__,", "E__," or tagged line stands as "####", so a test names a line
// without depending on where its call sits in the source.
#pragma once

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

// The lines of `text`, each tag's line number replaced by "####".
inline std::vector<std::string> TraceLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && colon >= 4 &&
            std::all_of(line.begin() + long(colon) - 4, line.begin() + long(colon),
                        [](unsigned char c) { return std::isdigit(c); }))
            line.replace(colon - 4, 4, "####");
        lines.push_back(line);
    }
    return lines;
}

// How many lines of `text` begin with `start`.
inline long CountTraceLines(const std::string& text, const std::string& start) {
    const std::vector<std::string> lines = TraceLines(text);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// Whether a line of `text` begins with `start`.
inline bool HasTraceLine(const std::string& text, const std::string& start) {
    return CountTraceLines(text, start) > 0;
}
