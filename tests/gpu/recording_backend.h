// recording_backend.h: a renderer backend that logs every call as text, so
// the GPU core is checked apart from any rasteriser. VRAM operations act on
// the array the core binds with init, as every real backend must.
#ifndef KORVANE_TESTS_GPU_RECORDING_BACKEND_H
#define KORVANE_TESTS_GPU_RECORDING_BACKEND_H

#include "gpu/render_backend.h"

#include <string>
#include <vector>

struct RecordingBackend {
    std::vector<std::string> calls;
    uint16_t *vram = nullptr;
    bool with_optional = true; // fill slots 10, 11 and 32-38

    static RecordingBackend &get();
    // Makes the recording record current and clears the log.
    void install();
    void clear() { calls.clear(); }
    // Calls whose text starts with prefix, in order.
    std::vector<std::string> matching(const std::string &prefix) const;
    // Calls other than the per-triangle precision calls.
    std::vector<std::string> draws() const;
};

extern const GpuRenderBackend REC_BACKEND;
extern const GpuRenderBackend REC_BACKEND_NO_OPTIONAL;

// Resets the GPU with the recording backend current and the log empty.
void gpu_test_reset(bool hard = true);
// Diagnostics, switches and widescreen settings back to start-up values.
void gpu_test_reset_modules();
// Puts every GPU-side module the tests touch back to its start-up state and
// the software renderer back in place; fixtures call it from TearDown.
void gpu_test_teardown();
// Feeds words to GP0 in order.
void gp0(std::initializer_list<uint32_t> words);

// Packet word builders.
inline uint32_t vtx(int x, int y)
{
    return ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF);
}
inline uint32_t draw_offset(int x, int y)
{
    return 0xE5000000u | (uint32_t)(x & 0x7FF) | ((uint32_t)(y & 0x7FF) << 11);
}
inline uint32_t area_top_left(int left, int top)
{
    return 0xE3000000u | (uint32_t)left | ((uint32_t)top << 10);
}
inline uint32_t area_bottom_right(int right, int bottom)
{
    return 0xE4000000u | (uint32_t)right | ((uint32_t)bottom << 10);
}
// Draw area over all of VRAM, offset 0, log cleared.
void gpu_test_open_area();

#endif
