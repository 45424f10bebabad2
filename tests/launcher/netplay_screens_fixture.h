// netplay_screens_fixture.h: the netplay and lobby screens drawn in a
// windowless ImGui context with the item recorder (imgui_item_recorder.h),
// over the scripted netplay client and a PS1 model with netplay on.
#ifndef KORVANE_TESTS_LAUNCHER_NETPLAY_SCREENS_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_NETPLAY_SCREENS_FIXTURE_H

#include "imgui_item_recorder.h"
#include "launcher/launcher_theme.h"
#include "netplay_fixture.h"

#include <functional>
#include <string>
#include <utility>

namespace launcher_test {

class NetplayScreensTest : public NetplayModelTest {
protected:
    void SetUp() override
    {
        NetplayModelTest::SetUp();
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        g_th = &theme_;
    }
    void TearDown() override
    {
        g_th = nullptr;
        NetplayModelTest::TearDown();
    }
    // A modal sizes itself to its content in its first frame: the second
    // one has the layout that input is aimed at.
    void show(std::function<void()> screen)
    {
        ui_.set_screen(std::move(screen));
        ui_.frames(2);
    }
    // The last item of the last frame with that label: a button after a
    // window titled the same (a popup reports its title as an item).
    const RecordedItem *control(const char *label) const
    {
        const auto all = ui_.recorder().find_all(label);
        return all.empty() ? nullptr : all.back();
    }
    void press(const char *label)
    {
        const RecordedItem *item = control(label);
        if (item == nullptr) {
            ADD_FAILURE() << "no item labelled \"" << label << "\"";
            return;
        }
        ui_.click_at(item->centre());
    }
    // The item is drawn and takes input.
    bool enabled(const char *label) const
    {
        const RecordedItem *item = control(label);
        return item != nullptr && !item->disabled;
    }
    bool disabled(const char *label) const
    {
        const RecordedItem *item = control(label);
        return item != nullptr && item->disabled;
    }

    ScreenHarness ui_;
    LauncherTheme theme_{};
};

} // namespace launcher_test

#endif
