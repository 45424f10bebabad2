// Dear ImGui as the launcher builds it: a context with the SDL3 and OpenGL3
// back ends on the launcher window draws a frame that reaches the pixels.
#include "platform_fixture.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstring>

namespace {

using launcher_test::LauncherWindowTest;

class LauncherImguiTest : public LauncherWindowTest {
protected:
    void TearDown() override
    {
        if (opengl_up_)
            ImGui_ImplOpenGL3_Shutdown();
        if (sdl_up_)
            ImGui_ImplSDL3_Shutdown();
        if (ImGui::GetCurrentContext() != nullptr)
            ImGui::DestroyContext();
        LauncherWindowTest::TearDown();
    }
    bool sdl_up_ = false, opengl_up_ = false;
};

TEST_F(LauncherImguiTest, OneFrameDrawnThroughBothBackEndsReachesTheWindow)
{
    ASSERT_TRUE(open(640, 480));
    EXPECT_STREQ(IMGUI_VERSION, ImGui::GetVersion());
    ASSERT_TRUE(IMGUI_CHECKVERSION());
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // nothing written beside the test
    sdl_up_ = ImGui_ImplSDL3_InitForOpenGL(platform_.window, platform_.gl_context);
    ASSERT_TRUE(sdl_up_);
    opengl_up_ = ImGui_ImplOpenGL3_Init("#version 330 core");
    ASSERT_TRUE(opengl_up_);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ASSERT_GT(size.x, 0.0f);
    ASSERT_GT(size.y, 0.0f);
    // A full-window fill in a colour nothing else draws, and text on top so
    // the font atlas goes through the texture path too. (A new window would
    // stay hidden on its first frame while it measures itself.)
    ImDrawList *draw = ImGui::GetBackgroundDrawList();
    draw->AddRectFilled(ImVec2(0, 0), size, IM_COL32(200, 40, 90, 255));
    draw->AddText(ImVec2(10, 10), IM_COL32(255, 255, 255, 255), "Korvane");
    ImGui::Render();

    glViewport(0, 0, platform_.pixel_width, platform_.pixel_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 4);

    unsigned char pixel[4] = {};
    glReadPixels(platform_.pixel_width - 5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pixel[0], 200);
    EXPECT_EQ(pixel[1], 40);
    EXPECT_EQ(pixel[2], 90);
    launcher_platform_present(&platform_);
}

}  // namespace
