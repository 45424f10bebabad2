/* hw_backend_getters.cpp: the OpenGL renderer's getter while that renderer
** is not built: it answers none and the front falls back to the software
** backend. The Vulkan record's getter lives in vk_backend.cpp.
*/
#include "renderers/hw_backends.h"

const GpuRenderBackend *gl_backend_get(void)
{
    return nullptr;
}
