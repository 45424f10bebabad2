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

class WindowIcon : public testing::Test {
protected:
    void SetUp() override
    {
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
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void touch(const fs::path &p, const std::string &bytes = "x")
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    fs::path dir_;
};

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
    fs::create_directories(dir_ / "bin");
    std::string argv0 = (dir_ / "bin" / "korvane").string();
    EXPECT_EQ(fs::weakly_canonical(find_icon_png(argv0.c_str())), dir_ / "assets" / "korvane.png");
    fs::create_directories(dir_ / "bin" / "korvane.png"); // a folder is not an icon
    EXPECT_EQ(fs::weakly_canonical(find_icon_png(argv0.c_str())), dir_ / "assets" / "korvane.png");
}

TEST_F(WindowIcon, AppImageFolderReplacesArgv0)
{
    touch(dir_ / "bin" / "korvane.png");
    fs::create_directories(dir_ / "appimage");
    std::string appimage = (dir_ / "appimage" / "Korvane.AppImage").string();
    setenv("APPIMAGE", appimage.c_str(), 1);
    std::string argv0 = (dir_ / "bin" / "korvane").string();
    EXPECT_TRUE(find_icon_png(argv0.c_str()).empty());
}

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
    psx_apply_window_icon(w, argv0.c_str());
    SDL_DestroyWindow(w);
    SDL_Quit();
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
}

} // namespace
