// ws_wide_recorder.h: the software backend with its wide-surface calls and
// textured rectangles written down instead of carried out, so a test sees
// which surfaces, target, margin clears and pieces the widescreen code asks
// the renderer for.
#ifndef KORVANE_TESTS_ENHANCE_WS_WIDE_RECORDER_H
#define KORVANE_TESTS_ENHANCE_WS_WIDE_RECORDER_H

#include "gpu/render_backend.h"

#include <string>
#include <vector>

namespace wsrec {

/* "configure <width> <offset>", "target <base>", "disable",
** "margins <base> <y> <h> <colour> <sides>" and the textured rectangles drawn,
** "rect <x> <y> <w> <h> <u> <v>", in call order. */
inline std::vector<std::string> &calls()
{
    static std::vector<std::string> log;
    return log;
}

inline const GpuRenderBackend *backend()
{
    static const GpuRenderBackend b = [] {
        GpuRenderBackend r = SW_BACKEND;
        r.wide_configure = [](int width, int margin) {
            calls().push_back("configure " + std::to_string(width) + " " + std::to_string(margin));
        };
        r.wide_set_target = [](int base) -> void * {
            calls().push_back("target " + std::to_string(base));
            return nullptr;
        };
        r.wide_disable_target = [] { calls().push_back("disable"); };
        r.draw_textured_rect = [](int x, int y, int w, int h, int u, int v, uint16_t, uint16_t, uint16_t) {
            calls().push_back("rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                              std::to_string(h) + " " + std::to_string(u) + " " + std::to_string(v));
        };
        r.wide_clear_margins = [](int base, int y, int h, uint16_t color, int sides) {
            calls().push_back("margins " + std::to_string(base) + " " + std::to_string(y) + " " + std::to_string(h) +
                              " " + std::to_string(color) + " " + std::to_string(sides));
        };
        return r;
    }();
    return &b;
}

/* Puts the recorder in place of the current backend with an empty log. */
inline void install()
{
    calls().clear();
    gr_use_backend(backend(), GR_BACKEND_SOFTWARE);
}

/* The software backend again; the log is emptied. */
inline void remove()
{
    gr_use_backend(nullptr, GR_BACKEND_SOFTWARE);
    calls().clear();
}

} // namespace wsrec

#endif
