/* vk_batches.cpp: the fill positions of the Vulkan renderer's two vertex
** batches (geometry and textured) and their flushes.
** The flushes have nothing to draw yet: primitives are rasterised on the CPU
** array by the backend record (vk_backend.cpp) and reach the GPU images as
** uploads. The work flush (vk_present.cpp) already compacts undrawn vertices.
*/
#include "renderers/vk_internal.h"

uint32_t s_vbase, s_vcount, s_tbase, s_tcount;

void flush_geometry(void)
{
}

void flush_tex_batch(void)
{
}
