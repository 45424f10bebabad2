// vk_fixture.h: a Vulkan renderer on a real window for tests.
// Each test runs twice: plain, and with the Khronos validation layer enabled
// through VK_INSTANCE_LAYERS with its log sent to a file of the test's own
// temporary folder; any line in that log fails the test. The window lives on
// the test process's own Xvfb (x_display.h) and lavapipe draws into it.
#ifndef KORVANE_TESTS_RENDERERS_VK_FIXTURE_H
#define KORVANE_TESTS_RENDERERS_VK_FIXTURE_H

#include "renderers/hw_backends.h"
#include "renderers/vk_internal.h"
#include "renderers/vk_renderer.h"
#include "x_display.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vk_test {

inline uint16_t *vram_array()
{
    static uint16_t vram[1024 * 512];
    return vram;
}

// The Vulkan backend record.
inline const GpuRenderBackend &vk() { return *vk_backend_get(); }

// A rectangle of the upload queue, compared and printed whole.
struct Rect {
    int x1, y1, x2, y2;
    bool operator==(const Rect &o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

inline void PrintTo(const Rect &r, std::ostream *os)
{
    *os << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}

// The upload queue's rectangles in queue order.
inline std::vector<Rect> queued()
{
    std::vector<Rect> out;
    for (int i = 0; i < s_up_nrects; i++)
        out.push_back({s_up_rects[i].x1, s_up_rects[i].y1, s_up_rects[i].x2, s_up_rects[i].y2});
    return out;
}

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One RGB pixel of an X window image.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The X server's image of a window, read with ImageMagick's import (PPM).
struct XImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const
    {
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

inline bool grab_window(SDL_Window *window, const std::filesystem::path &folder, XImage &out)
{
    const Sint64 xid = SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    if (xid == 0)
        return false;
    const std::filesystem::path ppm = folder / "grab.ppm";
    const std::string cmd = "/usr/bin/import -window " + std::to_string(xid) + " -depth 8 ppm:" + ppm.string() +
                            " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return false;
    const std::string data = read_file(ppm);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || out.width <= 0 || out.height <= 0)
        return false;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    in.read(reinterpret_cast<char *>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
    return static_cast<size_t>(in.gcount()) == out.rgb.size();
}

// The scaled VRAM image (transfer-source layout between passes) read to the
// CPU as RGBA bytes, scale x scale texels per VRAM pixel.
inline std::vector<uint32_t> read_scaled_vram()
{
    const size_t texels = static_cast<size_t>(1024 * s_scale) * (512 * s_scale);
    std::vector<uint32_t> out(texels);
    VkBuffer buf;
    VkDeviceMemory mem;
    void *map;
    if (!make_staging(texels * 4, &buf, &mem, &map))
        return {};
    VkCommandBuffer cb = vk_work_cb();
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c = {};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {1024u * (uint32_t)s_scale, 512u * (uint32_t)s_scale, 1};
    p_vkCmdCopyImageToBuffer(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &c);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    std::memcpy(out.data(), map, texels * 4);
    staging_release(buf, mem);
    return out;
}

// The validation layer reads its settings once per process, so one log file
// serves every test; each test checks only what was added during it.
inline const std::filesystem::path &validation_folder()
{
    static std::filesystem::path folder;
    if (folder.empty()) {
        char tmpl[] = "/tmp/korvane_vk_layer_XXXXXX";
        if (mkdtemp(tmpl)) {
            folder = tmpl;
            std::ofstream(folder / "vk_layer_settings.txt")
                << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                << "khronos_validation.report_flags = error,warn\n"
                << "khronos_validation.log_filename = " << (folder / "validation.log").string() << "\n";
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(validation_folder(), ec);
            });
        }
    }
    return folder;
}

inline std::filesystem::path validation_log()
{
    return validation_folder() / "validation.log";
}

class VkFixture : public ::testing::TestWithParam<bool> {
protected:
    size_t log_offset_ = 0;
    SDL_Window *window_ = nullptr;
    std::filesystem::path dir_;

    bool validation() const { return GetParam(); }

    void SetUp() override
    {
        ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
        char tmpl[] = "/tmp/korvane_vk_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        if (validation()) {
            setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
            setenv("VK_LAYER_SETTINGS_PATH", validation_folder().c_str(), 1);
            log_offset_ = read_file(validation_log()).size();
        }
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        std::memset(vram_array(), 0, 1024 * 512 * 2);
    }

    // Makes the window and binds the VRAM array at the given scale.
    bool make_window(int width, int height, int scale = 1)
    {
        window_ = SDL_CreateWindow("korvane vk test", width, height, SDL_WINDOW_VULKAN);
        if (!window_)
            return false;
        SDL_SetWindowPosition(window_, 0, 0);
        SDL_ShowWindow(window_);
        SDL_SyncWindow(window_);
        VK_BACKEND_REF().init(vram_array());
        VK_BACKEND_REF().set_scale(scale);
        return true;
    }

    // make_window, then the renderer.
    bool start(int width, int height, int scale = 1)
    {
        return make_window(width, height, scale) && vk_renderer_init_context(window_) == 1;
    }

    static const GpuRenderBackend &VK_BACKEND_REF() { return *vk_backend_get(); }

    void TearDown() override
    {
        vk_renderer_shutdown();
        vk_backend_reset_state();
        vk_renderer_set_present_mode(1);
        if (window_)
            SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_Quit();
        if (validation()) {
            unsetenv("VK_INSTANCE_LAYERS");
            unsetenv("VK_LAYER_SETTINGS_PATH");
            const std::string log = read_file(validation_log());
            EXPECT_EQ(log.size() > log_offset_ ? log.substr(log_offset_) : std::string(), "")
                << "validation layer reported problems";
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool grab(XImage &out) { return grab_window(window_, dir_, out); }

    // Presents until the X server shows `want` at (x, y), a pixel of the
    // new picture that the window did not show before (lavapipe's X11
    // presentation may lag behind the present call); after 30 s without it
    // the last image, for the caller's checks to say what it shows.
    template <typename Present>
    XImage present_and_grab(Present present, int x, int y, Rgb want)
    {
        XImage img, last;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            present();
            p_vkDeviceWaitIdle(s_dev);
            if (!grab(img))
                continue;
            last = img;
            if (x < img.width && y < img.height && img.at(x, y) == want)
                return img;
        } while (std::chrono::steady_clock::now() < give_up);
        EXPECT_FALSE(last.rgb.empty()) << "the window could not be read";
        return last;
    }
};

// Counts the render passes begun from its making until stop(); the real
// entry point is back in place after stop() or when it goes out of scope,
// so a failed assertion between the two leaves no hook behind.
class RenderPassCounter {
public:
    RenderPassCounter()
    {
        s_real = p_vkCmdBeginRenderPass;
        s_begun = 0;
        p_vkCmdBeginRenderPass = count;
    }
    ~RenderPassCounter() { stop(); }
    RenderPassCounter(const RenderPassCounter &) = delete;
    RenderPassCounter &operator=(const RenderPassCounter &) = delete;

    // Puts the real entry point back; the passes begun until now.
    int stop()
    {
        if (s_real) {
            p_vkCmdBeginRenderPass = s_real;
            s_real = nullptr;
        }
        return s_begun;
    }

private:
    static void VKAPI_PTR count(VkCommandBuffer cb, const VkRenderPassBeginInfo *info, VkSubpassContents contents)
    {
        s_begun++;
        s_real(cb, info, contents);
    }
    static inline PFN_vkCmdBeginRenderPass s_real = nullptr;
    static inline int s_begun = 0;
};

inline std::string param_name(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "Validated" : "Plain";
}

}  // namespace vk_test

#endif
