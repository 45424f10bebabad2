/* x_window_probe.h: what the X server shows of a test's window: find it by
** title, read its pixels back, and ask it to close the way a window manager
** does (WM_DELETE_WINDOW). Uses its own connection to DISPLAY. */
#ifndef KORVANE_TESTS_FRONTEND_X_WINDOW_PROBE_H
#define KORVANE_TESTS_FRONTEND_X_WINDOW_PROBE_H

#include <cstdint>
#include <string>
#include <vector>

struct XWindowImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; /* 0x00RRGGBB, rows top to bottom */
    uint32_t at(int x, int y) const { return rgb[(size_t)y * width + x]; }
};

class XWindowProbe {
public:
    XWindowProbe();
    ~XWindowProbe();
    XWindowProbe(const XWindowProbe &) = delete;
    XWindowProbe &operator=(const XWindowProbe &) = delete;

    bool connected() const { return display_ != nullptr; }
    /* The first top-level window whose title starts with prefix; 0 when none.
    ** With pid, only a window of that process (by _NET_WM_PID, where the
    ** window has it): a window of an ended run may outlive its process
    ** until the server has taken in the disconnect. */
    unsigned long find(const std::string &prefix, long pid = 0);
    /* The _NET_WM_PID of the window; 0 when it has none. */
    long pid_of(unsigned long window);
    std::string title(unsigned long window);
    bool grab(unsigned long window, XWindowImage &out);
    void request_close(unsigned long window);
    /* Moves the window to the screen's top-left corner at the new size. */
    void resize(unsigned long window, int width, int height);

private:
    void *display_ = nullptr;
};

#endif
