// platform_fixture.h: what the launcher window tests share: a window on the
// virtual X server, and PNG files written for the image loaders.
#ifndef KORVANE_TESTS_LAUNCHER_PLATFORM_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_PLATFORM_FIXTURE_H

#include "launcher/launcher_platform_sdl3.h"
#include "scoped_env.h"
#include "x_display.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher_test {

using ::ScopedEnv;

// An RGBA picture as rows of pixels, written as a PNG.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    Rgba(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4, 0) {}
    uint8_t *at(int x, int y) { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        uint8_t *p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    bool write_png(const std::filesystem::path &path) const
    {
        return stbi_write_png(path.c_str(), width, height, 4, bytes.data(), width * 4) != 0;
    }
};

// A PNG (a launcher shot) read back as RGB rows; no pixels when it cannot
// be read.
struct RgbShot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    explicit RgbShot(const std::filesystem::path &path)
    {
        int channels = 0;
        if (unsigned char *p = stbi_load(path.c_str(), &width, &height, &channels, 3)) {
            rgb.assign(p, p + static_cast<size_t>(width) * height * 3);
            stbi_image_free(p);
        } else {
            width = height = 0;
        }
    }
    // r, g, b of (x, y); empty outside the picture.
    std::vector<int> at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {};
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The launcher window on the virtual X server, open for one test; SDL is
// shut down again when it closes.
class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < SDL_SCANCODE_COUNT; s++)
            scancode_names_[s] = SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
        ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
    }
    void TearDown() override
    {
        launcher_platform_set_quit_sdl(1);
        launcher_platform_close(&platform_);
        // SDL's X11 keyboard start renames scancodes (Application becomes
        // "Menu", the name of another key) and SDL_Quit keeps the new names;
        // the binding store tests in this binary read SDL's own names.
        for (int s = 0; s < SDL_SCANCODE_COUNT; s++)
            if (std::strcmp(SDL_GetScancodeName(static_cast<SDL_Scancode>(s)), scancode_names_[s]) != 0)
                SDL_SetScancodeName(static_cast<SDL_Scancode>(s), scancode_names_[s]);
    }
    bool open(int w = 1100, int h = 880) { return launcher_platform_open(&platform_, "Launcher test", w, h) == 1; }

    LauncherPlatform platform_{};
    const char *scancode_names_[SDL_SCANCODE_COUNT] = {}; // SDL's own static texts
};

}  // namespace launcher_test

#endif
