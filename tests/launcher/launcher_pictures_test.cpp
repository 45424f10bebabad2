// The launcher's pictures: the controller picture's own alpha or colour
// key by its TGA header, and the host's box art loaded from its own path.
#include "launcher/launcher_pictures.h"
#include "launcher_model_fixture.h"
#include "platform_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <fstream>
#include <string>

namespace {

using launcher_test::LauncherWindowTest;

// Writes small picture files into a temporary folder and checks what the launcher makes of them.
// The alpha question is answered from the file alone, without a window. Loading needs an open
// window and a built model, and leaves its results in the shared g_pictures, which must be freed
// after use.
TEST(LauncherPictures, OnlyA32BitTgaKeepsItsOwnAlpha)
{
    TempCwd cwd;
    const unsigned char rgba[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255};
    // Same pixels at 32 and 24 bits; the second call reads just the first 12 of the 16 bytes.
    ASSERT_NE(stbi_write_tga("alpha.tga", 2, 2, 4, rgba), 0);
    ASSERT_NE(stbi_write_tga("plain.tga", 2, 2, 3, rgba), 0);
    // A TGA header has 18 bytes. The value 0x20 is 32, so even the depth byte at offset 16 claims
    // 32 bits and only the length gives the file away.
    std::ofstream("short.tga", std::ios::binary) << std::string(17, '\x20');
    EXPECT_TRUE(launcher_picture_has_alpha("alpha.tga"));
    EXPECT_FALSE(launcher_picture_has_alpha("plain.tga"));
    EXPECT_FALSE(launcher_picture_has_alpha("short.tga")) << "17 bytes hold no whole header";
    EXPECT_FALSE(launcher_picture_has_alpha("missing.tga"));
    EXPECT_FALSE(launcher_picture_has_alpha(cwd.dir().c_str())) << "a folder is no picture";
}

class LauncherPicturesWindowTest : public LauncherWindowTest {
protected:
    void TearDown() override
    {
        // Freed before the base class takes the window down. After a test that freed them itself
        // this is a second call, which must do no harm.
        launcher_pictures_free();
        LauncherWindowTest::TearDown();
    }
};

TEST_F(LauncherPicturesWindowTest, TheHostsBoxArtComesFromItsOwnPathAndMissingPicturesStayEmpty)
{
    TempCwd cwd;
    ASSERT_TRUE(open(640, 480));
    // Unequal sides, so swapped width and height would show.
    launcher_test::Rgba art(6, 9);
    ASSERT_TRUE(art.write_png(cwd.dir() / "art.png"));
    // A named string, because info keeps a bare pointer into it.
    const std::string art_path = (cwd.dir() / "art.png").string();
    TelvarLauncherCSettings settings = launcher_test::zero_settings();
    TelvarLauncherCGameInfo info = launcher_test::psx_game_info();
    info.boxart_path = art_path.c_str();
    auto model = launcher_test::built_model(&settings, &info);

    launcher_pictures_load(model.get());
    EXPECT_NE(g_pictures.boxart.id, 0u);
    EXPECT_EQ(g_pictures.boxart.width, 6);
    EXPECT_EQ(g_pictures.boxart.height, 9);
    EXPECT_TRUE(g_pictures.brand_named) << "the PS1 profile names its brand picture";
    // Nothing ships beside the test program: every bundled picture is absent.
    EXPECT_EQ(g_pictures.pad.id, 0u);
    EXPECT_EQ(g_pictures.brand.id, 0u);
    EXPECT_EQ(g_pictures.verdict[0].id, 0u);
    EXPECT_FALSE(g_pictures.flag_sheet);

    launcher_pictures_free();
    EXPECT_EQ(g_pictures.boxart.id, 0u);
    launcher_model_shutdown(model.get());
}

}  // namespace
