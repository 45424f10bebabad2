// pixel_runs.h: a row of 0xAARRGGBB pixels as the runs of columns that hold
// anything but black, "a..b c..d", so a test states which columns a
// primitive covered in one short text.
#ifndef KORVANE_TESTS_COMMON_PIXEL_RUNS_H
#define KORVANE_TESTS_COMMON_PIXEL_RUNS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::string pixel_runs(const std::vector<uint32_t> &row)
{
    std::string out;
    for (size_t x = 0; x < row.size();) {
        if ((row[x] & 0xFFFFFFu) == 0) {
            x++;
            continue;
        }
        size_t end = x;
        while (end + 1 < row.size() && (row[end + 1] & 0xFFFFFFu) != 0)
            end++;
        out += (out.empty() ? "" : " ") + std::to_string(x) + ".." + std::to_string(end);
        x = end + 1;
    }
    return out;
}

#endif
