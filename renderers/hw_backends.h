/* hw_backends.h: the hardware renderers' backend records as the GPU front
** asks for them. */
#ifndef KORVANE_RENDERERS_HW_BACKENDS_H
#define KORVANE_RENDERERS_HW_BACKENDS_H

#include "gpu/render_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The OpenGL record, or null while that renderer is not built in. */
const GpuRenderBackend *gl_backend_get(void);
/* The Vulkan record, or null while that renderer is not built in. */
const GpuRenderBackend *vk_backend_get(void);

#ifdef __cplusplus
}
#endif

#endif
