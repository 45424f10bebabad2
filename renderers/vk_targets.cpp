/* vk_targets.cpp: the last stage of the Vulkan renderer's start-up: the raw
** 16-bit VRAM mirror, the stencil target, the scratch and upload images, the
** render pass and framebuffer over the scaled VRAM image, the sampler and
** descriptor objects, the pipelines, both vertex buffers, and the first full
** upload of the CPU VRAM array. Also their teardown.
** Only the scaled images (VRAM, depth-stencil, scratch) take the internal
** scale; the raw mirror and the upload image stay 1024 x 512.
*/
#include "renderers/vk_internal.h"

#include <string.h>

// Builds the renderer's fixed GPU objects in dependency order and takes them down again.
// create_render_targets expects the device, the work pool and the scaled VRAM image to exist; each
// step uses handles that earlier steps left in the shared variables, and the first failure returns
// 0 with the partial set still in place. vk_destroy_render_targets tests every handle it destroys
// itself, so it can also clean up after such a failure. s_ready is raised only when every object
// exists and the first clears have been submitted and waited for.
VkImageView s_vram_view;
VkImage s_raw_img, s_ds_img, s_scratch_img, s_up_img;
VkDeviceMemory s_raw_mem, s_ds_mem, s_scratch_mem, s_up_mem;
VkImageView s_raw_view, s_ds_view, s_scratch_view, s_up_view;
// The layout each image will have once the recorded commands have run; img_to updates these, so a
// change made without it would leave them wrong.
VkImageLayout s_raw_layout, s_scratch_layout, s_up_layout;
VkFormat s_ds_format;
VkBuffer s_vbuf, s_tbuf;
VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
// Stay mapped as long as the buffers exist; null means no buffer, which the vertex move in
// vk_gpu_sync_internal checks.
void *s_vmap, *s_tmap;
VkRenderPass s_rpass;
VkFramebuffer s_fbo;
VkSampler s_samp;
VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
VkDescriptorPool s_dpool;
VkDescriptorSet s_ds_tex, s_ds_pack;
// Several sets, because a set may not be rewritten while recorded work still uses it;
// s_ds_blit_idx goes back to 0 at each vk_gpu_sync_internal.
VkDescriptorSet s_ds_blit_ring[VK_BLIT_RING_SIZE];
int s_ds_blit_idx;
int s_ready;

// Logs the reason and returns 0, so that a failing step can leave with a single return statement.
static int fail(const char *message)
{
    vk_log(message);
    return 0;
}

static VkFormat choose_depth_stencil_format(void)
{
    VkFormatProperties fp;
    p_vkGetPhysicalDeviceFormatProperties(s_phys, VK_FORMAT_D24_UNORM_S8_UINT, &fp);
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
        return VK_FORMAT_D24_UNORM_S8_UINT;
    p_vkGetPhysicalDeviceFormatProperties(s_phys, VK_FORMAT_D32_SFLOAT_S8_UINT, &fp);
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
        return VK_FORMAT_D32_SFLOAT_S8_UINT;
    // Vulkan requires one of the two formats above to work as an attachment, so a conforming
    // driver does not get here.
    return VK_FORMAT_D24_UNORM_S8_UINT;
}

/* Clears the stencil of a depth-stencil image whose contents are not kept
** and leaves it ready as an attachment. Barriers on a combined depth-stencil
** format name both aspects (Vulkan 1.1 has no separate stencil layouts);
** only the stencil is cleared. */
void vk_clear_new_stencil(VkCommandBuffer cb, VkImage ds_image)
{
    // Records only; the caller submits. The undefined old layout throws away whatever the image
    // held, depth included.
    VkImageMemoryBarrier b = {};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = ds_image;
    b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    VkClearDepthStencilValue ds = {0.0f, 0};
    VkImageSubresourceRange stencil = {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    p_vkCmdClearDepthStencilImage(cb, ds_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &ds, 1, &stencil);
    // The same structure is used again for the way back, which makes the clear visible to later
    // stencil tests and writes.
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b);
}

/* Raw mirror cleared and in shader-read layout; stencil cleared and in
** attachment layout, where it stays. */
static int clear_new_targets(void)
{
    VkCommandBuffer cb = vk_work_cb();
    // Nothing has been recorded at this point, so the failure leaves both images in their
    // undefined layout.
    if (!cb)
        return fail("work command buffer failed");
    VkImageSubresourceRange color = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero = {};
    p_vkCmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &color);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    vk_clear_new_stencil(cb, s_ds_img);
    // Makes the next vk_gpu_sync_internal wait for these clears; without it the buffer would be
    // submitted but not waited for.
    s_work_pending = 1;
    return 1;
}

static int create_render_pass(void)
{
    VkAttachmentDescription att[2] = {};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // Each pass draws on top of what VRAM already holds, so the colour is loaded and stored, never
    // cleared.
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Initial and final layouts are equal, so the pass itself makes no transition: the VRAM image
    // must be in the attachment layout before a pass begins and is still in it afterwards.
    att[0].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].format = s_ds_format;
    att[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Depth values are neither kept nor read back between passes; only the stencil of this
    // attachment is carried over.
    att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[1].initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference color_ref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference ds_ref = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    // No subpass dependency is declared, so ordering against uploads and copies rests on the
    // barriers recorded around the pass.
    VkSubpassDescription sub = {};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &color_ref;
    sub.pDepthStencilAttachment = &ds_ref;
    VkRenderPassCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = 2;
    ci.pAttachments = att;
    ci.subpassCount = 1;
    ci.pSubpasses = &sub;
    if (p_vkCreateRenderPass(s_dev, &ci, nullptr, &s_rpass) != VK_SUCCESS) {
        s_rpass = VK_NULL_HANDLE;
        return fail("render pass failed");
    }
    return 1;
}

static int create_descriptor_objects(void)
{
    VkSamplerCreateInfo si = {};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest filtering is needed for the raw mirror, since its integer format cannot be filtered
    // linearly.
    si.magFilter = VK_FILTER_NEAREST;
    si.minFilter = VK_FILTER_NEAREST;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.maxLod = 0.0f;
    if (p_vkCreateSampler(s_dev, &si, nullptr, &s_samp) != VK_SUCCESS) {
        s_samp = VK_NULL_HANDLE;
        return fail("sampler failed");
    }

    VkDescriptorSetLayoutBinding bind[2] = {};
    bind[0].binding = 0;
    bind[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bind[0].descriptorCount = 1;
    bind[0].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo li = {};
    li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    // Only bind[0] counts here; the texture and blit layouts are both made from this one
    // description.
    li.bindingCount = 1;
    li.pBindings = bind;
    if (p_vkCreateDescriptorSetLayout(s_dev, &li, nullptr, &s_dsl_tex) != VK_SUCCESS) {
        s_dsl_tex = VK_NULL_HANDLE;
        return fail("dsl tex");
    }
    if (p_vkCreateDescriptorSetLayout(s_dev, &li, nullptr, &s_dsl_blit) != VK_SUCCESS) {
        s_dsl_blit = VK_NULL_HANDLE;
        return fail("dsl blit");
    }
    // The same array now describes the compute layout: binding 0 samples the scaled VRAM image and
    // binding 1 writes the raw mirror.
    bind[0].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    bind[1].binding = 1;
    bind[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    bind[1].descriptorCount = 1;
    bind[1].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    li.bindingCount = 2;
    if (p_vkCreateDescriptorSetLayout(s_dev, &li, nullptr, &s_dsl_pack) != VK_SUCCESS) {
        s_dsl_pack = VK_NULL_HANDLE;
        return fail("dsl pack");
    }

    // One texture set, one pack set and the blit ring, with one sampled image each, share these 66
    // entries. That leaves 64 for the ring, so a larger VK_BLIT_RING_SIZE needs both this count
    // and maxSets raised.
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    VkDescriptorPoolCreateInfo pi = {};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pi.maxSets = 66;
    pi.poolSizeCount = 2;
    pi.pPoolSizes = sizes;
    if (p_vkCreateDescriptorPool(s_dev, &pi, nullptr, &s_dpool) != VK_SUCCESS) {
        s_dpool = VK_NULL_HANDLE;
        return fail("desc pool");
    }
    VkDescriptorSetLayout pair[2] = {s_dsl_tex, s_dsl_pack};
    VkDescriptorSet sets[2];
    VkDescriptorSetAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = s_dpool;
    ai.descriptorSetCount = 2;
    ai.pSetLayouts = pair;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, sets) != VK_SUCCESS)
        return fail("desc set alloc");
    s_ds_tex = sets[0];
    s_ds_pack = sets[1];
    VkDescriptorSetLayout ring_layouts[VK_BLIT_RING_SIZE];
    for (int i = 0; i < VK_BLIT_RING_SIZE; i++)
        ring_layouts[i] = s_dsl_blit;
    ai.descriptorSetCount = VK_BLIT_RING_SIZE;
    ai.pSetLayouts = ring_layouts;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, s_ds_blit_ring) != VK_SUCCESS) {
        // Leaves null handles in the ring, so nothing can mistake its contents for usable sets.
        memset(s_ds_blit_ring, 0, sizeof s_ds_blit_ring);
        return fail("blit set alloc");
    }

    // The layouts written here are promises about the moment of use. The raw mirror appears as
    // shader-read in one set and as general in the other, so it must change layout between being
    // sampled and being written.
    VkDescriptorImageInfo raw_sampled = {s_samp, s_raw_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkDescriptorImageInfo vram_sampled = {s_samp, s_vram_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkDescriptorImageInfo raw_storage = {VK_NULL_HANDLE, s_raw_view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[3] = {};
    for (int i = 0; i < 3; i++) {
        w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w[i].descriptorCount = 1;
        w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    }
    w[0].dstSet = s_ds_tex;
    w[0].pImageInfo = &raw_sampled;
    w[1].dstSet = s_ds_pack;
    w[1].pImageInfo = &vram_sampled;
    w[2].dstSet = s_ds_pack;
    // The other two writes keep binding 0 from the zeroed array.
    w[2].dstBinding = 1;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    w[2].pImageInfo = &raw_storage;
    // The ring's sets get no image here; each has to be written before a draw uses it.
    p_vkUpdateDescriptorSets(s_dev, 3, w, 0, nullptr);
    return 1;
}

// Runs once for each newly made VRAM image. After a 0 the objects made so far remain, and
// vk_destroy_render_targets has to be called to release them.
int create_render_targets(void)
{
    // At scale 2 the scaled targets are 2048 x 1024.
    const int sw = 1024 * s_scale, sh = 512 * s_scale;
    VkImageViewCreateInfo vi = {};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = s_vram_img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, &s_vram_view) != VK_SUCCESS) {
        // A failed create leaves the output handle undefined, so it is nulled for the teardown's
        // test.
        s_vram_view = VK_NULL_HANDLE;
        return fail("vram image view failed");
    }
    // Sampled and storage use match the two descriptor sets that name this view, and transfer
    // destination is needed for the first clear.
    if (!make_image(VK_FORMAT_R16_UINT, 1024, 512,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_STORAGE_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_raw_img, &s_raw_mem, &s_raw_view))
        return 0;
    // A new image starts undefined; a leftover value from an earlier renderer would make the first
    // barrier name a wrong old layout.
    s_raw_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    s_ds_format = choose_depth_stencil_format();
    /* Transfer-destination usage too: the stencil is cleared with a transfer
    ** command below, which Vulkan allows only on such images. */
    if (!make_image(s_ds_format, sw, sh, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                    VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem, &s_ds_view))
        return 0;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, sw, sh, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_scratch_img, &s_scratch_mem, &s_scratch_view))
        return 0;
    s_scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, 1024, 512, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_up_img, &s_up_mem, &s_up_view))
        return 0;
    s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!clear_new_targets())
        return 0;
    // Needs s_ds_format, so it cannot move above the stencil target.
    if (!create_render_pass())
        return 0;

    // The order must match the render pass: attachment 0 is colour, 1 is stencil.
    VkImageView views[2] = {s_vram_view, s_ds_view};
    VkFramebufferCreateInfo fi = {};
    fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fi.renderPass = s_rpass;
    fi.attachmentCount = 2;
    fi.pAttachments = views;
    fi.width = (uint32_t)sw;
    fi.height = (uint32_t)sh;
    fi.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fi, nullptr, &s_fbo) != VK_SUCCESS) {
        s_fbo = VK_NULL_HANDLE;
        return fail("framebuffer failed");
    }
    if (!create_descriptor_objects())
        return 0;
    if (!vk_create_pipeline_objects())
        return 0;
    if (!create_buffer_mapped(VK_GEO_VERTEX_MAX * VK_GEO_VERTEX_BYTES, &s_vbuf, &s_vbuf_mem, &s_vmap))
        return 0;
    if (!create_buffer_mapped(VK_TEX_VERTEX_MAX * VK_TEX_VERTEX_BYTES, &s_tbuf, &s_tbuf_mem, &s_tmap))
        return 0;
    // Submits the clears recorded by clear_new_targets and waits for them. The ready flag follows,
    // and only then is the whole CPU array queued and flushed as the first upload.
    vk_gpu_sync_internal();
    s_ready = 1;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    return 1;
}

// Works on the caller's own handles and nulls them, so half-made pairs are accepted and a second
// call does nothing.
static void destroy_image(VkImage *image, VkDeviceMemory *memory)
{
    if (*image)
        p_vkDestroyImage(s_dev, *image, nullptr);
    if (*memory)
        p_vkFreeMemory(s_dev, *memory, nullptr);
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
}

static void destroy_view(VkImageView *view)
{
    if (*view)
        p_vkDestroyImageView(s_dev, *view, nullptr);
    *view = VK_NULL_HANDLE;
}

// Nulling the mapped pointer matters as much as the handles: a later vk_gpu_sync_internal then
// leaves the freed memory alone.
static void destroy_vertex_buffer(VkBuffer *buffer, VkDeviceMemory *memory, void **mapped)
{
    if (*buffer)
        p_vkDestroyBuffer(s_dev, *buffer, nullptr);
    if (*memory)
        p_vkFreeMemory(s_dev, *memory, nullptr); /* freeing unmaps it */
    *buffer = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    *mapped = nullptr;
}

// The GPU must have finished with all of these objects and the device must still exist, as nothing
// here waits. Objects go before what they were built from: framebuffer, then render pass and
// views, then the images.
void vk_destroy_render_targets(void)
{
    vk_destroy_pipeline_layouts();
    if (s_dpool)
        p_vkDestroyDescriptorPool(s_dev, s_dpool, nullptr);
    s_dpool = VK_NULL_HANDLE;
    // The sets were freed together with their pool, so their handles are only cleared.
    s_ds_tex = s_ds_pack = VK_NULL_HANDLE;
    memset(s_ds_blit_ring, 0, sizeof s_ds_blit_ring);
    s_ds_blit_idx = 0;
    // Pointers to the shared variables, so that the loop can null the handles themselves and not
    // copies.
    VkDescriptorSetLayout *layouts[3] = {&s_dsl_tex, &s_dsl_pack, &s_dsl_blit};
    for (VkDescriptorSetLayout *l : layouts) {
        if (*l)
            p_vkDestroyDescriptorSetLayout(s_dev, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    if (s_samp)
        p_vkDestroySampler(s_dev, s_samp, nullptr);
    s_samp = VK_NULL_HANDLE;
    if (s_fbo)
        p_vkDestroyFramebuffer(s_dev, s_fbo, nullptr);
    s_fbo = VK_NULL_HANDLE;
    if (s_rpass)
        p_vkDestroyRenderPass(s_dev, s_rpass, nullptr);
    s_rpass = VK_NULL_HANDLE;
    destroy_view(&s_vram_view);
    destroy_view(&s_raw_view);
    destroy_view(&s_ds_view);
    destroy_view(&s_scratch_view);
    destroy_view(&s_up_view);
    destroy_vertex_buffer(&s_vbuf, &s_vbuf_mem, &s_vmap);
    destroy_vertex_buffer(&s_tbuf, &s_tbuf_mem, &s_tmap);
    // The VRAM image is made outside create_render_targets but released here, so a new one is
    // needed before the targets can be built again.
    destroy_image(&s_vram_img, &s_vram_mem);
    destroy_image(&s_raw_img, &s_raw_mem);
    destroy_image(&s_ds_img, &s_ds_mem);
    destroy_image(&s_scratch_img, &s_scratch_mem);
    destroy_image(&s_up_img, &s_up_mem);
    s_raw_layout = s_scratch_layout = s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    s_ds_format = VK_FORMAT_UNDEFINED;
    // These index into the vertex buffers just freed; stale counts would make a new renderer treat
    // its empty buffers as holding vertices.
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    s_ready = 0;
}
