/* netplay_front_gpu.cpp: the netplay switch to CPU-authoritative rendering.
** Every peer must compute the same picture, so the software rasteriser owns
** VRAM at scale 1; OpenGL may still present it (dual raster), Vulkan cannot
** and is shut down. Nothing here runs unless a netplay transport asks.
** Owns: nothing but the decision; the locks live with the host bring-up,
** the renderers own their read-back, shutdown and re-staging. */
#include "frontend/netplay_front.h"

#include "debug/latency_ring.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_bringup.h"
#include "frontend/host_video.h"
#include "frontend/sw_present.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"

#include <stdio.h>

static int clamped_video_scale(void)
{
    return g_video_scale < 1 ? 1 : (g_video_scale > 4 ? 4 : g_video_scale);
}

/* OpenGL presents what the software rasteriser draws at 1x. */
static void choose_opengl_present(void)
{
    const int scale = clamped_video_scale();
    gr_set_backend(GR_BACKEND_OPENGL);
    gl_renderer_set_cpu_auth_dual(1);
    gr_set_scale(scale);
    g_gl_fbo_present = 1;
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    s_netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("opengl");
    fprintf(stderr, "korvane: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n", scale);
}

static void choose_software(void)
{
    g_gl_fbo_present = 0;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    if (ensure_sw_sdl_present() != 0) {
        s_netplay_sw_gpu_locked = 0;
        fprintf(stderr, "korvane: netplay SW GPU forced but present path failed (expect black/empty window — will "
                        "retry)\n");
        return;
    }
    s_netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("software");
    fprintf(stderr, "korvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
}

static void force_cpu_authority(void)
{
    if (gr_backend() == GR_BACKEND_OPENGL && !gl_renderer_cpu_auth_dual())
        gl_renderer_sync_cpu();
    if (g_vk_active) {
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        g_vk_active = 0;
    }
    if (g_gl_active)
        choose_opengl_present();
    else
        choose_software();
}

void psx_frontend_netplay_force_sw_gpu(void)
{
    s_netplay_sim_native_scale = 1;
    if (s_netplay_sw_gpu_locked && g_gl_active) {
        if (s_netplay_gl_present) {
            if (!g_gl_fbo_present) {
                gr_set_scale(1);
                return;
            }
            if (gl_renderer_cpu_auth_dual()) {
                gr_set_backend(GR_BACKEND_OPENGL);
                gl_renderer_set_cpu_auth_dual(1);
                gr_set_scale(clamped_video_scale());
                return;
            }
        } else if (!g_gl_fbo_present) {
            gr_set_scale(1);
            return;
        }
        force_cpu_authority();
        return;
    }
    if (s_netplay_sw_gpu_locked) {
        if (g_vk_active) {
            vk_renderer_sync_cpu();
            vk_renderer_shutdown();
            g_vk_active = 0;
            choose_software();
        } else if (host_video_sdl_renderer() && sdl_texture) {
            gr_set_scale(1);
        } else {
            choose_software();
        }
        return;
    }
    force_cpu_authority();
}
