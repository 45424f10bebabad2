// x_keyboard.h: keys pressed through the X server's test extension (XTEST)
// for the demo's window tests.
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

#endif
