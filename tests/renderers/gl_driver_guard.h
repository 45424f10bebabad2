// gl_driver_guard.h: keeps the system GL driver and D-Bus libraries mapped
// for the whole process. SDL and Mesa unload them again on shutdown, and the
// leak checker at exit could then no longer name the library that owns the
// few allocations they keep for the life of the process.
#ifndef KORVANE_TESTS_RENDERERS_GL_DRIVER_GUARD_H
#define KORVANE_TESTS_RENDERERS_GL_DRIVER_GUARD_H

#include <dlfcn.h>

inline void korvane_gl_keep_drivers_loaded()
{
    static const char *const libs[] = {"libGLX_mesa.so.0", "libGL.so.1", "libdbus-1.so.3",
                                       "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
    for (const char *lib : libs)
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

// The suppression each binary using the guard defines as
// __lsan_default_suppressions: what D-Bus keeps once opened is not ours.
#define KORVANE_GL_LSAN_SUPPRESSIONS "leak:libdbus-1.so\n"

#endif
