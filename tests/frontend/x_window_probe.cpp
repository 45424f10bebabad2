/* x_window_probe.cpp: see x_window_probe.h. */
#include "x_window_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

// Looks at windows over a separate Xlib connection, so a test sees what the X server holds rather
// than what the program believes it drew. A caller usually gets a window id from find(), which
// filters the root's children through title() and pid_of(), and hands it to grab(), resize() or
// request_close(). The connection is kept as a void pointer, which keeps Xlib out of the header,
// and dpy() casts it back. find() and grab() cope with a failed connection; the other calls taking
// a window need connected() to be true first.
static Display *dpy(void *p)
{
    return static_cast<Display *>(p);
}

/* Windows come and go while the program starts; a vanished one is no error. */
static int ignore_x_error(Display *, XErrorEvent *)
{
    // Xlib ignores the value. Returning at all is what matters, because the default handler ends
    // the process.
    return 0;
}

XWindowProbe::XWindowProbe()
{
    // The handler is process-wide, so it also swallows errors from other Xlib connections in the
    // test program.
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(nullptr);
}

XWindowProbe::~XWindowProbe()
{
    if (display_)
        XCloseDisplay(dpy(display_));
}

std::string XWindowProbe::title(unsigned long window)
{
    std::string text;
    Atom utf8 = XInternAtom(dpy(display_), "UTF8_STRING", False);
    Atom net_name = XInternAtom(dpy(display_), "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title. A window without
    // the property leaves data null and falls through to the older WM_NAME below.
    if (XGetWindowProperty(dpy(display_), window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        text.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
        return text;
    }
    char *name = nullptr;
    if (XFetchName(dpy(display_), window, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

long XWindowProbe::pid_of(unsigned long window)
{
    Atom net_pid = XInternAtom(dpy(display_), "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy(display_), window, net_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Anything but a single 32-bit value leaves pid at 0, which find() takes as "owner
        // unknown".
        if (format == 32 && count == 1)
            pid = *reinterpret_cast<long *>(data); // format 32 arrives as longs
        XFree(data);
    }
    return pid;
}

unsigned long XWindowProbe::find(const std::string &prefix, long pid)
{
    if (!display_)
        return 0;
    // Only direct children of the root are searched, so a window that a window manager has put
    // inside a frame is not found by its own title.
    Window root = DefaultRootWindow(dpy(display_)), parent, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (!XQueryTree(dpy(display_), root, &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attrs;
        // A window that vanished since XQueryTree fails here and is skipped, as is one that is not
        // mapped yet.
        if (!XGetWindowAttributes(dpy(display_), children[i], &attrs) || attrs.map_state != IsViewable)
            continue;
        if (title(children[i]).rfind(prefix, 0) != 0)
            continue;
        const long owner = pid ? pid_of(children[i]) : 0;
        // With pid 42, a window owned by 42 or by nobody known is taken and one owned by 43 is
        // passed over. With pid 0 the owner stays 0, so the title alone decides.
        if (owner == 0 || owner == pid)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

bool XWindowProbe::grab(unsigned long window, XWindowImage &out)
{
    XWindowAttributes attrs;
    if (!display_ || !XGetWindowAttributes(dpy(display_), window, &attrs))
        return false;
    // The server refuses this for a window that is unmapped or reaches past the screen. The error
    // handler swallows that error and the null image becomes a false return.
    XImage *image = XGetImage(dpy(display_), window, 0, 0, (unsigned)attrs.width, (unsigned)attrs.height, AllPlanes,
                              ZPixmap);
    if (!image)
        return false;
    out.width = attrs.width;
    out.height = attrs.height;
    out.rgb.assign((size_t)out.width * out.height, 0);
    // The mask drops what lies above the 24 colour bits, so 0xFF102030 is stored as 0x102030.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.rgb[(size_t)y * out.width + x] = (uint32_t)XGetPixel(image, x, y) & 0xFFFFFFu;
    XDestroyImage(image);
    return true;
}

void XWindowProbe::request_close(unsigned long window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy(display_), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(dpy(display_), "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(dpy(display_), window, False, NoEventMask, &event);
    // Nothing here waits for a reply, so without the flush the request could sit in the output
    // buffer.
    XFlush(dpy(display_));
}

void XWindowProbe::resize(unsigned long window, int width, int height)
{
    // At the screen's corner, so the whole window can be read back.
    XMoveResizeWindow(dpy(display_), window, 0, 0, (unsigned)width, (unsigned)height);
    // The flush only sends the request; the new size shows up some time later, so callers have to
    // poll for it.
    XFlush(dpy(display_));
}
