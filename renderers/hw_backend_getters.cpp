/* hw_backend_getters.cpp: the hardware renderers' getters. Neither the
** OpenGL nor the Vulkan renderer is built yet, so both answer none and the
** front falls back to the software backend. The renderers replace this file.
*/
#include "renderers/hw_backends.h"

const GpuRenderBackend *gl_backend_get(void)
{
    return nullptr;
}

const GpuRenderBackend *vk_backend_get(void)
{
    return nullptr;
}
