// Where the window icon is looked for, in order.
#include "frontend/window_icon.h"

#include <SDL3/SDL.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder to lay out like an installation. The APPIMAGE variable
// and the resolved icon path are process-wide and would outlast a test, so both are cleared before
// and after.
class WindowIcon : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the XXXXXX in place, hence the writable buffer. dir_ is set only on
        // success; after a failure it stays empty and TearDown has nothing to delete.
        std::string tmpl = (fs::temp_directory_path() / "korvane_icon_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        unsetenv("APPIMAGE");
        psx_window_icon_reset();
    }
    void TearDown() override
    {
        unsetenv("APPIMAGE");
        psx_window_icon_reset();
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The default content is not a picture: the lookup tests only need a file to be there. Missing
    // parent folders are created first, as ofstream does not make them.
    void touch(const fs::path &p, const std::string &bytes = "x")
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    fs::path dir_;
};

// The base file is tried alone first, proving that it is a candidate; adding the assets file then
// changes the answer. This also shows that find_icon_png looks at the disk on each call, unlike
// psx_window_icon_path.
TEST_F(WindowIcon, AssetsFolderWinsOverTheBaseFolder)
{
    touch(dir_ / "bin" / "korvane.png");
    std::string argv0 = (dir_ / "bin" / "korvane").string();
    EXPECT_EQ(find_icon_png(argv0.c_str()), dir_ / "bin" / "korvane.png");
    touch(dir_ / "bin" / "assets" / "korvane.png");
    EXPECT_EQ(find_icon_png(argv0.c_str()), dir_ / "bin" / "assets" / "korvane.png");
}

TEST_F(WindowIcon, ParentAssetsFolderIsTheLastCandidate)
{
    touch(dir_ / "assets" / "korvane.png");
    // A path that climbs out through bin/.. resolves only if bin exists.
    fs::create_directories(dir_ / "bin");
    std::string argv0 = (dir_ / "bin" / "korvane").string();
    // Paths compare by spelling, so bin/../assets and assets would differ; weakly_canonical brings
    // the result to one form first.
    EXPECT_EQ(fs::weakly_canonical(find_icon_png(argv0.c_str())), dir_ / "assets" / "korvane.png");
    fs::create_directories(dir_ / "bin" / "korvane.png"); // a folder is not an icon
    EXPECT_EQ(fs::weakly_canonical(find_icon_png(argv0.c_str())), dir_ / "assets" / "korvane.png");
}

// The file beside argv0 would be found if APPIMAGE were unset. The AppImage's folder holds no
// icon, so the empty result shows that there is no falling back to argv0.
TEST_F(WindowIcon, AppImageFolderReplacesArgv0)
{
    touch(dir_ / "bin" / "korvane.png");
    fs::create_directories(dir_ / "appimage");
    std::string appimage = (dir_ / "appimage" / "Korvane.AppImage").string();
    setenv("APPIMAGE", appimage.c_str(), 1);
    std::string argv0 = (dir_ / "bin" / "korvane").string();
    EXPECT_TRUE(find_icon_png(argv0.c_str()).empty());
}

// A header asking for more than 1024 pixels a side is refused before any
// pixel is decoded; one at the limit is read.
TEST_F(WindowIcon, PicturesLargerThanAnIconAreRefusedByTheirHeader)
{
    // Writes a complete binary PPM, three bytes per pixel: 1025x2 gets 6150 bytes after the
    // header. The oversized cases are therefore not truncated, and their size is the only thing
    // that sets them apart.
    auto ppm = [&](const char *name, int width, int height) {
        const fs::path p = dir_ / name;
        touch(p, "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
                     std::string((size_t)width * height * 3, '\x40'));
        return p.string();
    };
    struct Case {
        int width, height;
        bool loads;
    } const cases[] = {{1024, 2, true}, {2, 1024, true}, {1025, 2, false}, {2, 1025, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Starting at 9 shows that a refused load writes 0 to both sizes and does not just leave
        // them alone.
        int w = 9, h = 9;
        unsigned char *rgba = psx_window_icon_load(ppm("icon.ppm", c.width, c.height).c_str(), &w, &h);
        EXPECT_EQ(rgba != nullptr, c.loads);
        EXPECT_EQ(w, c.loads ? c.width : 0);
        EXPECT_EQ(h, c.loads ? c.height : 0);
        if (rgba) {
            EXPECT_EQ(rgba[0], 0x40);
            // PPM has no alpha channel, so the loader has to supply an opaque one.
            EXPECT_EQ(rgba[3], 255);
            psx_window_icon_free(rgba);
        }
    }
}

// The first lookup is kept until psx_window_icon_reset, so the second call returns the same path
// although its argv0 names another folder. The file must exist before that first call.
TEST_F(WindowIcon, PathIsResolvedOnceAndAnEmptyFileSetsNoIcon)
{
    touch(dir_ / "a" / "korvane.png", "");
    std::string argv0 = (dir_ / "a" / "korvane").string();
    EXPECT_EQ(fs::path(psx_window_icon_path(argv0.c_str())), dir_ / "a" / "korvane.png");
    EXPECT_EQ(fs::path(psx_window_icon_path("/elsewhere/korvane")), dir_ / "a" / "korvane.png");
    psx_apply_window_icon(nullptr, argv0.c_str()); // no window: nothing
    // A zero-length file is found but decodes to nothing; applying it to a
    // real window must neither crash nor set anything.
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE)); // beats the environment
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    SDL_Window *w = SDL_CreateWindow("icon", 64, 64, 0);
    ASSERT_NE(w, nullptr);
    // Uses the path resolved above, so this does reach the empty file.
    psx_apply_window_icon(w, argv0.c_str());
    SDL_DestroyWindow(w);
    SDL_Quit();
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
}

} // namespace
