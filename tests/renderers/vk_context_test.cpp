// Vulkan context: start-up lines, teardown, and the clean fallback when no
// driver can be had.
#include "vk_fixture.h"

using vk_test::VkFixture;

namespace {

class VkContext : public VkFixture {};

// Matches may overlap, because each search resumes one character after the last hit: "aa" occurs
// twice in "aaa".
int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

TEST_P(VkContext, StartsOnLavapipeAndTearsEverythingDown)
{
    testing::internal::CaptureStdout();
    const bool ok = start(320, 240);
    // The capture ends before the first assertion, so a failed start still leaves stdout restored
    // and its text can go into the failure message.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
    EXPECT_NE(out.find("korvane: vulkan: device = llvmpipe"), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(s_ctx_ok, 1);
    EXPECT_EQ(s_ready, 1);
    EXPECT_GE(s_sc_count, 1u);
    EXPECT_LE(s_sc_count, static_cast<uint32_t>(VK_MAX_SWAPCHAIN_IMAGES));
    EXPECT_EQ(s_sc_extent[0], 320);
    EXPECT_EQ(s_sc_extent[1], 240);
    EXPECT_EQ(s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Either format passes, since Vulkan only guarantees that a device supports at least one of
    // the two as a depth-stencil attachment.
    EXPECT_TRUE(s_ds_format == VK_FORMAT_D24_UNORM_S8_UINT || s_ds_format == VK_FORMAT_D32_SFLOAT_S8_UINT);

    vk_renderer_shutdown();
    EXPECT_EQ(s_ctx_ok, 0);
    EXPECT_EQ(s_dev, VK_NULL_HANDLE);
    EXPECT_EQ(s_instance, VK_NULL_HANDLE);
    EXPECT_EQ(s_surface, VK_NULL_HANDLE);
    EXPECT_EQ(s_swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(p_vkCmdDraw, nullptr);
    // Presents after shutdown do nothing and report it.
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
    // The fixture's TearDown shuts down once more, so every test that calls this itself relies on
    // repeated calls being accepted.
    vk_renderer_shutdown(); // twice is harmless
}

TEST_P(VkContext, NoDriverPrintsOneLineHoldsNothingAndLeavesTheWindowToSoftware)
{
    // Only the window is made here, not the renderer as start() would do, because the driver
    // variables must be set before the context is initialised.
    ASSERT_TRUE(make_window(320, 240));
    setenv("VK_ICD_FILENAMES", "/nonexistent/korvane_no_driver.json", 1);
    setenv("VK_DRIVER_FILES", "/nonexistent/korvane_no_driver.json", 1);
    testing::internal::CaptureStdout();
    const bool ok = vk_renderer_init_context(window_) == 1;
    const std::string out = testing::internal::GetCapturedStdout();
    // The variables are process-wide, so they are removed before any check can fail; otherwise
    // later tests would find no driver either.
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_DRIVER_FILES");
    EXPECT_FALSE(ok);
    EXPECT_EQ(count_of(out, "korvane: vulkan: "), 1) << out;
    EXPECT_EQ(s_ctx_ok, 0);
    EXPECT_EQ(s_instance, VK_NULL_HANDLE);
    EXPECT_EQ(s_surface, VK_NULL_HANDLE);
    EXPECT_EQ(s_dev, VK_NULL_HANDLE);

    // The same window presents through SDL's software renderer.
    SDL_Renderer *renderer = SDL_CreateRenderer(window_, "software");
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    // Presented until the X server shows it, or 30 s have passed.
    const vk_test::Rgb green{0, 255, 0};
    vk_test::XImage img;
    bool grabbed = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The pixel is read only after a successful grab, as at() indexes the image without a bounds
    // check. On timeout, grabbed and img describe the last attempt, so the checks below tell an
    // unreadable window from a wrong colour.
    do {
        SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
        SDL_RenderClear(renderer);
        EXPECT_TRUE(SDL_RenderPresent(renderer));
        grabbed = grab(img);
    } while (!(grabbed && img.at(160, 120) == green) && std::chrono::steady_clock::now() < give_up);
    ASSERT_TRUE(grabbed);
    EXPECT_EQ(img.at(160, 120), green);
    // Goes before TearDown, which destroys the window this renderer draws to.
    SDL_DestroyRenderer(renderer);
}

TEST_P(VkContext, PresentModeRequestWaitsForTheNextSwapchain)
{
    // Requested before start(), so the first swapchain is created under mode 0 and the later
    // request for 1 is a real change. TearDown puts the request back to 1 for other tests.
    vk_renderer_set_present_mode(0);
    ASSERT_TRUE(start(320, 240));
    const VkSwapchainKHR first = s_swapchain;
    vk_renderer_set_present_mode(1);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_swapchain, first); // no re-creation without a reason
    EXPECT_EQ(s_present_mode_req, 1);
}

INSTANTIATE_TEST_SUITE_P(Vk, VkContext, ::testing::Bool(), vk_test::param_name);

} // namespace

namespace {

// The validated runs mean something only when the layer really reports: a
// deliberately invalid call must reach the log.
class VkValidationLog : public VkFixture {};

TEST_P(VkValidationLog, ReportsAnInvalidCall)
{
    ASSERT_TRUE(start(64, 64));
    VkBufferCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = 0; // invalid: a buffer must have a size
    ci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buf = VK_NULL_HANDLE;
    p_vkCreateBuffer(s_dev, &ci, nullptr, &buf);
    if (buf)
        p_vkDestroyBuffer(s_dev, buf, nullptr);
    vk_renderer_shutdown();
    const std::string log = vk_test::read_file(vk_test::validation_log());
    // The search starts at the log size noted in SetUp, because all tests in the process share one
    // log and an earlier match must not count.
    EXPECT_NE(log.find("VUID-VkBufferCreateInfo-size", log_offset_), std::string::npos);
    log_offset_ = log.size(); // expected; TearDown checks only what follows
}

// Only the validated variant is run: without the layer nothing would write the expected message.
INSTANTIATE_TEST_SUITE_P(Vk, VkValidationLog, ::testing::Values(true), vk_test::param_name);

} // namespace
