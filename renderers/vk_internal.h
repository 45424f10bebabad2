/* vk_internal.h: state and helpers shared by the files of the Vulkan renderer.
** The renderer is one module spread over vk_context.cpp (loader, device,
** swapchain, shutdown), vk_memory.cpp (images, staging, layouts),
** vk_targets.cpp (render targets), vk_pipelines.cpp, vk_present.cpp (work
** flush, presents, read-back, performance records), vk_upload.cpp (CPU upload
** queue, packing) and vk_backend.cpp (the backend record). Nothing outside
** renderers/ and its tests includes this header.
**
** Invariants:
**   (1) At most two frames are in flight; slot k uses entry k of s_cmd,
**       s_fence, s_sem_acquire and s_sem_render together.
**   (2) Every tracked layout (s_vram_layout, s_raw_layout, ...) is the layout
**       the image will have once the recorded commands have run.
**   (3) Between passes the scaled VRAM image rests in transfer-source layout
**       and the raw mirror in shader-read-only layout. The main pass of the
**       batches may stay open in the work command buffer across flushes;
**       vk_work_cb and vk_gpu_sync_internal end it first, so every other
**       recording finds the images at rest.
**   (4) s_sc_count never exceeds VK_MAX_SWAPCHAIN_IMAGES, and an acquired
**       index is used only when it is below s_sc_count.
**   (5) Nothing is acquired while s_swapchain is null.
*/
#ifndef KORVANE_RENDERERS_VK_INTERNAL_H
#define KORVANE_RENDERERS_VK_INTERNAL_H

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <stdint.h>

struct SDL_Window;

/* ---- Entry points: 93 names looked up, 90 pointers kept ---------------- */

/* Kept pointers, in lookup order. T() marks names only tested for presence. */
#define VK_GLOBAL_ENTRY_POINTS(K, T) \
    K(vkCreateInstance)              \
    T(vkEnumerateInstanceExtensionProperties) \
    T(vkEnumerateInstanceLayerProperties)

#define VK_INSTANCE_ENTRY_POINTS(K, T)          \
    K(vkDestroyInstance)                        \
    K(vkEnumeratePhysicalDevices)               \
    K(vkGetPhysicalDeviceProperties)            \
    K(vkGetPhysicalDeviceQueueFamilyProperties) \
    K(vkGetPhysicalDeviceMemoryProperties)      \
    K(vkGetPhysicalDeviceFormatProperties)      \
    K(vkGetPhysicalDeviceSurfaceSupportKHR)     \
    K(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    K(vkGetPhysicalDeviceSurfaceFormatsKHR)     \
    K(vkGetPhysicalDeviceSurfacePresentModesKHR) \
    K(vkCreateDevice)                           \
    K(vkDestroySurfaceKHR)                      \
    K(vkGetDeviceProcAddr)

#define VK_DEVICE_ENTRY_POINTS(K, T)                                                       \
    K(vkDestroyDevice) K(vkGetDeviceQueue) K(vkDeviceWaitIdle) K(vkQueueWaitIdle)          \
    K(vkCreateSwapchainKHR) K(vkDestroySwapchainKHR) K(vkGetSwapchainImagesKHR)            \
    K(vkAcquireNextImageKHR) K(vkQueuePresentKHR) K(vkCreateImageView)                     \
    K(vkDestroyImageView) K(vkCreateImage) K(vkDestroyImage)                               \
    K(vkGetImageMemoryRequirements) K(vkBindImageMemory) K(vkCreateBuffer)                 \
    K(vkDestroyBuffer) K(vkGetBufferMemoryRequirements) K(vkBindBufferMemory)              \
    K(vkAllocateMemory) K(vkFreeMemory) K(vkMapMemory) K(vkUnmapMemory)                    \
    K(vkCreateCommandPool) K(vkDestroyCommandPool) K(vkResetCommandPool)                   \
    K(vkAllocateCommandBuffers) T(vkFreeCommandBuffers) K(vkBeginCommandBuffer)            \
    K(vkEndCommandBuffer) K(vkResetCommandBuffer) K(vkQueueSubmit) K(vkCreateSemaphore)    \
    K(vkDestroySemaphore) K(vkCreateFence) K(vkDestroyFence) K(vkWaitForFences)            \
    K(vkResetFences) K(vkCmdPipelineBarrier) K(vkCmdClearColorImage)                       \
    K(vkCmdClearDepthStencilImage) K(vkCmdCopyBufferToImage) K(vkCmdCopyImageToBuffer)     \
    K(vkCmdBlitImage) K(vkCmdCopyImage) K(vkCreateRenderPass) K(vkDestroyRenderPass)       \
    K(vkCreateFramebuffer) K(vkDestroyFramebuffer) K(vkCreateShaderModule)                 \
    K(vkDestroyShaderModule) K(vkCreatePipelineLayout) K(vkDestroyPipelineLayout)          \
    K(vkCreateGraphicsPipelines) K(vkCreateComputePipelines) K(vkDestroyPipeline)          \
    K(vkCreateDescriptorSetLayout) K(vkDestroyDescriptorSetLayout)                         \
    K(vkCreateDescriptorPool) K(vkDestroyDescriptorPool) K(vkAllocateDescriptorSets)       \
    K(vkUpdateDescriptorSets) K(vkCreateSampler) K(vkDestroySampler)                       \
    K(vkCmdBeginRenderPass) K(vkCmdEndRenderPass) K(vkCmdBindPipeline)                     \
    K(vkCmdBindVertexBuffers) K(vkCmdBindDescriptorSets) K(vkCmdPushConstants)             \
    K(vkCmdSetViewport) K(vkCmdSetScissor) K(vkCmdSetStencilReference) K(vkCmdDispatch)    \
    K(vkCmdDraw) K(vkCmdClearAttachments)

#define VK_DECLARE_KEPT(name) extern PFN_##name p_##name;
#define VK_DECLARE_NONE(name)
VK_GLOBAL_ENTRY_POINTS(VK_DECLARE_KEPT, VK_DECLARE_NONE)
VK_INSTANCE_ENTRY_POINTS(VK_DECLARE_KEPT, VK_DECLARE_NONE)
VK_DEVICE_ENTRY_POINTS(VK_DECLARE_KEPT, VK_DECLARE_NONE)
#undef VK_DECLARE_KEPT
#undef VK_DECLARE_NONE

/* ---- Context (vk_context.cpp) ------------------------------------------ */

enum {
    VK_FRAMES_IN_FLIGHT = 2,
    VK_MAX_SWAPCHAIN_IMAGES = 16, /* every image the driver makes is kept; more fails creation */
};

extern SDL_Window *s_win;
extern VkInstance s_instance;
extern VkSurfaceKHR s_surface;
extern VkPhysicalDevice s_phys;
extern uint32_t s_qfam;
extern VkDevice s_dev;
extern VkQueue s_queue;
extern VkPhysicalDeviceMemoryProperties s_memprops;
extern VkCommandPool s_cmd_pool, s_work_pool;
extern VkCommandBuffer s_cmd[VK_FRAMES_IN_FLIGHT];
extern VkFence s_fence[VK_FRAMES_IN_FLIGHT];
extern VkSemaphore s_sem_acquire[VK_FRAMES_IN_FLIGHT], s_sem_render[VK_FRAMES_IN_FLIGHT];
extern uint32_t s_frame_idx;
extern VkSwapchainKHR s_swapchain;
extern VkImage s_sc_images[VK_MAX_SWAPCHAIN_IMAGES];
extern uint32_t s_sc_count;
extern int32_t s_sc_extent[2];
extern VkFormat s_sc_format;
extern int s_present_mode_req;
extern int s_scale;
extern VkImage s_vram_img;
extern VkDeviceMemory s_vram_mem;
extern VkImageLayout s_vram_layout;
extern int s_ctx_ok;

/* Prints "korvane: vulkan: <message>" on standard output. */
void vk_log(const char *message);
int pick_device(void);
int create_swapchain(void);
/* Drops the swapchain and makes it again with the current request; the
** renderer has no swapchain when that fails (keeps (5)). */
void vk_recreate_swapchain(void);
/* 1 when a swapchain exists and the window has a drawable size; makes the
** swapchain again first when it was lost, the window was minimised, or the
** window's size in pixels no longer equals the swapchain's extent. */
int vk_swapchain_usable(void);

/* ---- Images, staging and layouts (vk_memory.cpp) ----------------------- */

enum {
    VK_STAGING_CACHE_SIZE = 16,
    VK_PENDING_RELEASE_MAX = 1024,
};

typedef struct VkStagingEntry {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint64_t size_bytes; /* the size that was requested */
    void *mapped;
    int in_use;
} VkStagingEntry;

extern VkStagingEntry s_staging_cache[VK_STAGING_CACHE_SIZE];
extern VkBuffer s_pending_buf[VK_PENDING_RELEASE_MAX];
extern VkDeviceMemory s_pending_mem[VK_PENDING_RELEASE_MAX];
extern int s_pending_n;

/* Lowest memory type allowed by type_bits whose flags include `wanted`, or -1. */
int vk_find_memory_type(uint32_t type_bits, VkMemoryPropertyFlags wanted);
int make_image(VkFormat format, int width, int height, VkImageUsageFlags usage,
               VkImageAspectFlags aspect, VkImage *image, VkDeviceMemory *memory, VkImageView *view);
int create_buffer_mapped(VkDeviceSize size_bytes, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped);
int make_staging(VkDeviceSize size_bytes, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped);
void staging_release(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
/* Destroys every cached staging buffer (shutdown). */
void staging_destroy_all(void);
/* Puts a staging buffer that recorded work still reads on the pending-release
** list; flushes the work first when the list is full. */
void vk_pending_release(VkBuffer buffer, VkDeviceMemory memory);
void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked, VkImageLayout new_layout);
/* Stage and access that img_to uses for a layout (both sides of a barrier). */
void vk_layout_stage_access(VkImageLayout layout, VkPipelineStageFlags *stage, VkAccessFlags *access);

/* ---- Render targets (vk_targets.cpp) ----------------------------------- */

/* Clears a fresh depth-stencil image's stencil and leaves it an attachment. */
void vk_clear_new_stencil(VkCommandBuffer cb, VkImage ds_image);
/* Orders a pass after earlier passes over the same attachments (vk_upload.cpp). */
void vk_attachment_barriers(VkCommandBuffer cb, VkImage color, VkImage ds);

enum {
    VK_BLIT_RING_SIZE = 64,
    VK_GEO_VERTEX_BYTES = 52,
    VK_TEX_VERTEX_BYTES = 116,
    VK_GEO_VERTEX_MAX = 65536,
    VK_TEX_VERTEX_MAX = 24576,
};

extern VkImageView s_vram_view;
extern VkImage s_raw_img, s_ds_img, s_scratch_img, s_up_img;
extern VkDeviceMemory s_raw_mem, s_ds_mem, s_scratch_mem, s_up_mem;
extern VkImageView s_raw_view, s_ds_view, s_scratch_view, s_up_view;
extern VkImageLayout s_raw_layout, s_scratch_layout, s_up_layout;
extern VkFormat s_ds_format;
extern VkBuffer s_vbuf, s_tbuf;
extern VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
extern void *s_vmap, *s_tmap;
extern uint32_t s_vbase, s_vcount, s_tbase, s_tcount;
extern VkRenderPass s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler s_samp;
extern VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
extern VkDescriptorPool s_dpool;
extern VkDescriptorSet s_ds_tex, s_ds_pack;
extern VkDescriptorSet s_ds_blit_ring[VK_BLIT_RING_SIZE];
extern int s_ds_blit_idx;
extern int s_ready;

int create_render_targets(void);
/* Destroys everything create_render_targets made (shutdown step 5). */
void vk_destroy_render_targets(void);

/* ---- Pipelines (vk_pipelines.cpp) -------------------------------------- */

enum {
    VK_PIPE_KIND_GEO = 0,
    VK_PIPE_KIND_TEX = 1,
    VK_PIPE_KIND_BLIT = 2,
    VK_PIPE_CACHE_SLOTS = 180,
};

/* exact: 1 in passes over VRAM, where the exact data of the vertices
** (renderers/hw_exact.h) chooses texels and shades; scale: the internal
** scale, target pixels per VRAM pixel; guard: how far (VRAM pixels) the
** viewport reaches past the target on each side. */
typedef struct GeoPushConstants {
    float shift, xoff, xhalf;
    int32_t exact, scale;
    float guard[2];
} GeoPushConstants;

typedef struct TexPushConstants {
    float shift, xoff, xhalf;
    int32_t semipass, maskset, filter;
    int32_t exact, scale;
    int32_t twin[4];
    float guard[2];
} TexPushConstants;

/* quantise: round each channel down to its 5-bit value (a blended pixel). */
typedef struct BlitPushConstants {
    float shift;
    int32_t stp_pass, maskset, src_div;
    int32_t src_off[2];
    int32_t quantise, pad;
    int32_t rect[4];
} BlitPushConstants;

typedef struct PackPushConstants {
    int32_t scale, x0, y0;
} PackPushConstants;

extern VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkPipeline s_pipe_cache[VK_PIPE_CACHE_SLOTS];
extern VkPipeline s_pipe_pack;

/* Slot of a key: kind x 60 + blend x 6 + stencil x 2 + no-colour. */
int vk_pipeline_slot(int kind, int blend, int stencil, int no_color);
/* Built once per key; null (and skipped by callers) when it cannot be built. */
VkPipeline get_pipeline(int kind, int blend, int stencil, int no_color);
/* Layouts, the six graphics modules and the pack pipeline. */
int vk_create_pipeline_objects(void);
void vk_destroy_pipeline_objects(void);
void vk_destroy_pipeline_layouts(void);

/* ---- Work, presents, performance (vk_present.cpp) ---------------------- */

typedef struct VulkanPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us;
    uint32_t alloc, alloc_kb, oneshot, submit, sync;
    uint32_t pack, blit, upload, copy, geo, tex, wide, wclr;
} VulkanPerfRecord;

enum { VK_PERF_RING_SIZE = 256 };

extern VkCommandBuffer s_work_cb;
extern int s_work_pending;
extern int s_gpu_dirty;
extern uint16_t *s_vram;
extern VulkanPerfRecord s_perf_cur;

/* The open work command buffer (begun on first use); null when none can be had. */
VkCommandBuffer vk_work_cb(void);
void vk_gpu_sync_internal(void);
/* Frees the CPU-present image and buffer and the overlay staging (shutdown). */
void vk_present_release_all(void);
/* Forgets the performance ring, aspect and present counters (shutdown). */
void vk_present_reset_state(void);
uint32_t vk_elapsed_us(uint64_t start_counter);

/* Where an overlay of w x h placed at (x, y) lands in a W x H swapchain
** image, clipped on all four sides; 0 when nothing is visible. */
typedef struct VkOsdClip {
    uint64_t skip_bytes; /* offset of the first visible pixel in the image */
    int x, y, width, height;
} VkOsdClip;
int vk_osd_clip(int w, int h, int x, int y, int W, int H, VkOsdClip *out);

/* ---- CPU uploads and packing (vk_upload.cpp) --------------------------- */

enum { VK_UPLOAD_QUEUE_SIZE = 64 };

typedef struct VkUploadRect {
    int in_use;
    int32_t x1, y1, x2, y2; /* inclusive VRAM pixels */
} VkUploadRect;

typedef struct VkPackDirty {
    int valid;
    int32_t x1, y1, x2, y2;
} VkPackDirty;

extern VkUploadRect s_up_rects[VK_UPLOAD_QUEUE_SIZE];
extern int s_up_nrects;
extern VkPackDirty s_pack_dirty;

void up_add(int x1, int y1, int x2, int y2);
void up_add_transfer(int x, int y, int width, int height);
void flush_cpu_upload(void);
void pack_flush(void);
/* Brings the CPU VRAM array up to date with the GPU when it is dirty. */
void vk_read_back(void);
void begin_geo_pass(VkCommandBuffer cb);
/* The next blit descriptor set, pointed at `view` (shader-read layout);
** synchronises the work first when all of the ring is in use. */
VkDescriptorSet take_blit_set(VkImageView view);
/* The primitive batches; drawn by the batching code, empty until then. */
void flush_geometry(void);
void flush_tex_batch(void);
/* Ends the batches' main render pass when it is open in the work command
** buffer and puts the scaled image back at rest (keeps (3)). */
void vk_main_pass_end(void);
/* Empties the upload queue and the pack region (shutdown). */
void vk_upload_reset_state(void);

/* ---- Backend record state (vk_backend.cpp) ----------------------------- */

/* State slots set through the backend record; the batches read them. */
extern int s_texfilter;
extern int s_semi_en, s_semi_mode;
extern int s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern float s_pc_x[3], s_pc_y[3];
extern int s_pc_valid;
extern float s_pq[3];
extern int s_pq_valid;
extern int s_da_x1, s_da_y1, s_da_x2, s_da_y2; /* draw area, inclusive */

void vk_backend_reset_state(void);

/* ---- CPU-side VRAM access (vk_backend_transfer.cpp) -------------------- */

/* 1 while the display was 24-bit at the last transfer-in or pixel write. */
extern int s_depth24_skip_up;
/* Band of the 24-bit display whose frame uploads were not queued. */
extern VkPackDirty s_d24_skip_fb;

void vkb_fill_rect(int x, int y, int w, int h, uint16_t color);
/* vk_copy.cpp: the GPU copy and its mirror in the VRAM array. */
void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
/* At scale 1, after blending: every pixel of the rectangle (VRAM pixels,
** inclusive, clipped to the draw area) is rounded down to 5 bits per
** channel, as the software rasteriser stores a blended pixel; the mask bit
** and the stencil stay. The next blend then starts from the same value. */
void vk_quantise_blended(int x1, int y1, int x2, int y2);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels);
void vkb_vram_write(int x, int y, uint16_t pixel);
uint16_t vkb_vram_read(int x, int y);
void depth24_mark_scanout_band(void);
/* Stores a whole-VRAM read-back in the VRAM array, except the recorded
** 24-bit band while it is valid: the GPU never got those frames. */
void depth24_store_read_back(const uint16_t *words);
void vk_transfer_reset_state(void);

#endif
