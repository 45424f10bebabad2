// The software present path on an off-screen surface, for tests of the
// presents that show the last picture again: a software renderer drawing
// into a surface of the given size, a 16x16 streaming texture of one colour
// as the last picture, and the rectangles of its last present (the texture's
// top-left 8x8 into the given destination). The surface starts red, so a
// present that drew nothing shows.
#ifndef KORVANE_TESTS_FRONTEND_HELD_PICTURE_SURFACE_H
#define KORVANE_TESTS_FRONTEND_HELD_PICTURE_SURFACE_H

#include "frontend/host_video.h"
#include "frontend/sw_present.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

class HeldPictureSurface {
protected:
    static constexpr uint32_t kPicture = 0xFF3080C0u;
    static constexpr uint32_t kUntouched = 0xFFFF0000u;

    /* Fails the test (fatally) when SDL refuses a part. */
    void open_held_surface(int width, int height, const float (&dst)[4])
    {
        surface_ = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        sdl_texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 16, 16);
        ASSERT_NE(sdl_texture, nullptr) << SDL_GetError();
        SDL_SetTextureScaleMode(sdl_texture, SDL_SCALEMODE_NEAREST);
        std::vector<uint32_t> pixels(16 * 16, kPicture);
        SDL_UpdateTexture(sdl_texture, nullptr, pixels.data(), 16 * 4);
        host_video_set_window(nullptr, renderer_);
        const float src[4] = {0, 0, 8, 8};
        std::copy(src, src + 4, s_sw_hold_src);
        std::copy(dst, dst + 4, s_sw_hold_dst);
        s_sw_hold_valid = 1;
        paint(kUntouched);
    }
    void close_held_surface()
    {
        host_video_set_window(nullptr, nullptr);
        if (sdl_texture)
            SDL_DestroyTexture(sdl_texture);
        sdl_texture = nullptr;
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        if (surface_)
            SDL_DestroySurface(surface_);
        surface_ = nullptr;
    }

    void paint(uint32_t colour) { SDL_FillSurfaceRect(surface_, nullptr, colour); }
    uint32_t at(int x, int y) const
    {
        return static_cast<const uint32_t *>(surface_->pixels)[y * surface_->pitch / 4 + x] | 0xFF000000u;
    }
    std::vector<uint32_t> image() const
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < surface_->h; ++y)
            for (int x = 0; x < surface_->w; ++x)
                out.push_back(at(x, y));
        return out;
    }

    SDL_Surface *surface_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
};

#endif
