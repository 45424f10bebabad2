/* hw_backend_getters.cpp: the Vulkan renderer's getter while that renderer
** is not built in: it answers none and the front falls back to the software
** backend. The OpenGL getter lives with GL_BACKEND (gl_backend.cpp).
*/
#include "renderers/hw_backends.h"

const GpuRenderBackend *vk_backend_get(void)
{
    return nullptr;
}
