// overlay_golden.h: an overlay image against its committed golden PNG.
// The goldens were made by the program's own PNG writer (RGB) and are read
// back with stb_image; alpha is checked by the tests themselves. With
// KORVANE_UPDATE_GOLDENS=1 the current image is written as the golden
// instead (through the atomic writer), for a reviewed change of the picture.
#ifndef KORVANE_TESTS_STATE_OVERLAY_GOLDEN_H
#define KORVANE_TESTS_STATE_OVERLAY_GOLDEN_H

#include "core/safe_file.h"
#include "frontend/png_writer.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> overlay_png(const uint32_t *argb, int width, int height)
{
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        rgb[3 * i] = (uint8_t)(argb[i] >> 16);
        rgb[3 * i + 1] = (uint8_t)(argb[i] >> 8);
        rgb[3 * i + 2] = (uint8_t)argb[i];
    }
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), (unsigned)width, (unsigned)height), 1);
    fclose(f);
    std::vector<uint8_t> out(buf, buf + len);
    free(buf);
    return out;
}

inline void expect_matches_golden(const uint32_t *argb, int width, int height, const char *name)
{
    const char *data = std::getenv("KORVANE_TEST_DATA");
    ASSERT_NE(data, nullptr) << "KORVANE_TEST_DATA names the folder of the goldens";
    const std::string path = std::string(data) + "/goldens/" + name;
    const char *update = std::getenv("KORVANE_UPDATE_GOLDENS");
    if (update && update[0] == '1') {
        const std::vector<uint8_t> png = overlay_png(argb, width, height);
        ASSERT_EQ(safe_file_write_atomic(path.c_str(), png.data(), png.size(), 0), 0) << path;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty()) << "no golden " << path;
    int w = 0, h = 0, channels = 0;
    unsigned char *golden = stbi_load_from_memory(file.data(), (int)file.size(), &w, &h, &channels, 3);
    ASSERT_NE(golden, nullptr) << path;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    int differing = 0, first = -1;
    for (int i = 0; w == width && h == height && i < width * height; i++) {
        const uint32_t want = 0xFF000000u | (uint32_t)golden[3 * i] << 16 | (uint32_t)golden[3 * i + 1] << 8 |
                              golden[3 * i + 2];
        if ((argb[i] | 0xFF000000u) != want) {
            if (first < 0)
                first = i;
            differing++;
        }
    }
    if (first >= 0)
        ADD_FAILURE() << name << ": " << differing << " pixels differ; first at (" << first % width << ", "
                      << first / width << "): 0x" << std::hex << argb[first];
    stbi_image_free(golden);
}

#endif
