// Launcher artwork: image files decoded to RGBA and uploaded as textures,
// with the colour key that clears a flat background.
#include "launcher/launcher_gl.h"
#include "platform_fixture.h"
#include "temp_cwd.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using launcher_test::LauncherWindowTest;
using launcher_test::Rgba;

namespace {

std::vector<uint8_t> texture_pixels(const LauncherTexture &t)
{
    std::vector<uint8_t> out(static_cast<size_t>(t.width) * t.height * 4, 0xEE);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// A 4 x 2 picture: a key colour, near and far colours, and a key-coloured
// pixel that is already half transparent.
Rgba keyed_picture()
{
    Rgba p(4, 2);
    p.set(0, 0, 200, 100, 50, 255); // the key
    p.set(1, 0, 200, 100, 50, 128); // key colour, other alpha
    p.set(2, 0, 205, 95, 50, 255);  // within 5
    p.set(3, 0, 211, 100, 50, 255); // 11 off in red
    p.set(0, 1, 10, 20, 30, 255);
    p.set(1, 1, 200, 100, 56, 255); // 6 off in blue
    p.set(2, 1, 194, 104, 50, 255); // within 6
    p.set(3, 1, 200, 100, 50, 7);
    return p;
}

}  // namespace

TEST(LauncherImage, LoadsRgbaRowsTopToBottomAndRefusesWhatItCannotRead)
{
    TempCwd cwd;
    Rgba p(3, 2);
    p.set(0, 0, 1, 2, 3, 4);
    p.set(2, 1, 250, 251, 252, 253);
    ASSERT_TRUE(p.write_png("pic.png"));
    int w = 0, h = 0;
    unsigned char *rgba = launcher_image_load_rgba("pic.png", &w, &h);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 3 * 2 * 4), p.bytes);
    launcher_image_free(rgba);
    EXPECT_NE((rgba = launcher_image_load_rgba("pic.png", nullptr, nullptr)), nullptr);
    launcher_image_free(rgba);

    std::ofstream("junk.png") << "not a picture";
    for (const char *path : {static_cast<const char *>(nullptr), "", "missing.png", "junk.png", "."}) {
        SCOPED_TRACE(path ? path : "(null)");
        w = h = 9;
        EXPECT_EQ(launcher_image_load_rgba(path, &w, &h), nullptr);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    launcher_image_free(nullptr);
}

// A picture wider or taller than 8192 pixels is refused by its header, before
// its pixels are decoded (a small file can ask for gigabytes); one at the
// limit loads.
TEST(LauncherImage, PicturesPastTheSideLimitAreRefusedBeforeDecoding)
{
    TempCwd cwd;
    struct Case {
        int width, height;
        bool loads;
    } const cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Rgba p(c.width, c.height);
        ASSERT_TRUE(p.write_png("big.png"));
        int w = 9, h = 9;
        unsigned char *rgba = launcher_image_load_rgba("big.png", &w, &h);
        EXPECT_EQ(rgba != nullptr, c.loads);
        EXPECT_EQ(w, c.loads ? c.width : 0);
        launcher_image_free(rgba);
    }
}

TEST_F(LauncherWindowTest, TexturesHoldThePictureAndTheColourKeyClearsItsBackground)
{
    TempCwd cwd;
    ASSERT_TRUE(open(320, 240));
    Rgba p = keyed_picture();
    ASSERT_TRUE(p.write_png("keyed.png"));

    LauncherTexture plain = launcher_texture_load("keyed.png");
    ASSERT_NE(plain.id, 0u);
    EXPECT_EQ(plain.width, 4);
    EXPECT_EQ(plain.height, 2);
    EXPECT_EQ(texture_pixels(plain), p.bytes);

    struct Case {
        int tolerance;
        std::vector<int> cleared; // pixel indexes whose alpha becomes 0
    } cases[] = {
        {0, {0, 1, 7}},             // exactly the key's red, green and blue, whatever the alpha
        {-3, {0, 1, 7}},            // negative counts as 0
        {5, {0, 1, 2, 7}},          // the largest channel difference decides
        {6, {0, 1, 2, 5, 6, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tolerance);
        LauncherTexture t = launcher_texture_load_colorkey("keyed.png", c.tolerance);
        ASSERT_NE(t.id, 0u);
        std::vector<uint8_t> want = p.bytes;
        for (int i : c.cleared)
            want[static_cast<size_t>(i) * 4 + 3] = 0;
        EXPECT_EQ(texture_pixels(t), want);
        launcher_texture_free(&t);
        EXPECT_EQ(t.id, 0u);
    }
    launcher_texture_free(&plain);

    LauncherTexture missing = launcher_texture_load("missing.png");
    EXPECT_EQ(missing.id, 0u);
    EXPECT_EQ(missing.width, 0);
    launcher_texture_free(&missing);
    launcher_texture_free(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
