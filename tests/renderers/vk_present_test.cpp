// Vulkan present paths, read from the X server's image of the window:
// output rectangles, display areas that wrap, the volume bar, resizes,
// suboptimal and out-of-date swapchains, and the performance records.
#include "vk_fixture.h"

#include "frontend/host_osd.h"

using vk_test::Rgb;
using vk_test::VkFixture;
using vk_test::XImage;

namespace {

// Presents frames into a real window and compares single pixels of the grabbed image with
// positions worked out by hand, mostly in pairs on either side of an edge. The swapchain tests
// replace global Vulkan function pointers with hooks that count calls or fake a result, then watch
// the frame index, the swapchain handle and the performance records. A hook that forwards needs
// the real pointer saved before it is installed, and its counters set before the present under
// test. Pointers and counters outlive a test, so the tests put the pointers back at their end.
const Rgb kWhite = {255, 255, 255};
const Rgb kBlack = {0, 0, 0};
// A 5-bit channel is multiplied by 8, so 31 becomes 248. CPU images arrive with 8 bits per channel
// and reach 255.
const Rgb kVramWhite = {248, 248, 248}; // 0x7FFF in the scaled image: no low-bit fill

class VkPresent : public VkFixture {
protected:
    // The volume bar is kept outside the renderer, so without this reset it could be drawn over a
    // later test's picture.
    void TearDown() override
    {
        host_osd_reset();
        VkFixture::TearDown();
    }

    // Sets all fifteen colour bits and leaves bit 15 clear. Callers run it before start(), so the
    // picture is already in the array when the renderer comes up.
    void fill_vram_white()
    {
        uint16_t *vram = vk_test::vram_array();
        for (int i = 0; i < 1024 * 512; i++)
            vram[i] = 0x7FFF;
    }
};

struct Probe {
    int x, y;
    Rgb expect;
};

// Uses EXPECT, so one wrong pixel doesn't hide the others, and the trace names the point that
// failed.
void check(const XImage &img, const std::vector<Probe> &probes)
{
    for (const Probe &p : probes) {
        SCOPED_TRACE(testing::Message() << "(" << p.x << "," << p.y << ")");
        const Rgb got = img.at(p.x, p.y);
        EXPECT_TRUE(got == p.expect) << got.r << " " << got.g << " " << got.b;
    }
}

TEST_P(VkPresent, CpuImagePillarBoxesAndShortImagesKeepTheirHeight)
{
    ASSERT_TRUE(start(1920, 1080));
    std::vector<uint32_t> white224(320 * 224, 0xFFFFFFFFu);
    // At 4:3 a 1080-line window gives a picture 1440 wide, x 240 to 1679. 224 lines take 224/240
    // of the height, 1008, which leaves 36 black rows above and below: y 36 to 1043.
    XImage img = present_and_grab([&] { vk_renderer_present_cpu(white224.data(), 320, 224, 0, 0); }, 240, 36, kWhite);
    ASSERT_EQ(img.width, 1920);
    check(img, {{240, 36, kWhite}, {1679, 1043, kWhite}, {239, 500, kBlack}, {1680, 500, kBlack},
                {960, 35, kBlack}, {960, 1044, kBlack}});

    std::vector<uint32_t> white240(320 * 240, 0xFFFFFFFFu);
    // The probe at (960, 0) was black in the 224-line picture, so white there can't come from the
    // previous frame.
    img = present_and_grab([&] { vk_renderer_present_cpu(white240.data(), 320, 240, 0, 0); }, 960, 0, kWhite);
    check(img, {{960, 0, kWhite}, {960, 1079, kWhite}, {240, 540, kWhite}, {239, 540, kBlack}});

    // Bytes in memory are blue, green, red, alpha.
    std::vector<uint32_t> red(320 * 240, 0xFFFF0000u);
    // On a little-endian machine 0xFFFF0000 lies in memory as 00 00 FF FF, which puts red in the
    // third byte. Swapped channels would show blue.
    img = present_and_grab([&] { vk_renderer_present_cpu(red.data(), 320, 240, 0, 0); }, 960, 540, Rgb{255, 0, 0});
    check(img, {{960, 540, Rgb{255, 0, 0}}});
}

TEST_P(VkPresent, VramLetterBoxesOnATallWindow)
{
    fill_vram_white();
    ASSERT_TRUE(start(1280, 1024));
    // At 4:3 a width of 1280 gives 960 lines, and (1024 - 960) / 2 leaves 32 black rows at each
    // end: the picture covers y 32 to 991.
    XImage img =
        present_and_grab([] { EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1); }, 640, 32, kVramWhite);
    ASSERT_EQ(img.height, 1024);
    check(img, {{640, 32, kVramWhite}, {640, 991, kVramWhite}, {640, 31, kBlack}, {640, 992, kBlack},
                {0, 500, kVramWhite}, {1279, 500, kVramWhite}});
}

TEST_P(VkPresent, DisplayAspectSixteenNineFillsTheWindowAndZeroMeansFourThree)
{
    fill_vram_white();
    ASSERT_TRUE(start(1920, 1080));
    vk_renderer_set_display_aspect(16, 9);
    XImage img = present_and_grab([] { vk_renderer_present_vram(0, 0, 320, 240, 0, 0); }, 0, 0, kVramWhite);
    check(img, {{0, 0, kVramWhite}, {1919, 1079, kVramWhite}});
    // The force flag still gives 4:3.
    img = present_and_grab([] { vk_renderer_present_vram(0, 0, 320, 240, 0, 1); }, 239, 540, kBlack);
    // x 239 was white in the 16:9 picture, so black there proves that the last argument overrode
    // the aspect that is still set.
    check(img, {{239, 540, kBlack}, {240, 540, kVramWhite}});
    // A blank between the two 4:3 pictures, so the next is not the last one seen again.
    present_and_grab([] { vk_renderer_present_blank(); }, 960, 540, kBlack);
    // A zero width is enough to select 4:3, even with a non-zero height.
    vk_renderer_set_display_aspect(0, 3);
    img = present_and_grab([] { vk_renderer_present_vram(0, 0, 320, 240, 0, 0); }, 240, 540, kVramWhite);
    check(img, {{239, 540, kBlack}, {240, 540, kVramWhite}, {1679, 540, kVramWhite}, {1680, 540, kBlack}});
}

TEST_P(VkPresent, VolumeBarLandsAtTheRightEdgeCentred)
{
    ASSERT_TRUE(start(1920, 1080));
    host_osd_show_volume(60, 10000);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_osd_volume_image(&pixels, &w, &h));
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 240);
    // Copied because the pixels belong to the OSD and the comparison runs after a present, when
    // the image behind the pointer may have changed.
    const std::vector<uint32_t> bar(pixels, pixels + w * h);
    // The probe is the bar's top left corner: x = 1920 - 32 - 8 = 1880 and y = (1080 - 240) / 2 =
    // 420. Its expected colour is unpacked from the first pixel, with red in bits 16 to 23.
    XImage img = present_and_grab([] { vk_renderer_present_blank(); }, 1880, 420,
                                  Rgb{(int)((bar[0] >> 16) & 255), (int)((bar[0] >> 8) & 255), (int)(bar[0] & 255)});
    ASSERT_EQ(img.width, 1920);
    // Counting gives one failure message instead of up to 7680, one for each pixel of the bar.
    int mismatches = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t p = bar[y * w + x];
            const Rgb want = {(int)((p >> 16) & 255), (int)((p >> 8) & 255), (int)(p & 255)};
            mismatches += !(img.at(1880 + x, 420 + y) == want);
        }
    EXPECT_EQ(mismatches, 0);
    // One point just outside each edge: the bar covers x 1880 to 1911 and y 420 to 659.
    check(img, {{1879, 500, kBlack}, {1912, 500, kBlack}, {1890, 419, kBlack}, {1890, 660, kBlack}});
}

TEST(VkOverlayClip, ClipsOnEverySide)
{
    // The source offset is (hidden rows * w + hidden columns) * 4 bytes. The rewind strip hides 40
    // rows of 64 pixels, 10240 bytes, and its remaining 260 rows are cut to the window's 200. The
    // image at x -20 skips 80 bytes and keeps 30 of its 50 columns.
    struct Case {
        const char *what;
        int w, h, x, y, W, H;
        int visible;
        VkOsdClip expect;
    };
    const Case cases[] = {
        {"inside", 32, 240, 1880, 420, 1920, 1080, 1, {0, 1880, 420, 32, 240}},
        {"cut at the right", 100, 10, 1900, 0, 1920, 1080, 1, {0, 1900, 0, 20, 10}},
        {"cut at the bottom", 10, 100, 0, 1000, 1920, 1080, 1, {0, 0, 1000, 10, 80}},
        {"rewind strip taller than the window", 64, 300, 0, -40, 640, 200, 1, {40u * 64 * 4, 0, 0, 64, 200}},
        {"starts left of the image", 50, 10, -20, 5, 640, 480, 1, {20u * 4, 0, 5, 30, 10}},
        {"entirely above", 10, 10, 0, -10, 640, 480, 0, {}},
        {"entirely right", 10, 10, 640, 0, 640, 480, 0, {}},
        {"empty image", 0, 10, 0, 0, 640, 480, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VkOsdClip got = {};
        ASSERT_EQ(vk_osd_clip(c.w, c.h, c.x, c.y, c.W, c.H, &got), c.visible);
        // When nothing is visible the contents of the clip are left unchecked, so callers have to
        // go by the return value.
        if (!c.visible)
            continue;
        EXPECT_EQ(got.skip_bytes, c.expect.skip_bytes);
        EXPECT_EQ(got.x, c.expect.x);
        EXPECT_EQ(got.y, c.expect.y);
        EXPECT_EQ(got.width, c.expect.width);
        EXPECT_EQ(got.height, c.expect.height);
    }
}

// VRAM with four colours around the corner (1024, 512), so a wrapped display
// area at (1000, 500) shows each quarter: red (x 1000.., y 500..), blue (x
// 0.., y 500..), green (x 1000.., y 0..) and white (x 0.., y 0..).
void fill_vram_corners()
{
    // The splits at x 512 and y 256 lie clear of the wrapped parts: 320 x 240 from (1000, 500)
    // ends at x 295 and y 227 after wrapping, so each quarter shows a single colour.
    uint16_t *vram = vk_test::vram_array();
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++)
            vram[y * 1024 + x] = x >= 512 ? (y >= 256 ? 0x001F : 0x03E0) : (y >= 256 ? 0x7C00 : 0x7FFF);
}

// Red is in the low five bits of a VRAM word, green in the middle five and blue in the high five:
// 0x001F, 0x03E0 and 0x7C00.
const Rgb kVramRed = {248, 0, 0}, kVramGreen = {0, 248, 0}, kVramBlue = {0, 0, 248};

// The picture follows the window: after a resize the swapchain is made at
// the window's new size and the display area fills it.
TEST_P(VkPresent, VramPictureFollowsAWindowResize)
{
    uint16_t *vram = vk_test::vram_array();
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            vram[y * 1024 + x] = x < 160 ? 0x001F : (y < 120 ? 0x03E0 : 0x7C00); // red | green / blue
    ASSERT_TRUE(start(320, 240));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    SDL_SetWindowSize(window_, 640, 480);
    // SDL may carry out a resize later than the call, so this waits for it. Otherwise the next
    // present could still meet the old size.
    SDL_SyncWindow(window_);
    // The bottom right is outside the picture of the window's old size.
    XImage img = present_and_grab([] { vk_renderer_present_vram(0, 0, 320, 240, 0, 0); }, 639, 479, kVramBlue);
    EXPECT_EQ(s_sc_extent[0], 640);
    EXPECT_EQ(s_sc_extent[1], 480);
    ASSERT_EQ(img.width, 640);
    // Each VRAM pixel covers 2 x 2 window pixels, so the borders at x 160 and y 120 land at 320
    // and 240.
    check(img, {{0, 0, kVramRed}, {319, 479, kVramRed}, {320, 0, kVramGreen}, {639, 239, kVramGreen},
                {320, 240, kVramBlue}, {639, 479, kVramBlue}});
}

// A display area past x 1023 and y 511, or at a negative origin, wraps; with
// the validation layer on (the Validated runs) no blit is invalid.
TEST_P(VkPresent, DisplayAreaPastTheEdgeWraps)
{
    fill_vram_corners();
    ASSERT_TRUE(start(640, 480));
    // The negative origin names the same place: -24 + 1024 = 1000 and -12 + 512 = 500.
    const struct {
        int x, y;
    } origins[] = {{1000, 500}, {-24, -12}};
    for (const auto &o : origins) {
        SCOPED_TRACE(testing::Message() << o.x << "," << o.y);
        // Both origins show the same picture: a blank between them.
        present_and_grab([] { vk_renderer_present_blank(); }, 0, 0, kBlack);
        XImage img = present_and_grab([&] { vk_renderer_present_vram(o.x, o.y, 320, 240, 0, 0); }, 0, 0, kVramRed);
        ASSERT_EQ(img.width, 640);
        // 24 columns and 12 rows before the edge, at 2 x 2 window pixels each
        check(img, {{0, 0, kVramRed}, {47, 23, kVramRed}, {48, 0, kVramBlue}, {639, 23, kVramBlue},
                    {0, 24, kVramGreen}, {47, 479, kVramGreen}, {48, 24, kVramWhite},
                    {639, 479, kVramWhite}});
    }
}

int s_acquire_calls;
int s_out_of_date_left;
PFN_vkAcquireNextImageKHR s_real_acquire;

// Counts refused calls as well as forwarded ones. A refused call returns before the driver is
// reached, so no image is acquired and the semaphore isn't signalled.
VKAPI_ATTR VkResult VKAPI_CALL counting_acquire(VkDevice dev, VkSwapchainKHR sc, uint64_t timeout, VkSemaphore sem,
                                                VkFence fence, uint32_t *index)
{
    s_acquire_calls++;
    if (s_out_of_date_left > 0) {
        s_out_of_date_left--;
        return VK_ERROR_OUT_OF_DATE_KHR;
    }
    return s_real_acquire(dev, sc, timeout, sem, fence, index);
}

// Counts the records by their opening text in the JSON. The limit of 1000 is above the 256 that
// are kept, so the limit itself cuts nothing off.
size_t record_count()
{
    static char buf[65536];
    const int len = vk_perf_json(buf, sizeof buf, 1000);
    std::string text(buf, static_cast<size_t>(len));
    size_t n = 0;
    for (size_t at = text.find("{\"f\":"); at != std::string::npos; at = text.find("{\"f\":", at + 1))
        n++;
    return n;
}

int s_suboptimal_left;
int s_swapchains_made;
PFN_vkCreateSwapchainKHR s_real_create_swapchain;

// Calls the driver first and changes nothing but a success. VK_SUBOPTIMAL_KHR still means that an
// image was acquired and the semaphore will be signalled, so the caller has to go on and use the
// image.
VKAPI_ATTR VkResult VKAPI_CALL suboptimal_acquire(VkDevice dev, VkSwapchainKHR sc, uint64_t timeout, VkSemaphore sem,
                                                  VkFence fence, uint32_t *index)
{
    const VkResult r = s_real_acquire(dev, sc, timeout, sem, fence, index);
    if (r == VK_SUCCESS && s_suboptimal_left > 0) {
        s_suboptimal_left--;
        return VK_SUBOPTIMAL_KHR;
    }
    return r;
}

VKAPI_ATTR VkResult VKAPI_CALL counting_create_swapchain(VkDevice dev, const VkSwapchainCreateInfoKHR *info,
                                                         const VkAllocationCallbacks *alloc, VkSwapchainKHR *sc)
{
    s_swapchains_made++;
    return s_real_create_swapchain(dev, info, alloc, sc);
}

// An image acquired from a suboptimal swapchain is still shown, and the
// swapchain is made anew right after.
TEST_P(VkPresent, SuboptimalShowsTheFrameThenMakesTheSwapchainAnew)
{
    fill_vram_white();
    ASSERT_TRUE(start(320, 240));
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    // Saved and hooked after the first present, which therefore runs on the driver's own functions
    // and isn't counted.
    s_real_acquire = p_vkAcquireNextImageKHR;
    s_real_create_swapchain = p_vkCreateSwapchainKHR;
    p_vkAcquireNextImageKHR = suboptimal_acquire;
    p_vkCreateSwapchainKHR = counting_create_swapchain;
    s_suboptimal_left = 1;
    s_swapchains_made = 0;
    const uint32_t frames = s_frame_idx;
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_frame_idx, frames + 1) << "the frame was shown";
    EXPECT_EQ(s_swapchains_made, 1);
    EXPECT_NE(s_swapchain, VK_NULL_HANDLE);
    // The fake result is used up, so this present shows that the new swapchain is kept and not
    // made again each frame.
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_frame_idx, frames + 2);
    EXPECT_EQ(s_swapchains_made, 1) << "made once";
    p_vkAcquireNextImageKHR = s_real_acquire;
    p_vkCreateSwapchainKHR = s_real_create_swapchain;
}

TEST_P(VkPresent, OutOfDateDropsTheFrameAndTheNextPresentUsesTheNewSwapchain)
{
    fill_vram_white();
    ASSERT_TRUE(start(320, 240));
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    s_real_acquire = p_vkAcquireNextImageKHR;
    p_vkAcquireNextImageKHR = counting_acquire;
    s_acquire_calls = 0;
    s_out_of_date_left = 1;
    const uint32_t frames = s_frame_idx;
    // Read before the dropped frame, because the first present has already left a record.
    const size_t records = record_count();
    // The present still returns 1 although its frame is dropped, so the return value doesn't tell
    // whether a picture was shown.
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_frame_idx, frames) << "nothing was shown";
    EXPECT_EQ(record_count(), records);
    ASSERT_NE(s_swapchain, VK_NULL_HANDLE) << "re-created";
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_frame_idx, frames + 1);
    EXPECT_EQ(record_count(), records + 1);
    // One refused call and one for the next present: the dropped frame isn't retried on the new
    // swapchain within the same present.
    EXPECT_EQ(s_acquire_calls, 2);
    p_vkAcquireNextImageKHR = s_real_acquire;
}

VkExtent2D s_fake_extent;
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR s_real_caps;

// The real query fills the structure first, then the two extents are overwritten. In the other
// order the driver's values would win.
VKAPI_ATTR VkResult VKAPI_CALL minimised_caps(VkPhysicalDevice phys, VkSurfaceKHR surface,
                                              VkSurfaceCapabilitiesKHR *caps)
{
    VkResult r = s_real_caps(phys, surface, caps);
    caps->currentExtent = s_fake_extent;
    caps->minImageExtent = s_fake_extent;
    return r;
}

TEST_P(VkPresent, WithoutASwapchainNothingIsAcquiredUntilTheWindowHasAnArea)
{
    ASSERT_TRUE(start(320, 240));
    s_real_caps = p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
    s_real_acquire = p_vkAcquireNextImageKHR;
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = minimised_caps;
    p_vkAcquireNextImageKHR = counting_acquire;
    s_fake_extent = {0, 0}; // a minimised window
    s_acquire_calls = 0;
    // One refused acquire makes the renderer give up its working swapchain. The zero extent then
    // keeps it from making another, which leaves the handle null.
    s_out_of_date_left = 1;
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(s_acquire_calls, 1);
    const uint32_t frames = s_frame_idx;
    // Six presents, three of each kind, must leave both the acquire count and the frame index
    // alone.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
        vk_renderer_present_blank();
    }
    EXPECT_EQ(s_acquire_calls, 1) << "no acquire without a swapchain";
    EXPECT_EQ(s_frame_idx, frames);
    // Once the window has an area again, a single present both makes the swapchain and shows its
    // frame. No separate call is needed to recover.
    s_fake_extent = {320, 240};
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_NE(s_swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(s_frame_idx, frames + 1);
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = s_real_caps;
    p_vkAcquireNextImageKHR = s_real_acquire;
}

TEST_P(VkPresent, PerfJsonKeepsTheNewest256Records)
{
    ASSERT_TRUE(start(64, 64));
    static char buf[65536]; // 256 records need about 50 KB
    // A limit of zero records still gives a complete empty array, and the returned length leaves
    // out the terminating null.
    EXPECT_EQ(vk_perf_json(buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "[]");
    for (int i = 0; i < 300; i++)
        vk_renderer_present_blank();
    const int len = vk_perf_json(buf, sizeof buf, 1000);
    const std::string text(buf, static_cast<size_t>(len));
    EXPECT_EQ(text.size(), std::strlen(buf));
    EXPECT_EQ(record_count(), 256u);
    // Frames count from 0, so 300 blanks end at 299 and the oldest one kept is 300 - 256 = 44.
    // Records run from oldest to newest; rfind with position 0 tests just the start of the text.
    EXPECT_EQ(text.rfind("[{\"f\":44,\"qpc\":", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("{\"f\":299,"), std::string::npos);
    EXPECT_EQ(text.back(), ']');
    const std::filesystem::path json = dir_ / "perf.json";
    std::ofstream(json) << text;
    // A real parser checks what the text searches can't, such as commas and quoting. The script
    // exits with 0 when it finds 256 records starting at frame 44.
    const std::string cmd = "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                            "sys.exit(0 if len(d)==256 and d[0][\"f\"]==44 else 1)' " +
                            json.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // A small buffer ends the array early but keeps it whole.
    char small[600];
    const int small_len = vk_perf_json(small, sizeof small, 1000);
    EXPECT_LT(small_len, static_cast<int>(sizeof small));
    // The closing bracket has to be the last character counted, so room for it must be kept while
    // records are being added.
    EXPECT_EQ(small[small_len - 1], ']');
}

INSTANTIATE_TEST_SUITE_P(Vk, VkPresent, ::testing::Bool(), vk_test::param_name);

} // namespace
