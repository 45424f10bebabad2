/* sdl_library_pins.cpp: linked into every test binary that starts SDL's
** video or talks to the X server itself. */
#include <dlfcn.h>

/* Libraries behind SDL's video start keep a few blocks until exit (X, D-Bus,
** Mesa, ALSA); they are not ours to free. SDL loads them itself and unloads them
** when a test quits SDL, after which the leak check could no longer name
** them, so the test binary pins them for its whole life. */
extern "C" const char *__lsan_default_suppressions(void)
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb\nleak:libXext.so\n"
           "leak:libXcursor.so\nleak:libXi.so\nleak:libXrandr.so\nleak:libXss.so\nleak:libXfixes.so\n"
           "leak:libxkbcommon.so\nleak:libLLVM\nleak:libGLX_mesa\nleak:libGL.so\nleak:libEGL\n"
           "leak:swrast_dri\nleak:libudev.so\nleak:libasound.so\n";
}

namespace {
struct PinSdlLibraries {
    PinSdlLibraries()
    {
        static const char *const names[] = {"libX11.so.6",       "libX11-xcb.so.1", "libXext.so.6", "libXcursor.so.1",
                                            "libXi.so.6",        "libXfixes.so.3",  "libXrandr.so.2", "libXss.so.1",
                                            "libxkbcommon.so.0", "libdbus-1.so.3",  "libudev.so.1", "libGL.so.1",
                                            "libEGL.so.1",       "libGLX.so.0",     "libGLX_mesa.so.0",
                                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libasound.so.2"};
        for (const char *name : names)
            dlopen(name, RTLD_LAZY | RTLD_GLOBAL | RTLD_NODELETE);
    }
} s_pin_sdl_libraries;
}  // namespace
