// Vulkan device and swapchain choices against a scripted driver: the entry
// points the choices call are replaced by fakes, so no GPU is needed.
#include "renderers/vk_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives pick_device() and create_swapchain() with a driver made of plain data. Each test fills
// the g_ variables, the fakes installed by the fixture's SetUp answer from them, and the test then
// reads the outcome from the renderer's s_ variables, from captured stdout or from g_made, which
// keeps the last swapchain request. Both fixtures set the entry points back to null and clear the
// renderer state they touched, because these are globals shared with the other tests in the
// process. Handles are made-up numbers that the fakes never dereference.
struct FakeDevice {
    VkPhysicalDeviceType type;
    const char *name;
    // The position in this list is the queue family index; present needs an entry for each family,
    // since fake_support indexes it without a check.
    std::vector<VkQueueFlags> families;
    std::vector<bool> present; // per family
};

// Handles encode positions in this vector, so it must not change while pick_device() runs.
std::vector<FakeDevice> g_devices;

// Counting from 0x1000 keeps device 0 apart from VK_NULL_HANDLE. Device 1 becomes 0x1010, and
// index_of turns it back: (0x1010 - 0x1000) / 0x10 = 1.
VkPhysicalDevice handle_of(size_t i) { return reinterpret_cast<VkPhysicalDevice>(0x1000 + i * 0x10); }
size_t index_of(VkPhysicalDevice d) { return (reinterpret_cast<uintptr_t>(d) - 0x1000) / 0x10; }

VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate(VkInstance, uint32_t *count, VkPhysicalDevice *out)
{
    if (!out) {
        *count = (uint32_t)g_devices.size();
        return VK_SUCCESS;
    }
    // On the second call *count holds the room in the caller's array, so no more than that is
    // written; a list cut short is reported as VK_INCOMPLETE.
    const uint32_t n = std::min<uint32_t>(*count, (uint32_t)g_devices.size());
    for (uint32_t i = 0; i < n; i++)
        out[i] = handle_of(i);
    *count = n;
    return n < g_devices.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL fake_properties(VkPhysicalDevice d, VkPhysicalDeviceProperties *p)
{
    // Zeroing first also ends the name: strncpy copies at most one byte less than the array, so
    // the last byte stays 0.
    std::memset(p, 0, sizeof *p);
    p->deviceType = g_devices[index_of(d)].type;
    std::strncpy(p->deviceName, g_devices[index_of(d)].name, sizeof p->deviceName - 1);
}

VKAPI_ATTR void VKAPI_CALL fake_families(VkPhysicalDevice d, uint32_t *count, VkQueueFamilyProperties *out)
{
    const FakeDevice &dev = g_devices[index_of(d)];
    // out must have room for *count entries; the number really written goes back through count.
    const uint32_t n = std::min<uint32_t>(*count, (uint32_t)dev.families.size());
    for (uint32_t i = 0; i < n; i++) {
        std::memset(&out[i], 0, sizeof out[i]);
        out[i].queueFlags = dev.families[i];
        out[i].queueCount = 1;
    }
    *count = n;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_support(VkPhysicalDevice d, uint32_t family, VkSurfaceKHR, VkBool32 *ok)
{
    *ok = g_devices[index_of(d)].present[family] ? VK_TRUE : VK_FALSE;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL fake_memory(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *p)
{
    // Reports no memory types or heaps; the choices tested here rest on device type and queue
    // families.
    std::memset(p, 0, sizeof *p);
}

class VkDeviceChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        p_vkEnumeratePhysicalDevices = fake_enumerate;
        p_vkGetPhysicalDeviceProperties = fake_properties;
        p_vkGetPhysicalDeviceQueueFamilyProperties = fake_families;
        p_vkGetPhysicalDeviceSurfaceSupportKHR = fake_support;
        p_vkGetPhysicalDeviceMemoryProperties = fake_memory;
    }
    void TearDown() override
    {
        p_vkEnumeratePhysicalDevices = nullptr;
        p_vkGetPhysicalDeviceProperties = nullptr;
        p_vkGetPhysicalDeviceQueueFamilyProperties = nullptr;
        p_vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
        p_vkGetPhysicalDeviceMemoryProperties = nullptr;
        s_phys = VK_NULL_HANDLE;
        s_qfam = 0;
        g_devices.clear();
    }
};

// Neither set contains the other's bit, so a family marked C can never pass as a graphics family.
const VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT;
const VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;
const VkPhysicalDeviceType kInt = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
const VkPhysicalDeviceType kDis = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;

TEST_F(VkDeviceChoice, PrefersDiscreteThenFirstAndNeedsGraphicsWithPresent)
{
    struct Case {
        const char *what;
        std::vector<FakeDevice> devices;
        int chosen;        // -1: none
        uint32_t family;
        const char *line;
    };
    // The queue requirement comes before the preference for discrete devices: "odd" is discrete
    // but loses to the integrated device, as its graphics family cannot present and its presenting
    // family has no graphics. In the three-family case family 0 lacks graphics and family 1 cannot
    // present, which leaves family 2.
    const Case cases[] = {
        {"integrated first, discrete second",
         {{kInt, "igpu", {G}, {true}}, {kDis, "dgpu", {G}, {true}}}, 1, 0, "korvane: vulkan: device = dgpu\n"},
        {"two discrete: the first",
         {{kDis, "first", {G}, {true}}, {kDis, "second", {G}, {true}}}, 0, 0, "korvane: vulkan: device = first\n"},
        {"first graphics family that presents",
         {{kInt, "igpu", {C, G, G}, {true, false, true}}}, 0, 2, "korvane: vulkan: device = igpu\n"},
        {"only a compute family presents: skipped",
         {{kDis, "odd", {G, C}, {false, true}}, {kInt, "igpu", {G}, {true}}}, 1, 0, "korvane: vulkan: device = igpu\n"},
        {"nothing can present", {{kDis, "odd", {G, C}, {false, true}}}, -1, 0,
         "korvane: vulkan: no graphics+present queue family\n"},
        {"no devices", {}, -1, 0, "korvane: vulkan: no Vulkan physical devices\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_devices = c.devices;
        // Clears the previous case's choice, so a pick that stores nothing cannot pass on an old
        // handle.
        s_phys = VK_NULL_HANDLE;
        // The whole output is compared, so an extra line printed during the choice fails the case
        // too.
        testing::internal::CaptureStdout();
        const int ok = pick_device();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(ok, c.chosen >= 0 ? 1 : 0);
        // Without a chosen device only the return value and the message are checked; the family in
        // such a case is a filler.
        if (c.chosen >= 0) {
            EXPECT_EQ(s_phys, handle_of((size_t)c.chosen));
            EXPECT_EQ(s_qfam, c.family);
        }
    }
}

// ---- Swapchain ------------------------------------------------------------

std::vector<VkSurfaceFormatKHR> g_formats;
std::vector<VkPresentModeKHR> g_modes;
VkSurfaceCapabilitiesKHR g_caps;
// A shallow copy: pointers inside it may refer to locals of create_swapchain(), so tests should
// read plain values only.
VkSwapchainCreateInfoKHR g_made;
// Set apart from the requested minimum, so a test can have the driver make more images than were
// asked for.
uint32_t g_images_made;

VKAPI_ATTR VkResult VKAPI_CALL fake_caps(VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR *caps)
{
    *caps = g_caps;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_formats(VkPhysicalDevice, VkSurfaceKHR, uint32_t *count, VkSurfaceFormatKHR *out)
{
    const uint32_t n = std::min<uint32_t>(*count, (uint32_t)g_formats.size());
    for (uint32_t i = 0; i < n; i++)
        out[i] = g_formats[i];
    *count = n;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_modes(VkPhysicalDevice, VkSurfaceKHR, uint32_t *count, VkPresentModeKHR *out)
{
    // An empty g_modes gives a count of 0, which is how the test reaches the fallback for a
    // surface that lists no modes.
    const uint32_t n = std::min<uint32_t>(*count, (uint32_t)g_modes.size());
    for (uint32_t i = 0; i < n; i++)
        out[i] = g_modes[i];
    *count = n;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_create_swapchain(VkDevice, const VkSwapchainCreateInfoKHR *ci,
                                                     const VkAllocationCallbacks *, VkSwapchainKHR *out)
{
    g_made = *ci;
    *out = reinterpret_cast<VkSwapchainKHR>(0x5C);
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_images(VkDevice, VkSwapchainKHR, uint32_t *count, VkImage *out)
{
    if (!out) {
        *count = g_images_made;
        return VK_SUCCESS;
    }
    const uint32_t n = std::min(*count, g_images_made);
    // Each image gets its own handle, so a test can tell which image ended up in which slot.
    for (uint32_t i = 0; i < n; i++)
        out[i] = reinterpret_cast<VkImage>(0x100 + i);
    *count = n;
    return n < g_images_made ? VK_INCOMPLETE : VK_SUCCESS;
}

// Nothing to release, as the swapchain handle is only a number, but the entry point must be
// callable.
VKAPI_ATTR void VKAPI_CALL fake_destroy_swapchain(VkDevice, VkSwapchainKHR, const VkAllocationCallbacks *) {}

class VkSwapchainChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = fake_caps;
        p_vkGetPhysicalDeviceSurfaceFormatsKHR = fake_formats;
        p_vkGetPhysicalDeviceSurfacePresentModesKHR = fake_modes;
        p_vkCreateSwapchainKHR = fake_create_swapchain;
        p_vkGetSwapchainImagesKHR = fake_images;
        p_vkDestroySwapchainKHR = fake_destroy_swapchain;
        std::memset(&g_caps, 0, sizeof g_caps);
        // The defaults describe a surface that works: a nonzero size, one format and one mode. A
        // test then changes only what it is about.
        g_caps.currentExtent = {640, 480};
        g_caps.minImageCount = 2;
        // In Vulkan a maximum of 0 means that there is no upper limit.
        g_caps.maxImageCount = 0;
        g_images_made = 3;
        g_formats = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
        g_modes = {VK_PRESENT_MODE_FIFO_KHR};
    }
    void TearDown() override
    {
        p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = nullptr;
        p_vkGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
        p_vkGetPhysicalDeviceSurfacePresentModesKHR = nullptr;
        p_vkCreateSwapchainKHR = nullptr;
        p_vkGetSwapchainImagesKHR = nullptr;
        p_vkDestroySwapchainKHR = nullptr;
        s_swapchain = VK_NULL_HANDLE;
        s_sc_count = 0;
        s_sc_extent[0] = s_sc_extent[1] = 0;
        s_sc_format = VK_FORMAT_UNDEFINED;
        // The present mode test ends with a request of 0, so the value is set back to 1 for the
        // tests after it.
        s_present_mode_req = 1;
        std::memset(s_sc_images, 0, sizeof s_sc_images);
    }
};

TEST_F(VkSwapchainChoice, FormatPrefersUnormSrgbNonlinearElseTheFirst)
{
    // The wanted format is listed second, so simply taking the first entry fails. With an sRGB
    // image the GPU would apply the sRGB curve to colours as they are written.
    g_formats = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                 {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    ASSERT_EQ(create_swapchain(), 1);
    EXPECT_EQ(g_made.imageFormat, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(s_sc_format, VK_FORMAT_B8G8R8A8_UNORM);
    // Neither entry is the wanted kind: the second is UNORM in the right colour space but has
    // another layout, so the first is taken.
    g_formats = {{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                 {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    ASSERT_EQ(create_swapchain(), 1);
    EXPECT_EQ(g_made.imageFormat, VK_FORMAT_R8G8B8A8_SRGB);
}

TEST_F(VkSwapchainChoice, PresentModeFollowsTheRequestWhenOffered)
{
    struct Case {
        int request;
        std::vector<VkPresentModeKHR> offered;
        VkPresentModeKHR expect;
    };
    // Request 1 takes mailbox and does not settle for immediate; request 0 takes immediate. FIFO
    // is the fallback for both, even when the list is empty.
    const Case cases[] = {
        {1, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
        {1, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, VK_PRESENT_MODE_FIFO_KHR},
        {0, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {0, {}, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        s_present_mode_req = c.request;
        g_modes = c.offered;
        ASSERT_EQ(create_swapchain(), 1);
        EXPECT_EQ(g_made.presentMode, c.expect);
    }
}

TEST_F(VkSwapchainChoice, ImageCountIsMinimumPlusOneWithinTheMaximumAndAllAreKept)
{
    // The minimum plus one would be 3, but the maximum holds it at 2. With the limit lifted below,
    // the same minimum gives 3.
    g_caps.minImageCount = 2;
    g_caps.maxImageCount = 2;
    ASSERT_EQ(create_swapchain(), 1);
    EXPECT_EQ(g_made.minImageCount, 2u);
    g_caps.maxImageCount = 0;
    ASSERT_EQ(create_swapchain(), 1);
    EXPECT_EQ(g_made.minImageCount, 3u);
    g_images_made = 11; // the driver may make more than asked
    ASSERT_EQ(create_swapchain(), 1);
    EXPECT_EQ(s_sc_count, 11u);
    // The eleventh image must be stored as well, with handle 0x100 + 10 = 0x10A, so the image
    // array needs room for more than the requested count.
    EXPECT_EQ(s_sc_images[10], reinterpret_cast<VkImage>(0x100 + 10));
}

TEST_F(VkSwapchainChoice, ZeroExtentMakesNoSwapchain)
{
    g_caps.currentExtent = {0, 0};
    // SetUp does not clear this record, so a request left by an earlier test would look like a new
    // one. A real request has a nonzero sType, which makes 0 the sign that no create call was
    // made.
    g_made = {};
    EXPECT_EQ(create_swapchain(), 0);
    EXPECT_EQ(g_made.sType, 0) << "nothing was created";
    EXPECT_EQ(s_swapchain, VK_NULL_HANDLE);
}

} // namespace
