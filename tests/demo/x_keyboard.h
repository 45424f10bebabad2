// x_keyboard.h: keys and mouse buttons pressed through the X server's test
// extension (XTEST) for the demo's window tests.
#ifndef KORVANE_TESTS_DEMO_X_KEYBOARD_H
#define KORVANE_TESTS_DEMO_X_KEYBOARD_H

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <set>

// A key as the keyboard gives it (XTEST), into the window after giving it
// the focus. Keys are released by the test itself, since the X server keeps
// a held key held for whatever window comes next.
class Keyboard {
public:
    Keyboard() : display_(XOpenDisplay(nullptr)) {}
    ~Keyboard()
    {
        if (!display_)
            return;
        for (KeyCode held : held_)
            XTestFakeKeyEvent(display_, held, False, CurrentTime);
        XCloseDisplay(display_);
    }
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    void set(unsigned long wid, KeySym sym, bool down)
    {
        if (!display_)
            return;
        const KeyCode code = XKeysymToKeycode(display_, sym);
        if (down) {
            XSetInputFocus(display_, wid, RevertToPointerRoot, CurrentTime);
            held_.insert(code);
        } else {
            held_.erase(code);
        }
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display *display_;
    std::set<KeyCode> held_;
};

// A mouse button as the mouse gives it (XTEST), with the pointer moved into
// the middle of the window first; released by the destructor if still held.
class MouseButtons {
public:
    MouseButtons() : display_(XOpenDisplay(nullptr)) {}
    ~MouseButtons()
    {
        if (!display_)
            return;
        if (held_ != 0)
            XTestFakeButtonEvent(display_, held_, False, CurrentTime);
        XCloseDisplay(display_);
    }
    MouseButtons(const MouseButtons &) = delete;
    MouseButtons &operator=(const MouseButtons &) = delete;

    void set(unsigned long wid, unsigned int button, bool down)
    {
        if (!display_)
            return;
        if (down) {
            XWindowAttributes a{};
            Window child = 0;
            int x = 0, y = 0;
            if (XGetWindowAttributes(display_, wid, &a) &&
                XTranslateCoordinates(display_, wid, DefaultRootWindow(display_), a.width / 2, a.height / 2, &x, &y,
                                      &child))
                XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
            held_ = button;
        } else {
            held_ = 0;
        }
        XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display *display_;
    unsigned int held_ = 0;
};

#endif
