// Finding trace lines in captured output by pattern (the "%04d" source
// line numbers of "D__," and "E__," lines are matched with \d{4}).
#pragma once

#include <iterator>
#include <regex>
#include <sstream>
#include <string>

// Whether a whole line of `text` matches `pattern`.
inline bool HasTraceLine(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, re)) return true;
    return false;
}

// How many times `pattern` is found in `text`.
inline long CountTraceMatches(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}
