/* vk_pipelines.cpp: the Vulkan renderer's programs: the four pipeline
** layouts, the SPIR-V modules built into the program, the lazily built cache
** of graphics pipelines and the pack compute pipeline.
** Leaves to others: the render pass and descriptor layouts (vk_targets.cpp)
** and what is drawn with the pipelines (the batching and transfer code).
** Key -> slot: kind x 60 + blend x 6 + stencil x 2 + no-colour, so the 180
** slots cover kinds 0-2, blend types 0-9 (0-4 used), stencil modes 0-2 and
** the colour-write flag. A key whose pipeline cannot be built is remembered
** as failed: the message is printed once and callers get null and skip.
*/
#include "renderers/vk_internal.h"

#include <string.h>

// Each include has to expand to a complete initializer. The uint32_t element type gives the
// alignment Vulkan requires for shader code, and sizeof on the array gives the byte count
// make_module needs.
static const uint32_t spv_geo_vert[] =
#include "geo.vert.inc"
    ;
static const uint32_t spv_geo_frag[] =
#include "geo.frag.inc"
    ;
static const uint32_t spv_geo_tex_vert[] =
#include "tex.vert.inc"
    ;
static const uint32_t spv_geo_tex_frag[] =
#include "tex.frag.inc"
    ;
static const uint32_t spv_blit_vert[] =
#include "blit.vert.inc"
    ;
static const uint32_t spv_blit_frag[] =
#include "blit.frag.inc"
    ;
static const uint32_t spv_pack_comp[] =
#include "pack.comp.inc"
    ;

VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
// Indexed by vk_pipeline_slot. A null entry means either not built yet or failed; s_pipe_failed
// tells the two apart.
VkPipeline s_pipe_cache[VK_PIPE_CACHE_SLOTS];
VkPipeline s_pipe_pack;

// These stay alive after start-up because get_pipeline may need them for a new key at any later
// draw.
static VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
static unsigned char s_pipe_failed[VK_PIPE_CACHE_SLOTS]; /* 1: creation failed once */

// The sizes are pinned because the blit and pack layouts below pass 48 and 12 as literals; a
// changed struct stops the build instead of disagreeing with its push range.
static_assert(sizeof(GeoPushConstants) == 28, "geo push constants");
static_assert(sizeof(TexPushConstants) == 56, "tex push constants");
static_assert(sizeof(BlitPushConstants) == 48, "blit push constants");
static_assert(sizeof(PackPushConstants) == 12, "pack push constants");

/* Colour equation per blend type; alpha always takes the source alpha. */
struct BlendRow {
    VkBool32 enable;
    VkBlendFactor src, dst;
    VkBlendOp op;
    // Copied into all four blend constants, though the constant-alpha factors read only the
    // fourth. Rows without such a factor ignore it.
    float constant;
};
// Indexed by the blend argument. With source 0.8 and target 0.4, row 1 gives 0.4 + 0.2 = 0.6 and
// row 4 gives 0.2 + 0.4 = 0.6. Reverse subtract computes target minus source, so source 0.3 on
// target 0.8 gives 0.5 in row 3.
static const BlendRow k_blend[5] = {
    {VK_FALSE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 1.0f},                       /* opaque */
    {VK_TRUE, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_OP_ADD, 0.5f},   /* B/2+F/2 */
    {VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 1.0f},                        /* B+F */
    {VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_REVERSE_SUBTRACT, 1.0f},           /* B-F */
    {VK_TRUE, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 0.25f},            /* B+F/4 */
};

struct StencilRow {
    VkCompareOp compare;
    VkStencilOp pass;
};
// Indexed by the stencil argument. In the last mode a pixel that passes no longer matches the
// reference, so overlapping triangles touch it once: with reference 1, the first flips the bit to
// 0 and the second fails.
static const StencilRow k_stencil[3] = {
    {VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_REPLACE}, /* draw everywhere, write the reference */
    {VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_KEEP},     /* only where bit 0 equals the reference */
    {VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_INVERT},   /* the same, and flip the bit */
};

// Kind 1, blend 2, stencil 1 without colour gives 60 + 12 + 2 + 1 = 75. Nothing is range-checked
// here; get_pipeline does that first.
int vk_pipeline_slot(int kind, int blend, int stencil, int no_color)
{
    return kind * 60 + blend * 6 + stencil * 2 + no_color;
}

// Logs nothing on failure; the caller checks for null and prints the message. The size is in
// bytes, not in 32-bit words.
static VkShaderModule make_module(const uint32_t *code, size_t size_bytes)
{
    VkShaderModuleCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = size_bytes;
    ci.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (p_vkCreateShaderModule(s_dev, &ci, nullptr, &m) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return m;
}

// Builds a layout with one push constant range starting at offset 0 and at most one descriptor
// set. A null set_layout means the program uses no descriptors, as for geo.
static int make_layout(VkShaderStageFlags stages, uint32_t push_bytes, const VkDescriptorSetLayout *set_layout,
                       VkPipelineLayout *out, const char *message)
{
    VkPushConstantRange range = {stages, 0, push_bytes};
    VkPipelineLayoutCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    ci.setLayoutCount = set_layout ? 1 : 0;
    ci.pSetLayouts = set_layout;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        vk_log(message);
        return 0;
    }
    return 1;
}

// Needs the device and the three descriptor set layouts to exist. On failure, whatever was already
// created stays in the globals, where the two destroy functions find it. Run those before calling
// this again, or the old handles are overwritten.
int vk_create_pipeline_objects(void)
{
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    if (!make_layout(vf, sizeof(GeoPushConstants), nullptr, &s_pl_geo, "pl geo") ||
        !make_layout(vf, sizeof(TexPushConstants), &s_dsl_tex, &s_pl_tex, "pl tex") ||
        !make_layout(vf, 48, &s_dsl_blit, &s_pl_blit, "pl blit") ||
        !make_layout(VK_SHADER_STAGE_COMPUTE_BIT, 12, &s_dsl_pack, &s_pl_pack, "pl pack"))
        return 0;

    s_mod_geo_v = make_module(spv_geo_vert, sizeof spv_geo_vert);
    s_mod_geo_f = make_module(spv_geo_frag, sizeof spv_geo_frag);
    s_mod_tex_v = make_module(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
    s_mod_tex_f = make_module(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
    s_mod_blit_v = make_module(spv_blit_vert, sizeof spv_blit_vert);
    s_mod_blit_f = make_module(spv_blit_frag, sizeof spv_blit_frag);
    // One check after all six calls is enough, since a failed module is null and the others remain
    // stored for cleanup.
    if (!s_mod_geo_v || !s_mod_geo_f || !s_mod_tex_v || !s_mod_tex_f || !s_mod_blit_v || !s_mod_blit_f) {
        vk_log("shader module failed");
        return 0;
    }

    VkShaderModule pack = make_module(spv_pack_comp, sizeof spv_pack_comp);
    if (!pack) {
        vk_log("pack module failed");
        return 0;
    }
    VkComputePipelineCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = pack;
    ci.stage.pName = "main";
    ci.layout = s_pl_pack;
    VkResult r = p_vkCreateComputePipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &s_pipe_pack);
    // A shader module is needed only while its pipeline is being created, so it goes before the
    // result is checked and neither path leaks it.
    p_vkDestroyShaderModule(s_dev, pack, nullptr);
    if (r != VK_SUCCESS) {
        s_pipe_pack = VK_NULL_HANDLE;
        vk_log("pack pipeline failed");
        return 0;
    }
    return 1;
}

// Returns the cached pipeline for the key, building it on first use, so a first draw with a new
// combination pays for the compilation. The cache owns the result; callers must not destroy it.
VkPipeline get_pipeline(int kind, int blend, int stencil, int no_color)
{
    // The checks come before the slot is computed because a bad value could alias another key:
    // kind 0 with blend 10 gives slot 60, which is kind 1 with blend 0. They also keep the k_blend
    // and k_stencil lookups in bounds.
    if (kind < 0 || kind > 2 || blend < 0 || blend > 4 || stencil < 0 || stencil > 2 || no_color < 0 ||
        no_color > 1 || !s_dev)
        return VK_NULL_HANDLE;
    const int slot = vk_pipeline_slot(kind, blend, stencil, no_color);
    if (s_pipe_cache[slot])
        return s_pipe_cache[slot];
    // A failed key is not retried until vk_destroy_pipeline_objects clears the flags.
    if (s_pipe_failed[slot])
        return VK_NULL_HANDLE;

    // Shaders and layout are chosen by the same test and must stay matched, since the push
    // constants and descriptors a shader uses have to agree with its layout.
    VkShaderModule vs = kind == VK_PIPE_KIND_GEO ? s_mod_geo_v : kind == VK_PIPE_KIND_TEX ? s_mod_tex_v : s_mod_blit_v;
    VkShaderModule fs = kind == VK_PIPE_KIND_GEO ? s_mod_geo_f : kind == VK_PIPE_KIND_TEX ? s_mod_tex_f : s_mod_blit_f;
    VkPipelineLayout layout = kind == VK_PIPE_KIND_GEO ? s_pl_geo : kind == VK_PIPE_KIND_TEX ? s_pl_tex : s_pl_blit;

    VkPipelineShaderStageCreateInfo stages[2] = {};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "main";

    VkVertexInputBindingDescription binding = {0, 0, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[12];
    uint32_t nattrs = 0;
    // Offsets are running sums of tightly packed floats: 2 floats end at 8, 4 more at 24, 4 more
    // at 40, and the last 3 at 52. Vertex writer, offsets and shader locations have to change
    // together.
    if (kind == VK_PIPE_KIND_GEO) {
        binding.stride = VK_GEO_VERTEX_BYTES;
        attrs[nattrs++] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        attrs[nattrs++] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8};
        attrs[nattrs++] = {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 24};
        attrs[nattrs++] = {3, 0, VK_FORMAT_R32G32B32_SFLOAT, 40};
    } else if (kind == VK_PIPE_KIND_TEX) {
        // The same packing with twelve attributes, which fill attrs completely; the last starts at
        // 104 and ends at 116. Another attribute needs a larger array.
        binding.stride = VK_TEX_VERTEX_BYTES;
        attrs[nattrs++] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        attrs[nattrs++] = {1, 0, VK_FORMAT_R32G32_SFLOAT, 8};
        attrs[nattrs++] = {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16};
        attrs[nattrs++] = {3, 0, VK_FORMAT_R32G32_SFLOAT, 32};
        attrs[nattrs++] = {4, 0, VK_FORMAT_R32G32_SFLOAT, 40};
        attrs[nattrs++] = {5, 0, VK_FORMAT_R32_SFLOAT, 48};
        attrs[nattrs++] = {6, 0, VK_FORMAT_R32_SFLOAT, 52};
        attrs[nattrs++] = {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56};
        attrs[nattrs++] = {8, 0, VK_FORMAT_R32_SFLOAT, 72};
        attrs[nattrs++] = {9, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 76};
        attrs[nattrs++] = {10, 0, VK_FORMAT_R32G32B32_SFLOAT, 92};
        attrs[nattrs++] = {11, 0, VK_FORMAT_R32G32B32_SFLOAT, 104};
    }
    VkPipelineVertexInputStateCreateInfo vin = {};
    vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    // Blit pipelines declare no vertex input, so no vertex buffer has to be bound and the vertex
    // shader receives no attributes.
    if (kind != VK_PIPE_KIND_BLIT) {
        vin.vertexBindingDescriptionCount = 1;
        vin.pVertexBindingDescriptions = &binding;
        vin.vertexAttributeDescriptionCount = nattrs;
        vin.pVertexAttributeDescriptions = attrs;
    }
    VkPipelineInputAssemblyStateCreateInfo ia = {};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp = {};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given; the rectangles are dynamic state and must be set in the command
    // buffer before drawing.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs = {};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Without culling, triangles of either winding are drawn, which is why front and back share
    // one stencil state below.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms = {};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkStencilOpState st = {};
    st.failOp = VK_STENCIL_OP_KEEP;
    st.depthFailOp = VK_STENCIL_OP_KEEP;
    st.passOp = k_stencil[stencil].pass;
    st.compareOp = k_stencil[stencil].compare;
    // Both masks limit the stencil work to bit 0: comparisons ignore the other bits and writes
    // leave them alone.
    st.compareMask = 1;
    st.writeMask = 1;
    VkPipelineDepthStencilStateCreateInfo ds = {};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // Stays on even in mode 0, because the replace operation happens only with the test enabled.
    // Depth testing is left off by the zeroed struct.
    ds.stencilTestEnable = VK_TRUE;
    ds.front = st;
    ds.back = st;
    const BlendRow &b = k_blend[blend];
    VkPipelineColorBlendAttachmentState cba = {};
    cba.blendEnable = b.enable;
    cba.srcColorBlendFactor = b.src;
    cba.dstColorBlendFactor = b.dst;
    cba.colorBlendOp = b.op;
    cba.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    cba.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    cba.alphaBlendOp = VK_BLEND_OP_ADD;
    // With no_color the mask blocks every channel, but stencil operations still run, so such a
    // draw changes just the stencil bit.
    cba.colorWriteMask = no_color ? 0
                                  : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                        VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb = {};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &cba;
    for (float &c : cb.blendConstants)
        c = b.constant;
    // The stencil reference is dynamic, so it needs no place in the cache key; one pipeline serves
    // both reference values.
    VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy = {};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 3;
    dy.pDynamicStates = dyn;

    VkGraphicsPipelineCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vin;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = layout;
    // Ties each cached pipeline to this render pass, so s_rpass must exist before the first call,
    // and the cache must be dropped if an incompatible pass replaces it.
    ci.renderPass = s_rpass;
    ci.subpass = 0;
    ci.basePipelineIndex = -1;
    VkPipeline pipe = VK_NULL_HANDLE;
    // Missing modules are tested first, so a null shader is never handed to the driver; the key is
    // marked failed just the same.
    if (!vs || !fs || p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &pipe) != VK_SUCCESS ||
        !pipe) {
        s_pipe_failed[slot] = 1;
        vk_log("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    s_pipe_cache[slot] = pipe;
    return pipe;
}

// Needs the GPU to have finished with the pipelines. Null handles are skipped and destroyed ones
// reset to null, so it also works after a partial creation or when called twice. The pipeline
// layouts are left to vk_destroy_pipeline_layouts.
void vk_destroy_pipeline_objects(void)
{
    for (int i = 0; i < VK_PIPE_CACHE_SLOTS; i++) {
        if (s_pipe_cache[i])
            p_vkDestroyPipeline(s_dev, s_pipe_cache[i], nullptr);
        s_pipe_cache[i] = VK_NULL_HANDLE;
    }
    // Gives every failed key a fresh attempt after the objects are created again.
    memset(s_pipe_failed, 0, sizeof s_pipe_failed);
    if (s_pipe_pack)
        p_vkDestroyPipeline(s_dev, s_pipe_pack, nullptr);
    s_pipe_pack = VK_NULL_HANDLE;
    // Holds pointers to the globals, not copies, so the loop can also reset them to null.
    VkShaderModule *mods[6] = {&s_mod_geo_v, &s_mod_geo_f, &s_mod_tex_v, &s_mod_tex_f, &s_mod_blit_v, &s_mod_blit_f};
    for (VkShaderModule *m : mods) {
        if (*m)
            p_vkDestroyShaderModule(s_dev, *m, nullptr);
        *m = VK_NULL_HANDLE;
    }
}

// Skips layouts that were never created, so it can follow a failed vk_create_pipeline_objects. The
// device must still exist.
void vk_destroy_pipeline_layouts(void)
{
    VkPipelineLayout *layouts[4] = {&s_pl_geo, &s_pl_tex, &s_pl_blit, &s_pl_pack};
    for (VkPipelineLayout *l : layouts) {
        if (*l)
            p_vkDestroyPipelineLayout(s_dev, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
}
