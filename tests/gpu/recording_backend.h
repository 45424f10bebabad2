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
// Feeds words to GP0 in order.
void gp0(std::initializer_list<uint32_t> words);

#endif
