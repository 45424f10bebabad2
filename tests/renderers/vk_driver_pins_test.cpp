// vk_driver_pins_test.cpp: (no tests) keeps the Vulkan loader, lavapipe, the validation layer
// and the X libraries mapped for the whole test process. The loader and SDL
// unload them after each test; pinning them keeps their addresses symbolised,
// so the leak checker can tell their one-time allocations (suppressed below)
// from ours.
#include <dlfcn.h>

namespace {

struct DriverPins {
    DriverPins()
    {
        static const char *const libs[] = {
            "libvulkan.so.1", "libvulkan_lvp.so", "libVkLayer_khronos_validation.so", "libLLVM-15.so.1",
            "libX11.so.6",    "libX11-xcb.so.1",  "libxcb.so.1",  "libXext.so.6",   "libXcursor.so.1",
            "libXi.so.6",     "libXrandr.so.2",   "libXss.so.1",  "libXfixes.so.3", "libxkbcommon.so.0",
            "libdbus-1.so.3", "libudev.so.1",     "libVkLayer_MESA_device_select.so",
            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libGLX_mesa.so.0", "libglapi.so.0",
        };
        for (const char *lib : libs)
            dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
};

const DriverPins s_pins;

} // namespace

// Allocations the driver stack keeps for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libvulkan_lvp.so\n"
           "leak:libvulkan.so.1\n"
           "leak:libVkLayer_khronos_validation.so\n"
           "leak:libLLVM-15.so.1\n"
           "leak:libX11.so.6\n"
           "leak:libxcb.so.1\n"
           "leak:libdbus-1.so.3\n"
           "leak:libVkLayer_MESA_device_select.so\n"
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so.0\n"
           "leak:libglapi.so.0\n";
}
