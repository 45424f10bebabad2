/* vk_memory.cpp: the Vulkan renderer's memory objects: device-local images,
** persistently mapped vertex buffers, the 16-entry best-fit cache of staging
** buffers with its pending-release list, and the layout-tracking barrier.
** Leaves to others: what the images are for (vk_targets.cpp) and when staged
** work completes (vk_present.cpp's work flush).
** A staging buffer handed to recorded work is never reused before that work
** completed: it waits on the pending-release list until the work flush has
** drained the queue.
*/
#include "renderers/vk_internal.h"

#include <string.h>

// A slot is empty while its buffer is null. make_staging sets in_use when it hands a slot out, and
// staging_release clears it while leaving the buffer mapped for the next request.
VkStagingEntry s_staging_cache[VK_STAGING_CACHE_SIZE];
// Runs parallel to s_pending_mem: entry i of both arrays describes one buffer, and only the first
// s_pending_n entries are valid.
VkBuffer s_pending_buf[VK_PENDING_RELEASE_MAX];
VkDeviceMemory s_pending_mem[VK_PENDING_RELEASE_MAX];
int s_pending_n;

// Returns the lowest memory type index that the resource allows and that has all wanted flags, or
// -1. With type_bits 0b1010 only types 1 and 3 are candidates; if type 1 lacks one of the flags,
// the result is 3.
int vk_find_memory_type(uint32_t type_bits, VkMemoryPropertyFlags wanted)
{
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount; i++)
        if ((type_bits & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & wanted) == wanted)
            return (int)i;
    return -1;
}

// Gives the image its own device-local allocation. The image and memory outputs are written only
// on success, so after a 0 return the caller has nothing to free.
int make_image(VkFormat format, int width, int height, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage *image, VkDeviceMemory *memory, VkImageView *view)
{
    VkImageCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {(uint32_t)width, (uint32_t)height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The tracked layout a caller later passes to img_to must therefore start as undefined for a
    // new image.
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage img = VK_NULL_HANDLE;
    if (p_vkCreateImage(s_dev, &ci, nullptr, &img) != VK_SUCCESS) {
        vk_log("image create failed");
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, img, &req);
    int type = vk_find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkMemoryAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)(type < 0 ? 0 : type);
    // The type test comes first, so the placeholder index 0 set above never reaches an allocation
    // when no memory type fits.
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, &mem) != VK_SUCCESS) {
        p_vkDestroyImage(s_dev, img, nullptr);
        vk_log("image memory alloc failed");
        return 0;
    }
    p_vkBindImageMemory(s_dev, img, mem, 0);
    // The view is optional: with a null view pointer the caller gets just the image and its
    // memory.
    if (view) {
        VkImageViewCreateInfo vi = {};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = img;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        vi.subresourceRange = {aspect, 0, 1, 0, 1};
        if (p_vkCreateImageView(s_dev, &vi, nullptr, view) != VK_SUCCESS) {
            *view = VK_NULL_HANDLE;
            p_vkDestroyImage(s_dev, img, nullptr);
            p_vkFreeMemory(s_dev, mem, nullptr);
            vk_log("image view failed");
            return 0;
        }
    }
    *image = img;
    *memory = mem;
    return 1;
}

/* A buffer with host-visible, host-coherent memory, mapped whole; 0 on any
** failure with nothing left behind. */
static int host_buffer(VkDeviceSize size_bytes, VkBufferUsageFlags usage, VkBuffer *buffer, VkDeviceMemory *memory,
                       void **mapped, int *stage_failed)
{
    VkBufferCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size_bytes;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buf = VK_NULL_HANDLE;
    if (p_vkCreateBuffer(s_dev, &ci, nullptr, &buf) != VK_SUCCESS) {
        *stage_failed = 0;
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetBufferMemoryRequirements(s_dev, buf, &req);
    // Coherent memory makes CPU writes through the mapping visible to the device without explicit
    // flushes, so no buffer made here needs flush calls.
    int type = vk_find_memory_type(req.memoryTypeBits,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)(type < 0 ? 0 : type);
    VkDeviceMemory mem = VK_NULL_HANDLE;
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, &mem) != VK_SUCCESS) {
        p_vkDestroyBuffer(s_dev, buf, nullptr);
        *stage_failed = 1;
        return 0;
    }
    p_vkBindBufferMemory(s_dev, buf, mem, 0);
    void *ptr = nullptr;
    // Maps the requested size, not req.size, which may be larger; users must stay within
    // size_bytes. Stage 0 means buffer creation failed, 1 means memory, 2 means mapping.
    if (p_vkMapMemory(s_dev, mem, 0, size_bytes, 0, &ptr) != VK_SUCCESS || !ptr) {
        p_vkDestroyBuffer(s_dev, buf, nullptr);
        p_vkFreeMemory(s_dev, mem, nullptr);
        *stage_failed = 2;
        return 0;
    }
    *buffer = buf;
    *memory = mem;
    *mapped = ptr;
    return 1;
}

// The buffer stays outside the staging cache, so the caller owns the handles and the mapping.
int create_buffer_mapped(VkDeviceSize size_bytes, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped)
{
    int stage = 0;
    if (!host_buffer(size_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, buffer, memory, mapped, &stage)) {
        vk_log(stage == 0 ? "vertex buffer failed" : "vertex buffer memory failed");
        return 0;
    }
    return 1;
}

// Takes the smallest idle cached buffer that is large enough, and creates a new one only when none
// fits. The result may be larger than asked for. Hand it back through staging_release, or through
// vk_pending_release if recorded work still uses it.
int make_staging(VkDeviceSize size_bytes, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped)
{
    int best = -1;
    for (int i = 0; i < VK_STAGING_CACHE_SIZE; i++) {
        const VkStagingEntry *e = &s_staging_cache[i];
        if (!e->buffer || e->in_use || e->size_bytes < size_bytes)
            continue;
        // With idle entries of 64, 256 and 128 KB and a request for 100 KB, the first is skipped,
        // 256 is taken, then 128 replaces it. The strict comparison keeps the earlier slot on a
        // tie.
        if (best < 0 || e->size_bytes < s_staging_cache[best].size_bytes)
            best = i;
    }
    if (best >= 0) {
        VkStagingEntry *e = &s_staging_cache[best];
        e->in_use = 1;
        *buffer = e->buffer;
        *memory = e->memory;
        *mapped = e->mapped;
        return 1;
    }
    VkBuffer buf;
    VkDeviceMemory mem;
    void *ptr;
    int stage = 0;
    // Both transfer directions are enabled because a cached buffer may serve an upload once and a
    // readback the next time.
    if (!host_buffer(size_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, &buf, &mem,
                     &ptr, &stage))
        return 0;
    // When all slots are taken the loop stores nothing, yet the buffer is still returned.
    // staging_release then fails to find it in the cache and destroys it.
    for (int i = 0; i < VK_STAGING_CACHE_SIZE; i++) {
        VkStagingEntry *e = &s_staging_cache[i];
        if (!e->buffer) {
            e->buffer = buf;
            e->memory = mem;
            e->size_bytes = size_bytes;
            e->mapped = ptr;
            e->in_use = 1;
            break;
        }
    }
    // Counts real allocations only, as cache hits returned earlier. The shift rounds down: 1500
    // bytes add 1 KB, 1000 bytes add 0.
    s_perf_cur.alloc++;
    s_perf_cur.alloc_kb += (uint32_t)(size_bytes >> 10);
    *buffer = buf;
    *memory = mem;
    *mapped = ptr;
    return 1;
}

// A null handle would match an empty slot, so callers rule out null before asking.
static int cache_index(VkBuffer buffer)
{
    for (int i = 0; i < VK_STAGING_CACHE_SIZE; i++)
        if (s_staging_cache[i].buffer == buffer)
            return i;
    return -1;
}

// Makes the buffer available again at once, so the GPU must be done with it. Cached buffers
// survive the call; uncached ones are destroyed.
void staging_release(VkBuffer buffer, VkDeviceMemory memory)
{
    if (!buffer)
        return;
    int i = cache_index(buffer);
    if (i >= 0) {
        s_staging_cache[i].in_use = 0;
        return;
    }
    p_vkUnmapMemory(s_dev, memory);
    p_vkDestroyBuffer(s_dev, buffer, nullptr);
    p_vkFreeMemory(s_dev, memory, nullptr);
}

void staging_destroy(VkBuffer buffer, VkDeviceMemory memory)
{
    if (!buffer)
        return;
    p_vkUnmapMemory(s_dev, memory);
    p_vkDestroyBuffer(s_dev, buffer, nullptr);
    p_vkFreeMemory(s_dev, memory, nullptr);
    // Only the handle's value is compared here, so looking it up after destruction is fine.
    // Zeroing the slot makes it empty, and make_staging can fill it again.
    int i = cache_index(buffer);
    if (i >= 0)
        memset(&s_staging_cache[i], 0, sizeof s_staging_cache[i]);
}

// Needs an idle GPU. Pending buffers go first: uncached ones are destroyed by staging_release,
// while cached ones are merely marked idle and then destroyed by the loop over the cache, so no
// buffer is freed twice.
void staging_destroy_all(void)
{
    for (int i = 0; i < s_pending_n; i++)
        staging_release(s_pending_buf[i], s_pending_mem[i]);
    s_pending_n = 0;
    for (int i = 0; i < VK_STAGING_CACHE_SIZE; i++)
        if (s_staging_cache[i].buffer)
            staging_destroy(s_staging_cache[i].buffer, s_staging_cache[i].memory);
    memset(s_staging_cache, 0, sizeof s_staging_cache);
}

// The cache entry keeps in_use set while it waits here, which stops make_staging from handing it
// out again.
void vk_pending_release(VkBuffer buffer, VkDeviceMemory memory)
{
    // The stores below index with s_pending_n directly, so they depend on this sync having emptied
    // the list.
    if (s_pending_n >= VK_PENDING_RELEASE_MAX)
        vk_gpu_sync_internal();
    s_pending_buf[s_pending_n] = buffer;
    s_pending_mem[s_pending_n] = memory;
    s_pending_n++;
}

/* ---- Layout barriers --------------------------------------------------- */

void vk_layout_stage_access(VkImageLayout layout, VkPipelineStageFlags *stage, VkAccessFlags *access)
{
    // img_to uses the same table for both sides of a barrier, so each case must cover the work
    // that may have used the layout before as well as the work that will use it next.
    switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        *access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        *access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        *access = VK_ACCESS_SHADER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        *access = VK_ACCESS_TRANSFER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        *access = VK_ACCESS_TRANSFER_WRITE_BIT;
        break;
    default: /* undefined and both depth-stencil layouts */
        *stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        *access = 0;
        break;
    }
}

// Records the barrier and updates the tracked layout at record time, so command buffers must be
// submitted in the order they were recorded. Going from transfer destination to shader read, the
// barrier waits for transfer writes and makes them visible to shader reads in later commands.
void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked, VkImageLayout new_layout)
{
    // No barrier is recorded for an unchanged layout, so two uses in the same layout get no
    // ordering from this call.
    if (*tracked == new_layout)
        return;
    VkPipelineStageFlags src_stage, dst_stage;
    VkImageMemoryBarrier b = {};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    vk_layout_stage_access(*tracked, &src_stage, &b.srcAccessMask);
    vk_layout_stage_access(new_layout, &dst_stage, &b.dstAccessMask);
    b.oldLayout = *tracked;
    b.newLayout = new_layout;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // Fits single-level, single-layer colour images, which is the shape make_image creates when
    // given the colour aspect.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
    *tracked = new_layout;
}
