// text_lines.h: the lines of a program's output that hold a text, in order,
// for tests of any folder that judge what a run printed.
#ifndef KORVANE_TESTS_COMMON_TEXT_LINES_H
#define KORVANE_TESTS_COMMON_TEXT_LINES_H

#include <string>
#include <vector>

inline std::vector<std::string> lines_with(const std::string &text, const std::string &what)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(what) != std::string::npos)
            out.push_back(line);
        start = end + 1;
    }
    return out;
}

#endif
