// text_xlate_vram_script.h: one VRAM patch and the GP0 uploads that meet it,
// shared by the software-renderer tests and the OpenGL and Vulkan ones.
// The patch is a 4 x 2 rectangle inside a 16 x 16 upload block; the block's
// pixels are a fixed pattern, the replacement a distinct one.
#ifndef KORVANE_TESTS_ENHANCE_TEXT_XLATE_VRAM_SCRIPT_H
#define KORVANE_TESTS_ENHANCE_TEXT_XLATE_VRAM_SCRIPT_H

#include "gpu/gpu.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xlate_vram {

constexpr int kUx = 96, kUy = 32;                    // the 16 x 16 upload
constexpr int kPx = 100, kPy = 36, kPw = 4, kPh = 2; // the patch inside it

inline uint16_t uploaded(int x, int y)
{
    return static_cast<uint16_t>((x * 7 + y * 131) & 0x7FFF);
}

inline uint16_t replacement(int i)
{
    return static_cast<uint16_t>(0x7C00 | (i * 3));
}

inline bool in_patch(int x, int y)
{
    return x >= kPx && x < kPx + kPw && y >= kPy && y < kPy + kPh;
}

// What the block shows once patched.
inline uint16_t patched(int x, int y)
{
    return in_patch(x, y) ? replacement((y - kPy) * kPw + (x - kPx)) : uploaded(x, y);
}

inline std::string hex_halfwords(const std::vector<uint16_t> &v)
{
    std::string out;
    char pair[5];
    for (uint16_t h : v) {
        std::snprintf(pair, sizeof pair, "%02x%02x", h & 0xFF, h >> 8);
        out += pair;
    }
    return out;
}

// The table file with the patch.
inline std::string patch_table()
{
    std::vector<uint16_t> expected, repl;
    for (int r = 0, i = 0; r < kPh; r++)
        for (int c = 0; c < kPw; c++, i++) {
            expected.push_back(uploaded(kPx + c, kPy + r));
            repl.push_back(replacement(i));
        }
    return "[[vram_patch]]\nx = " + std::to_string(kPx) + "\ny = " + std::to_string(kPy) + "\nw = " +
           std::to_string(kPw) + "\nh = " + std::to_string(kPh) + "\nsrc_hex = \"" + hex_halfwords(expected) +
           "\"\nen_hex = \"" + hex_halfwords(repl) + "\"\n";
}

// GP0 0xA0 of rows [row0, row0 + rows) of the block; the pixel at
// (changed_x, changed_y) differs from the pattern.
inline void upload_rows(int row0, int rows, int changed_x = -1, int changed_y = -1)
{
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(static_cast<uint32_t>((kUy + row0) << 16 | kUx));
    gpu_write_gp0(static_cast<uint32_t>(rows << 16 | 16));
    for (int r = row0; r < row0 + rows; r++)
        for (int c = 0; c < 16; c += 2) {
            uint16_t p[2];
            for (int k = 0; k < 2; k++) {
                const int x = kUx + c + k, y = kUy + r;
                p[k] = uploaded(x, y);
                if (x == changed_x && y == changed_y)
                    p[k] ^= 1;
            }
            gpu_write_gp0(static_cast<uint32_t>(p[0] | p[1] << 16));
        }
}

// GP0 0x80: the block copied to (x, y) by the renderer itself.
inline void copy_block(int x, int y)
{
    gpu_write_gp0(0x80000000u);
    gpu_write_gp0(static_cast<uint32_t>(kUy << 16 | kUx));
    gpu_write_gp0(static_cast<uint32_t>(y << 16 | x));
    gpu_write_gp0(16u << 16 | 16u);
}

}  // namespace xlate_vram

#endif
