/* vk_context.cpp: the Vulkan renderer's context: the loader reached through
** SDL, every entry point, the instance, surface, device, queue, command pools,
** the two frame slots, the swapchain, the scaled VRAM image, and the ordered
** teardown.
** Leaves to others: render targets and staging (vk_memory.cpp,
** vk_targets.cpp), pipelines (vk_pipelines.cpp), presents (vk_present.cpp).
** The renderer has no link-time Vulkan dependency: SDL opens the loader and
** each function is called through its p_vk pointer. A failed initialisation
** tears down whatever it made, so the software fallback gets a clean window.
*/
#include "renderers/vk_draw.h"
#include "renderers/vk_internal.h"
#include "renderers/vk_wide_internal.h"
#include "renderers/vk_renderer.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <stdio.h>
#include <string.h>

// The entry-point lists are macros that take two handlers: the first for functions kept in a p_
// pointer, the second for functions whose presence is only tested. Here the first handler defines
// the pointer and the second expands to nothing, so a tested-only name has no p_ variable to call
// through.
#define VK_DEFINE_KEPT(name) PFN_##name p_##name;
#define VK_DEFINE_NONE(name)
VK_GLOBAL_ENTRY_POINTS(VK_DEFINE_KEPT, VK_DEFINE_NONE)
VK_INSTANCE_ENTRY_POINTS(VK_DEFINE_KEPT, VK_DEFINE_NONE)
VK_DEVICE_ENTRY_POINTS(VK_DEFINE_KEPT, VK_DEFINE_NONE)
#undef VK_DEFINE_KEPT
#undef VK_DEFINE_NONE

SDL_Window *s_win;
VkInstance s_instance;
VkSurfaceKHR s_surface;
VkPhysicalDevice s_phys;
// One family that does both graphics and present, so the single s_queue serves both and swapchain
// images never change queue family.
uint32_t s_qfam;
VkDevice s_dev;
VkQueue s_queue;
VkPhysicalDeviceMemoryProperties s_memprops;
VkCommandPool s_cmd_pool, s_work_pool;
VkCommandBuffer s_cmd[VK_FRAMES_IN_FLIGHT];
VkFence s_fence[VK_FRAMES_IN_FLIGHT];
VkSemaphore s_sem_acquire[VK_FRAMES_IN_FLIGHT], s_sem_render[VK_FRAMES_IN_FLIGHT];
uint32_t s_frame_idx;
VkSwapchainKHR s_swapchain;
// Owned by the swapchain: they go away with it and must not be destroyed one by one. Only the
// first s_sc_count entries mean anything.
VkImage s_sc_images[VK_MAX_SWAPCHAIN_IMAGES];
uint32_t s_sc_count;
// Width and height in pixels from the last create_swapchain that got as far as a size. It is
// written even when the area is zero, so it can be set while no swapchain exists.
int32_t s_sc_extent[2];
VkFormat s_sc_format;
// Nonzero asks for mailbox, zero for immediate; create_swapchain falls back to FIFO when the
// surface lacks the one asked for.
int s_present_mode_req = 1;
int s_scale = 1;
VkImage s_vram_img;
VkDeviceMemory s_vram_mem;
// Has to match the real layout of s_vram_img at the point recording has reached. It is handed to
// img_to by address with every transition, so a layout change made any other way would leave it
// stale.
VkImageLayout s_vram_layout;
// Set as the last step of a successful initialisation, so code that tests it, such as
// vkb_copy_rect, never sees a half-built context.
int s_ctx_ok;

static int s_library_loaded; /* SDL_Vulkan_LoadLibrary succeeded */

// Sizes of the fixed arrays the queries below fill. Entries past these limits are not looked at,
// which is why VK_INCOMPLETE counts as success wherever a list is read.
enum { MAX_INSTANCE_EXTENSIONS = 16, MAX_PHYSICAL_DEVICES = 8, MAX_QUEUE_FAMILIES = 16,
       MAX_SURFACE_FORMATS = 16, MAX_PRESENT_MODES = 8 };

void vk_log(const char *message)
{
    printf("korvane: vulkan: %s\n", message);
    // Flushed at once, so the last message is not left in the stdio buffer if the process then
    // dies inside a driver.
    fflush(stdout);
}

// Returns 0 so that the loader macros can log and fail in one return statement. A name too long
// for the buffer is cut by snprintf, not overrun.
static int log_missing(const char *name)
{
    char line[128];
    snprintf(line, sizeof line, "missing %s", name);
    vk_log(line);
    return 0;
}

/* ---- Entry points ------------------------------------------------------ */

static int load_global(PFN_vkGetInstanceProcAddr gipa)
{
// Global functions are looked up with a null instance because none exists yet. The macro returns
// from the enclosing function at the first missing name, so the pointers after it in the list stay
// null.
#define LOAD_KEPT(name)                                                  \
    p_##name = (PFN_##name)gipa(VK_NULL_HANDLE, #name);                  \
    if (!p_##name)                                                       \
        return log_missing(#name);
#define LOAD_TESTED(name)                                                \
    if (!gipa(VK_NULL_HANDLE, #name))                                    \
        return log_missing(#name);
    VK_GLOBAL_ENTRY_POINTS(LOAD_KEPT, LOAD_TESTED)
#undef LOAD_KEPT
#undef LOAD_TESTED
    return 1;
}

// Needs s_instance to exist already. It has to succeed before the surface, device choice and
// device creation, which call through the pointers it fills.
static int load_instance(PFN_vkGetInstanceProcAddr gipa)
{
#define LOAD_KEPT(name)                                                  \
    p_##name = (PFN_##name)gipa(s_instance, #name);                      \
    if (!p_##name)                                                       \
        return log_missing(#name);
#define LOAD_TESTED(name)                                                \
    if (!gipa(s_instance, #name))                                        \
        return log_missing(#name);
    VK_INSTANCE_ENTRY_POINTS(LOAD_KEPT, LOAD_TESTED)
#undef LOAD_KEPT
#undef LOAD_TESTED
    return 1;
}

// Needs s_dev, and p_vkGetDeviceProcAddr from the earlier loading. Pointers fetched this way
// belong to this one device, so they are useless once it is destroyed.
static int load_device(void)
{
#define LOAD_KEPT(name)                                                  \
    p_##name = (PFN_##name)p_vkGetDeviceProcAddr(s_dev, #name);          \
    if (!p_##name)                                                       \
        return log_missing(#name);
#define LOAD_TESTED(name)                                                \
    if (!p_vkGetDeviceProcAddr(s_dev, #name))                            \
        return log_missing(#name);
    VK_DEVICE_ENTRY_POINTS(LOAD_KEPT, LOAD_TESTED)
#undef LOAD_KEPT
#undef LOAD_TESTED
    return 1;
}

static void clear_entry_points(void)
{
// Null is what shutdown tests to learn whether a function was ever loaded, so a pointer left over
// from an earlier context would mislead the next teardown.
#define CLEAR_KEPT(name) p_##name = nullptr;
#define CLEAR_NONE(name)
    VK_GLOBAL_ENTRY_POINTS(CLEAR_KEPT, CLEAR_NONE)
    VK_INSTANCE_ENTRY_POINTS(CLEAR_KEPT, CLEAR_NONE)
    VK_DEVICE_ENTRY_POINTS(CLEAR_KEPT, CLEAR_NONE)
#undef CLEAR_KEPT
#undef CLEAR_NONE
}

/* ---- Device choice ------------------------------------------------------ */

int pick_device(void)
{
    uint32_t count = 0;
    // With a null array the call only reports how many devices there are; the second call below
    // fills the array.
    p_vkEnumeratePhysicalDevices(s_instance, &count, nullptr);
    if (count == 0) {
        vk_log("no Vulkan physical devices");
        return 0;
    }
    VkPhysicalDevice devices[MAX_PHYSICAL_DEVICES];
    if (count > MAX_PHYSICAL_DEVICES)
        count = MAX_PHYSICAL_DEVICES;
    // count goes in as the array's capacity and comes back as the number written. With more than
    // eight devices the result is VK_INCOMPLETE, and the first eight are still good to choose
    // from.
    VkResult r = p_vkEnumeratePhysicalDevices(s_instance, &count, devices);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE)
        count = 0;

    VkPhysicalDevice best = VK_NULL_HANDLE;
    uint32_t best_family = 0;
    int best_score = 0;
    VkPhysicalDeviceProperties best_props = {};
    for (uint32_t d = 0; d < count; d++) {
        VkPhysicalDeviceProperties props;
        p_vkGetPhysicalDeviceProperties(devices[d], &props);
        VkQueueFamilyProperties families[MAX_QUEUE_FAMILIES];
        uint32_t nfam = MAX_QUEUE_FAMILIES;
        p_vkGetPhysicalDeviceQueueFamilyProperties(devices[d], &nfam, families);
        // Stays -1 until a family passes both tests, and the first that does ends the loop. A
        // device with graphics only in family 0 and present only in family 1 is passed over, since
        // one queue must do both.
        int family = -1;
        for (uint32_t q = 0; q < nfam && family < 0; q++) {
            if (!(families[q].queueFlags & VK_QUEUE_GRAPHICS_BIT))
                continue;
            VkBool32 present = VK_FALSE;
            p_vkGetPhysicalDeviceSurfaceSupportKHR(devices[d], q, s_surface, &present);
            if (present)
                family = (int)q;
        }
        if (family < 0)
            continue;
        // A discrete GPU scores 2 and anything else 1. Only a strictly higher score replaces the
        // best, so ties keep the earlier device: integrated, discrete, discrete scores 1, 2, 2 and
        // picks the second.
        int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
        if (score > best_score) {
            best = devices[d];
            best_family = (uint32_t)family;
            best_score = score;
            // Copied because props is local to this pass of the loop and the device name is
            // printed after it.
            best_props = props;
        }
    }
    if (best == VK_NULL_HANDLE) {
        vk_log("no graphics+present queue family");
        return 0;
    }
    s_phys = best;
    s_qfam = best_family;
    p_vkGetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
    printf("korvane: vulkan: device = %s\n", best_props.deviceName);
    fflush(stdout);
    return 1;
}

/* ---- Swapchain --------------------------------------------------------- */

int create_swapchain(void)
{
    VkSurfaceCapabilitiesKHR caps;
    if (p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps) != VK_SUCCESS) {
        vk_log("vkCreateSwapchainKHR failed");
        return 0;
    }
    VkSurfaceFormatKHR formats[MAX_SURFACE_FORMATS];
    uint32_t nformats = MAX_SURFACE_FORMATS;
    // nformats is the capacity going in and the number of entries written coming out. Any other
    // failure counts as no formats, which keeps the default below.
    VkResult r = p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nformats, formats);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE)
        nformats = 0;
    /* A surface reporting no formats gets the format the presents expect. */
    VkSurfaceFormatKHR chosen = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    if (nformats > 0) {
        // The first reported format is the fallback; the loop replaces it only when both the
        // format and the colour space match.
        chosen = formats[0];
        for (uint32_t i = 0; i < nformats; i++) {
            if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM &&
                formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
                chosen = formats[i];
                break;
            }
        }
    }

    int32_t width = (int32_t)caps.currentExtent.width;
    int32_t height = (int32_t)caps.currentExtent.height;
    // This special value means the surface has no size of its own and takes that of the swapchain,
    // so the window's pixel size is used instead. The casts above would have turned it into -1.
    if (caps.currentExtent.width == 0xFFFFFFFFu) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(s_win, &w, &h);
        width = w;
        height = h;
    }
    // Stored before the zero check so that vk_renderer_init_context can tell this silent failure
    // from the ones that have already logged a message.
    s_sc_extent[0] = width;
    s_sc_extent[1] = height;
    /* A minimised window has no drawable area: no swapchain until it has one. */
    if (width <= 0 || height <= 0)
        return 0;

    // One more than the minimum makes it less likely that an acquire has to wait for the driver. A
    // maximum of 0 means no upper limit: minimum 2 with maximum 0 asks for 3, while minimum 2 with
    // maximum 2 is cut back to 2.
    uint32_t images = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && caps.maxImageCount < images)
        images = caps.maxImageCount;

    VkPresentModeKHR modes[MAX_PRESENT_MODES];
    uint32_t nmodes = MAX_PRESENT_MODES;
    r = p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nmodes, modes);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE)
        nmodes = 0;
    VkPresentModeKHR wanted = s_present_mode_req ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    // Vulkan requires every surface to support FIFO, so it needs no check against the list. The
    // wanted mode replaces it only if the surface reports that mode.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    for (uint32_t i = 0; i < nmodes; i++)
        if (modes[i] == wanted)
            mode = wanted;

    VkSwapchainCreateInfoKHR ci = {};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = s_surface;
    ci.minImageCount = images;
    ci.imageFormat = chosen.format;
    ci.imageColorSpace = chosen.colorSpace;
    ci.imageExtent.width = (uint32_t)width;
    ci.imageExtent.height = (uint32_t)height;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Passing the surface's current transform back means the presentation engine has no rotation
    // of its own to apply.
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    if (p_vkCreateSwapchainKHR(s_dev, &ci, nullptr, &s_swapchain) != VK_SUCCESS) {
        s_swapchain = VK_NULL_HANDLE;
        vk_log("vkCreateSwapchainKHR failed");
        return 0;
    }
    s_sc_format = chosen.format;
    /* The driver may make more images than asked; every one it made must be
    ** known, or an acquired index could point past the table (keeps (4)). */
    uint32_t made = 0;
    // The count is read alone first, so a swapchain with more images than s_sc_images can hold is
    // given up before anything is written to the table.
    p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &made, nullptr);
    if (made == 0 || made > VK_MAX_SWAPCHAIN_IMAGES) {
        p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
        s_swapchain = VK_NULL_HANDLE;
        vk_log("vkCreateSwapchainKHR failed");
        return 0;
    }
    s_sc_count = made;
    p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &s_sc_count, s_sc_images);
    return 1;
}

void vk_recreate_swapchain(void)
{
    // Frames still in flight may be using the old images, and a swapchain must not be destroyed
    // while the GPU works on them. This stalls until the device is idle.
    p_vkDeviceWaitIdle(s_dev);
    if (s_swapchain)
        p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    // Cleared before the new attempt because create_swapchain can return early without touching
    // s_swapchain, which would otherwise still name the destroyed one.
    s_swapchain = VK_NULL_HANDLE;
    s_sc_count = 0;
    // The result is dropped on purpose of the interface: success shows in s_swapchain, which
    // vk_swapchain_usable reads straight afterwards.
    create_swapchain();
}

int vk_swapchain_usable(void)
{
    if (s_swapchain) {
        /* a window resized since the swapchain was made gets a new one */
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(s_win, &w, &h);
        // A window reporting no area keeps its present swapchain and still counts as usable.
        // Otherwise only a size change goes on: 1280x720 images with a window now 1920x1080 fall
        // through to the rebuild.
        if (w <= 0 || h <= 0 || (w == s_sc_extent[0] && h == s_sc_extent[1]))
            return 1;
    }
    // Reached with no swapchain or with one of the wrong size. The surface is asked first, so that
    // a rebuild with its full device wait is not started while there is nothing to draw on.
    VkSurfaceCapabilitiesKHR caps;
    if (p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps) != VK_SUCCESS)
        return 0;
    uint32_t w = caps.currentExtent.width, h = caps.currentExtent.height;
    if (w == 0xFFFFFFFFu) {
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(s_win, &pw, &ph);
        w = (uint32_t)(pw > 0 ? pw : 0);
        h = (uint32_t)(ph > 0 ? ph : 0);
    }
    // Returns without touching an existing swapchain, so a later call can try again once the
    // surface has an area.
    if (w == 0 || h == 0)
        return 0;
    vk_recreate_swapchain();
    return s_swapchain != VK_NULL_HANDLE;
}

/* ---- Initialisation ---------------------------------------------------- */

static int fail_init(const char *message)
{
    // Null means the step that failed has already logged its own reason.
    if (message)
        vk_log(message);
    // Works from any stage of initialisation, because shutdown tests each handle before destroying
    // it. It also clears s_instance and s_dev, so a later vk_renderer_init_context starts afresh
    // instead of returning early.
    vk_renderer_shutdown();
    return 0;
}

static int create_vram_image(void)
{
    VkImageCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = VK_FORMAT_R8G8B8A8_UNORM;
    // VRAM is 1024 by 512 at scale 1; a scale of 2 gives 2048 by 1024. The size is fixed here, so
    // s_scale must have its value before this runs and must not change while the image lives.
    ci.extent = {1024u * (uint32_t)s_scale, 512u * (uint32_t)s_scale, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The copy code shows why several uses are needed: the image is copied out to the scratch
    // image, then drawn into as a colour attachment. The clear below needs the transfer
    // destination use.
    ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (p_vkCreateImage(s_dev, &ci, nullptr, &s_vram_img) != VK_SUCCESS) {
        s_vram_img = VK_NULL_HANDLE;
        vk_log("vram image create failed");
        return 0;
    }
    s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, s_vram_img, &req);
    // memoryTypeBits limits the choice to the memory types this image may be bound to; a negative
    // result means none of them is device-local.
    int type = vk_find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) {
        vk_log("no device-local memory");
        return 0;
    }
    VkMemoryAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    if (p_vkAllocateMemory(s_dev, &ai, nullptr, &s_vram_mem) != VK_SUCCESS) {
        s_vram_mem = VK_NULL_HANDLE;
        vk_log("vram memory alloc failed");
        return 0;
    }
    p_vkBindImageMemory(s_dev, s_vram_img, s_vram_mem, 0);

    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_log("vram image clear failed");
        return 0;
    }
    // A new image has undefined contents and layout, and the clear command accepts it only after a
    // transition such as this one.
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue black = {};
    VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    // Leaves the image in the same layout that snapshot_and_blit leaves it in when it finishes.
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // The clear has only been recorded at this point, not run. The flag marks the work command
    // buffer as holding commands, as it does after the copies in vk_copy.cpp.
    s_work_pending = 1;
    return 1;
}

int vk_renderer_init_context(SDL_Window *window)
{
    if (s_instance || s_dev)
        return s_ctx_ok; /* one context per window; a second call changes nothing */
    // Stored early because create_swapchain may need the window to ask for its pixel size.
    s_win = window;
    if (!SDL_Vulkan_LoadLibrary(nullptr))
        return fail_init("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    // Set only after the load succeeded, so shutdown pairs exactly one unload with it and a failed
    // load is not unloaded.
    s_library_loaded = 1;
    PFN_vkGetInstanceProcAddr gipa = (PFN_vkGetInstanceProcAddr)SDL_Vulkan_GetVkGetInstanceProcAddr();
    if (!gipa)
        return fail_init("no vkGetInstanceProcAddr from SDL");
    if (!load_global(gipa))
        return fail_init(nullptr);

    // These are the extensions SDL needs to make a surface for this window system; without them
    // enabled on the instance, SDL_Vulkan_CreateSurface cannot work.
    Uint32 next = 0;
    const char *const *sdl_ext = SDL_Vulkan_GetInstanceExtensions(&next);
    if (!sdl_ext)
        return fail_init("SDL_Vulkan_GetInstanceExtensions failed");
    if (next > MAX_INSTANCE_EXTENSIONS)
        next = MAX_INSTANCE_EXTENSIONS;
    const char *ext_names[MAX_INSTANCE_EXTENSIONS];
    for (Uint32 i = 0; i < next; i++)
        ext_names[i] = sdl_ext[i];

    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "korvane";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici = {};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = next;
    ici.ppEnabledExtensionNames = ext_names;
    if (p_vkCreateInstance(&ici, nullptr, &s_instance) != VK_SUCCESS) {
        // Vulkan does not define the output handle after a failed create, so it is nulled for
        // shutdown's tests. The other creates below do the same.
        s_instance = VK_NULL_HANDLE;
        return fail_init("vkCreateInstance failed");
    }
    if (!load_instance(gipa))
        return fail_init(nullptr);
    // Comes before the device choice because pick_device asks each queue family whether it can
    // present to this very surface.
    if (!SDL_Vulkan_CreateSurface(window, s_instance, nullptr, &s_surface)) {
        s_surface = VK_NULL_HANDLE;
        return fail_init("SDL_Vulkan_CreateSurface failed");
    }
    if (!pick_device())
        return fail_init(nullptr);

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qci = {};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = s_qfam;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    // The swapchain functions are device functions of this extension, so they can be loaded only
    // from a device that has it enabled.
    const char *dev_ext = "VK_KHR_swapchain";
    VkDeviceCreateInfo dci = {};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = &dev_ext;
    if (p_vkCreateDevice(s_phys, &dci, nullptr, &s_dev) != VK_SUCCESS) {
        s_dev = VK_NULL_HANDLE;
        return fail_init("vkCreateDevice failed");
    }
    if (!load_device()) {
        /* Without the device's own destroy call the device cannot be let go
        ** safely; look that one up alone so the teardown can run. */
        p_vkDestroyDevice = (PFN_vkDestroyDevice)p_vkGetDeviceProcAddr(s_dev, "vkDestroyDevice");
        return fail_init(nullptr);
    }
    p_vkGetDeviceQueue(s_dev, s_qfam, 0, &s_queue);

    VkCommandPoolCreateInfo pci = {};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets each frame slot's command buffer be reset and recorded again on its own, without
    // resetting the whole pool.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = s_qfam;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_cmd_pool) != VK_SUCCESS) {
        s_cmd_pool = VK_NULL_HANDLE;
        return fail_init("vkCreateCommandPool failed");
    }
    // The same structure serves the work pool with only the flags changed; transient tells the
    // driver that its command buffers are short-lived.
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_work_pool) != VK_SUCCESS) {
        s_work_pool = VK_NULL_HANDLE;
        return fail_init("vkCreateCommandPool(work) failed");
    }
    if (!create_swapchain()) {
        // create_swapchain returns silently when the window has no area, so the message for that
        // case is logged here.
        if (s_sc_extent[0] <= 0 || s_sc_extent[1] <= 0)
            vk_log("vkCreateSwapchainKHR failed");
        return fail_init(nullptr);
    }

    VkCommandBufferAllocateInfo cai = {};
    cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cai.commandPool = s_cmd_pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = VK_FRAMES_IN_FLIGHT;
    if (p_vkAllocateCommandBuffers(s_dev, &cai, s_cmd) != VK_SUCCESS) {
        s_cmd[0] = s_cmd[1] = VK_NULL_HANDLE;
        return fail_init("vkAllocateCommandBuffers failed");
    }
    VkSemaphoreCreateInfo sci = {};
    sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fci = {};
    fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created signalled so that a wait on a slot which has never submitted anything returns at
    // once instead of blocking forever.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    // If one object fails, those made in earlier steps stay in their arrays, and fail_init
    // destroys whichever are not null.
    for (int k = 0; k < VK_FRAMES_IN_FLIGHT; k++) {
        if (p_vkCreateSemaphore(s_dev, &sci, nullptr, &s_sem_acquire[k]) != VK_SUCCESS) {
            s_sem_acquire[k] = VK_NULL_HANDLE;
            return fail_init("sync object creation failed");
        }
        if (p_vkCreateSemaphore(s_dev, &sci, nullptr, &s_sem_render[k]) != VK_SUCCESS) {
            s_sem_render[k] = VK_NULL_HANDLE;
            return fail_init("sync object creation failed");
        }
        if (p_vkCreateFence(s_dev, &fci, nullptr, &s_fence[k]) != VK_SUCCESS) {
            s_fence[k] = VK_NULL_HANDLE;
            return fail_init("sync object creation failed");
        }
    }
    if (!create_vram_image())
        return fail_init(nullptr);
    if (!create_render_targets())
        return fail_init(nullptr);
    s_ctx_ok = 1;
    vk_log("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

void vk_renderer_set_present_mode(int interval)
{
    // Only stored: the mode of an existing swapchain does not change, and the new request is read
    // the next time create_swapchain runs.
    s_present_mode_req = interval;
}

/* ---- Shutdown ---------------------------------------------------------- */

void vk_renderer_shutdown(void)
{
    // Teardown runs in reverse order of dependence: objects made from the device, the device, the
    // surface, the instance, then the library. With no device there can be no device objects, so
    // the whole block is skipped.
    if (s_dev) {
        if (p_vkDeviceWaitIdle) /* absent when the device's entry points failed to load */
            p_vkDeviceWaitIdle(s_dev);
        // load_device may have stopped partway through its list, so the calls for ending and
        // submitting a command buffer are tested before the sync.
        if (p_vkEndCommandBuffer && p_vkQueueSubmit)
            vk_gpu_sync_internal();
        vk_present_release_all();
        staging_destroy_all();
        wide_free_all();
        vk_destroy_pipeline_objects();
        vk_destroy_render_targets();
        for (int k = 0; k < VK_FRAMES_IN_FLIGHT; k++) {
            if (s_sem_acquire[k])
                p_vkDestroySemaphore(s_dev, s_sem_acquire[k], nullptr);
            if (s_sem_render[k])
                p_vkDestroySemaphore(s_dev, s_sem_render[k], nullptr);
            if (s_fence[k])
                p_vkDestroyFence(s_dev, s_fence[k], nullptr);
        }
        if (s_swapchain)
            p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
        if (s_work_pool)
            p_vkDestroyCommandPool(s_dev, s_work_pool, nullptr);
        // Destroying the pool also frees the command buffers allocated from it, so s_cmd needs no
        // release of its own.
        if (s_cmd_pool)
            p_vkDestroyCommandPool(s_dev, s_cmd_pool, nullptr);
        if (p_vkDestroyDevice)
            p_vkDestroyDevice(s_dev, nullptr);
    }
    if (s_instance) {
        // The swapchain made from the surface is already gone, and the surface itself must go
        // before the instance that owns it.
        if (s_surface && p_vkDestroySurfaceKHR)
            p_vkDestroySurfaceKHR(s_instance, s_surface, nullptr);
        else if (s_surface)
            SDL_Vulkan_DestroySurface(s_instance, s_surface, nullptr);
        if (p_vkDestroyInstance)
            p_vkDestroyInstance(s_instance, nullptr);
    }
    // Comes after the last Vulkan call, since the entry points live in the library being released.
    if (s_library_loaded)
        SDL_Vulkan_UnloadLibrary();
    s_library_loaded = 0;

    /* Back to the unloaded state, so nothing points at destroyed objects. */
    s_win = nullptr;
    // With the handles null and s_library_loaded at 0, a second shutdown skips both destroy blocks
    // and the unload.
    s_instance = VK_NULL_HANDLE;
    s_surface = VK_NULL_HANDLE;
    s_phys = VK_NULL_HANDLE;
    s_qfam = 0;
    s_dev = VK_NULL_HANDLE;
    s_queue = VK_NULL_HANDLE;
    memset(&s_memprops, 0, sizeof s_memprops);
    s_cmd_pool = s_work_pool = VK_NULL_HANDLE;
    for (int k = 0; k < VK_FRAMES_IN_FLIGHT; k++) {
        s_cmd[k] = VK_NULL_HANDLE;
        s_fence[k] = VK_NULL_HANDLE;
        s_sem_acquire[k] = s_sem_render[k] = VK_NULL_HANDLE;
    }
    s_frame_idx = 0;
    s_swapchain = VK_NULL_HANDLE;
    memset(s_sc_images, 0, sizeof s_sc_images);
    s_sc_count = 0;
    s_sc_extent[0] = s_sc_extent[1] = 0;
    s_sc_format = VK_FORMAT_UNDEFINED;
    s_vram_img = VK_NULL_HANDLE;
    s_vram_mem = VK_NULL_HANDLE;
    s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    s_ctx_ok = 0;
    vk_present_reset_state();
    vk_upload_reset_state();
    vk_batches_reset_state();
    // Comes last because the destroy calls above go through these pointers.
    clear_entry_points();
}
