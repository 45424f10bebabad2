// The setting cyclers, toggles and labels of the launcher model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher_model_fixture.h"

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

// One click of a cycler on one field: from -> to.
struct Step {
    const char *name;
    // Cyclers and toggles share this signature, so one table can hold both.
    void (*op)(LauncherModel *);
    // A pointer to member, so a single loop can set and read whichever integer setting the row
    // names.
    int32_t TelvarLauncherCSettings::*field;
    int32_t from;
    int32_t to;
};

TEST(LauncherModelSettings, CyclersStepThroughTheirValuesAndRestartFromStrangeOnes)
{
    using S = TelvarLauncherCSettings;
    // Rows come in three sorts: a normal step, the wrap from the last value, and a value that is
    // not on the list. Strange values do not all behave alike. Scale -2 and supersampling 9 go to
    // 1, supersampling 0 steps to 2 as if it were 1, window 1000 and depth 75 move up to 1280 and
    // 100, and interval 30 drops to 15. The vsync toggle also differs from the vsync cycler: from
    // 3 it goes to 2, while the cycler goes to 1.
    const Step steps[] = {
        {"scale 5", launcher_model_cycle_scale, &S::render_scale, 5, 6},
        {"scale 6", launcher_model_cycle_scale, &S::render_scale, 6, 1},
        {"scale -2", launcher_model_cycle_scale, &S::render_scale, -2, 1},
        {"freq 48000", launcher_model_cycle_freq, &S::audio_rate, 48000, 32040},
        {"freq 32040", launcher_model_cycle_freq, &S::audio_rate, 32040, 32000},
        {"freq 22050", launcher_model_cycle_freq, &S::audio_rate, 22050, 32000},
        {"window 1920", launcher_model_cycle_window_size, &S::window_width, 1920, 960},
        {"window 1000", launcher_model_cycle_window_size, &S::window_width, 1000, 1280},
        {"supersampling 4", launcher_model_cycle_supersampling, &S::supersampling, 4, 1},
        {"supersampling 0", launcher_model_cycle_supersampling, &S::supersampling, 0, 2},
        {"supersampling 9", launcher_model_cycle_supersampling, &S::supersampling, 9, 1},
        {"aa 8", launcher_model_cycle_aa, &S::antialiasing, 8, 0},
        {"aa 3", launcher_model_cycle_aa, &S::antialiasing, 3, 0},
        {"aa 2", launcher_model_cycle_aa, &S::antialiasing, 2, 4},
        {"fmv 4", launcher_model_cycle_fmv_filter, &S::fmv_filter, 4, 1},
        {"fmv 0", launcher_model_cycle_fmv_filter, &S::fmv_filter, 0, 1},
        {"fmv 2", launcher_model_cycle_fmv_filter, &S::fmv_filter, 2, 3},
        {"interp 240", launcher_model_cycle_interp_fps, &S::interp_rate, 240, 0},
        {"interp 0", launcher_model_cycle_interp_fps, &S::interp_rate, 0, 90},
        {"interp 60", launcher_model_cycle_interp_fps, &S::interp_rate, 60, 90},
        {"depth 200", launcher_model_cycle_rewind_depth, &S::rewind_depth, 200, 50},
        {"depth 75", launcher_model_cycle_rewind_depth, &S::rewind_depth, 75, 100},
        {"interval 12", launcher_model_cycle_rewind_interval, &S::rewind_interval, 12, 15},
        {"interval 15", launcher_model_cycle_rewind_interval, &S::rewind_interval, 15, 1},
        {"interval 30", launcher_model_cycle_rewind_interval, &S::rewind_interval, 30, 15},
        {"vsync 3", launcher_model_cycle_vsync, &S::vsync_mode, 3, 1},
        {"vsync 0", launcher_model_cycle_vsync, &S::vsync_mode, 0, 2},
        {"fullscreen 2", launcher_model_cycle_fullscreen, &S::fullscreen, 2, 0},
        {"fullscreen 7", launcher_model_cycle_fullscreen, &S::fullscreen, 7, 0},
        {"fullscreen -1", launcher_model_cycle_fullscreen, &S::fullscreen, -1, 1},
        {"screen kind 3", launcher_model_cycle_screen_kind, &S::screen_kind, 3, 0},
        {"renderer 2", launcher_model_toggle_renderer, &S::renderer, 2, 0},
        {"renderer 0", launcher_model_toggle_renderer, &S::renderer, 0, 1},
        {"vsync toggle 2", launcher_model_toggle_vsync, &S::vsync_mode, 2, 1},
        {"vsync toggle 3", launcher_model_toggle_vsync, &S::vsync_mode, 3, 2},
        {"fullscreen toggle 2", launcher_model_toggle_fullscreen, &S::fullscreen, 2, 0},
    };
    TelvarLauncherCGameInfo gi = psx_game_info();
    auto model = built_model(nullptr, &gi);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The row writes its own starting value, so one model serves the whole table and a row
        // does not rely on the field the previous row left.
        model->settings.*step.field = step.from;
        step.op(model.get());
        EXPECT_EQ(model->settings.*step.field, step.to);
    }
}

TEST(LauncherModelSettings, EveryRewindIntervalOfferedSurvivesTheNextModelBuild)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    TelvarLauncherCSettings s = zero_settings();
    s.rewind_interval = 1;
    auto model = built_model(&s, &gi);
    std::vector<int> seen;
    // Five values are offered, so six clicks from 1 visit them all and go one past the wrap: 4, 8,
    // 12, 15, 1, 4.
    for (int i = 0; i < 6; i++) {
        launcher_model_cycle_rewind_interval(model.get());
        seen.push_back(model->settings.rewind_interval);
        EXPECT_EQ(launcher_model_rewind_interval_label(model.get()), std::to_string(seen.back()));
        // Each value goes the whole way round: committed into a separate settings struct, then
        // used to build another model. If the build replaced a value that the cycler offers, the
        // player's choice would be lost at the next start.
        TelvarLauncherCSettings committed = zero_settings();
        launcher_model_commit(model.get(), &committed);
        EXPECT_EQ(built_model(&committed, &gi)->settings.rewind_interval, seen.back());
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 15, 1, 4}));
    // 30 is above the largest interval, so the label shows 15, the same value a click would set.
    model->settings.rewind_interval = 30;
    EXPECT_STREQ(launcher_model_rewind_interval_label(model.get()), "15");
}

TEST(LauncherModelSettings, GatedCyclersLeaveSettingsTheHostDoesNotOffer)
{
    // Apart from the console name every field is zero, so the host offers none of the optional
    // settings used below.
    TelvarLauncherCGameInfo gi;
    std::memset(&gi, 0, sizeof gi);
    gi.console_name = "PLAYSTATION";
    auto model = built_model(nullptr, &gi);
    // Taken after the build, so the changes the build itself makes to the settings are not counted
    // against the calls.
    TelvarLauncherCSettings before = model->settings;
    launcher_model_cycle_fmv_filter(model.get());
    launcher_model_cycle_rewind_depth(model.get());
    launcher_model_cycle_rewind_interval(model.get());
    launcher_model_toggle_rewind_enabled(model.get());
    launcher_model_cycle_vsync(model.get());
    launcher_model_toggle_vsync(model.get());
    launcher_model_cycle_scaling_filter(model.get());
    launcher_model_toggle_affine_filter(model.get());
    launcher_model_toggle_frame_blend(model.get());
    launcher_model_toggle_widescreen(model.get());
    launcher_model_toggle_adaptive_view(model.get());
    launcher_model_ws_cells_delta(model.get(), 3);
    launcher_model_set_shader_path(model.get(), "crt.glslp");
    launcher_model_cycle_language(model.get());
    launcher_model_cycle_display_layout(model.get());
    // Comparing the whole struct also catches a gated call that leaves its own field alone but
    // changes another, as the shader path does when it is allowed to work.
    EXPECT_EQ(std::memcmp(&model->settings, &before, sizeof before), 0);

    launcher_model_toggle_filter(model.get());
    EXPECT_EQ(model->settings.linear_filter, 1) << "the plain filter toggle is always there";
}

TEST(LauncherModelSettings, ScalingFilterCyclesThroughSharpFractional)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.sharp_scaling_offered = 1;
    auto model = built_model(nullptr, &gi);
    std::vector<std::string> labels;
    for (int i = 0; i < 4; i++) {
        // The label is read before the click, so the four labels show the start and three clicks.
        // The fourth click is not read, but it moves the model on to Linear.
        labels.push_back(launcher_model_scaling_filter_label(model.get()));
        launcher_model_cycle_scaling_filter(model.get());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
    // Linear and sharp are two fields behind one three-way choice, so they must not both be on.
    // The loop ended on Linear; this puts the model in the sharp state by hand before the plain
    // toggle is tried.
    model->settings.linear_filter = 0;
    model->settings.sharp_scaling = 1;
    launcher_model_toggle_filter(model.get());
    EXPECT_EQ(model->settings.sharp_scaling, 0) << "linear on clears sharp";
}

// The view-mode labels over `clicks` clicks from a fresh model.
std::vector<std::string> view_cycle(const TelvarLauncherCGameInfo &gi, int clicks)
{
    // Every call builds a new model, so the caller can change gi between calls and start again
    // from the first mode. The result has one label more than there are clicks.
    auto model = built_model(nullptr, &gi);
    std::vector<std::string> labels{launcher_model_view_mode_label(model.get())};
    for (int i = 0; i < clicks; i++) {
        launcher_model_cycle_view_mode(model.get());
        labels.push_back(launcher_model_view_mode_label(model.get()));
    }
    return labels;
}

TEST(LauncherModelSettings, ViewModeCyclesOverWhatTheHostOffers)
{
    using V = std::vector<std::string>;
    TelvarLauncherCGameInfo gi = psx_game_info();
    // Bit n of the mask offers aspect n: 2 is bit 1, 16:9, and 4 is bit 2, 21:9. The native view
    // needs no bit.
    gi.aspect_mask = 2;
    gi.adaptive_view_offered = 1;
    EXPECT_EQ(view_cycle(gi, 3), (V{"4:3 (Native)", "16:9 (Widescreen)", "Adaptive", "4:3 (Native)"}));
    gi.aspect_mask = 4;
    gi.adaptive_view_offered = 0;
    EXPECT_EQ(view_cycle(gi, 2), (V{"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)"}));
    // With an empty mask the widescreen toggle supplies the second mode, and the names change as
    // well: plain "Native" and "16:9 fixed".
    gi.aspect_mask = 0;
    gi.widescreen_toggle_offered = 1;
    gi.adaptive_view_offered = 1;
    EXPECT_EQ(view_cycle(gi, 3), (V{"Native", "16:9 fixed", "Adaptive", "Native"}));
    // The adaptive view is still offered from the lines above; gi carries its values from one case
    // to the next.
    gi.widescreen_toggle_offered = 0;
    EXPECT_EQ(view_cycle(gi, 2), (V{"Native", "Adaptive", "Native"}));
    // Names given by the host replace the built-in ones, but the adaptive view is still added
    // after them. Three names make four modes, hence four clicks to get back to the first.
    const char *const modes[] = {"Stock", "Wide", "Ultra"};
    gi.view_mode_labels = modes;
    gi.view_mode_count = 3;
    EXPECT_EQ(view_cycle(gi, 4), (V{"Stock", "Wide", "Ultra", "Adaptive", "Stock"}));
    // A null model gets a usable label instead of a null pointer.
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
}

TEST(LauncherModelSettings, AspectCycleSkipsChoicesTheMaskDoesNotOffer)
{
    struct Case {
        uint32_t mask;
        // The first entry is the index right after the build and the rest are one click each,
        // which is why the inner loop starts at 1. Mask 4 goes 0, 2, 0 and never stops at 1; mask
        // 6 is 2 + 4 and offers both.
        std::vector<int> indexes;
    } cases[] = {{4, {0, 2, 0}}, {2, {0, 1, 0}}, {6, {0, 1, 2, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        TelvarLauncherCGameInfo gi = psx_game_info();
        gi.aspect_mask = c.mask;
        auto model = built_model(nullptr, &gi);
        std::vector<int> seen{model->settings.aspect_index};
        for (size_t i = 1; i < c.indexes.size(); i++) {
            launcher_model_cycle_aspect(model.get());
            seen.push_back(model->settings.aspect_index);
        }
        EXPECT_EQ(seen, c.indexes);
    }
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.aspect_mask = 2;
    auto model = built_model(nullptr, &gi);
    // Mask 2 has only bit 1 set, so 2 and 3 are refused; 3 is also past the aspects used here.
    EXPECT_TRUE(launcher_model_aspect_offered(model.get(), 1));
    EXPECT_FALSE(launcher_model_aspect_offered(model.get(), 2));
    EXPECT_FALSE(launcher_model_aspect_offered(model.get(), 3));
}

TEST(LauncherModelSettings, LabelsShowTheValueOrItsStandIn)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    auto model = built_model(nullptr, &gi);
    // A reference into the model, so each assignment below is seen by the next label call without
    // a rebuild.
    TelvarLauncherCSettings &s = model->settings;
    s.window_width = 1920;
    s.aspect_index = 2;
    // The height follows from width and aspect and is cut down to a whole number: 1920 * 9 / 21 is
    // 822.86, shown as 822.
    EXPECT_STREQ(launcher_model_window_size_label(model.get()), "1920 \u00d7 822");
    s.window_width = 0;
    s.aspect_index = 0;
    // Width 0 stands for the default of 960, and at 4:3 the height is 960 * 3 / 4 = 720.
    EXPECT_STREQ(launcher_model_window_size_label(model.get()), "960 \u00d7 720");
    s.render_scale = 0;
    EXPECT_STREQ(launcher_model_scale_label(model.get()), "1x");
    s.supersampling = 9;
    // A value above the range shows the largest choice. This agrees with the cycler, which goes
    // from 9 to 1 just as it does from 4.
    EXPECT_STREQ(launcher_model_supersampling_label(model.get()), "4x");
    s.antialiasing = 3;
    // 3 is not one of the steps, so the label only says that the setting is on and does not claim
    // a sample count that is not offered.
    EXPECT_STREQ(launcher_model_aa_label(model.get()), "On");
    s.fmv_filter = 0;
    // 0 reads as the last filter, and so a click from 0 wraps to 1.
    EXPECT_STREQ(launcher_model_fmv_filter_label(model.get()), "Bicubic");
    s.interp_rate = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(model.get()), "Display refresh");
    s.interp_rate = 144;
    EXPECT_STREQ(launcher_model_interp_fps_label(model.get()), "144 fps");
    s.rewind_depth = 75;
    // 75 shows as the 50 below it, and the next click gives 100, so label and cycler agree about
    // where the player stands.
    EXPECT_STREQ(launcher_model_rewind_depth_label(model.get()), "50");
    s.audio_rate = 44100;
    EXPECT_STREQ(launcher_model_freq_label(model.get()), "44100 Hz");
    s.renderer = 2;
    EXPECT_STREQ(launcher_model_renderer_label(model.get()), "Vulkan");
    s.renderer = 9;
    EXPECT_STREQ(launcher_model_renderer_label(model.get()), "Vulkan") << "clamped";
    s.screen_kind = 9;
    EXPECT_STREQ(launcher_model_screen_kind_label(model.get()), "Trinitron");
    s.fullscreen = -4;
    EXPECT_STREQ(launcher_model_fullscreen_label(model.get()), "Off");
    s.vsync_mode = 3;
    EXPECT_STREQ(launcher_model_vsync_label(model.get()), "Adaptive");
    s.pad_deadzone[0] = 80;
    // 80 is above the highest step, and the label stops at 50%.
    EXPECT_STREQ(launcher_model_deadzone_pct_label(model.get()), "50%");
    s.ws_cells = 0;
    EXPECT_STREQ(launcher_model_ws_cells_label(model.get()), "8 cells");
    EXPECT_STREQ(launcher_model_display_layout_label(model.get()), "Default");
    // A host without languages gets an empty string, not null, so the text can be used as it is.
    EXPECT_STREQ(launcher_model_language_label(model.get()), "");

    // Without host info there is no Vulkan entry: 3 is held to OpenGL, and the name loses its
    // "(Recommended)" ending.
    auto plain = built_model(nullptr, nullptr);
    plain->settings.renderer = 3;
    EXPECT_STREQ(launcher_model_renderer_label(plain.get()), "OpenGL");
    plain->settings.renderer = 0;
    EXPECT_STREQ(launcher_model_renderer_label(plain.get()), "Software");
}

TEST(LauncherModelSettings, NamedChoicesCycleThroughTheirNames)
{
    using V = std::vector<std::string>;
    TelvarLauncherCGameInfo gi = psx_game_info();
    auto model = built_model(nullptr, &gi);
    // Collects the label at the start and after each click. It works on the shared model, so each
    // call below first sets its own field to the value the expected list begins with.
    auto cycle = [&model](void (*step)(LauncherModel *), const char *(*label)(const LauncherModel *), int clicks) {
        V labels{label(model.get())};
        for (int i = 0; i < clicks; i++) {
            step(model.get());
            labels.push_back(label(model.get()));
        }
        return labels;
    };
    model->settings.screen_kind = 0;
    EXPECT_EQ(cycle(launcher_model_cycle_screen_kind, launcher_model_screen_kind_label, 4),
              (V{"Raw", "CRT", "Composite", "Trinitron", "Raw"}));
    model->settings.fullscreen = 0;
    EXPECT_EQ(cycle(launcher_model_cycle_fullscreen, launcher_model_fullscreen_label, 3),
              (V{"Off", "Borderless", "Exclusive", "Off"}));
    model->settings.antialiasing = 0;
    EXPECT_EQ(cycle(launcher_model_cycle_aa, launcher_model_aa_label, 4), (V{"Off", "2x", "4x", "8x", "Off"}));
    model->settings.fmv_filter = 1;
    EXPECT_EQ(cycle(launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label, 4),
              (V{"Nearest", "Bilinear", "Sharp", "Bicubic", "Nearest"}));
    model->settings.vsync_mode = 1;
    EXPECT_EQ(cycle(launcher_model_cycle_vsync, launcher_model_vsync_label, 3), (V{"On", "Off", "Adaptive", "On"}));
    model->settings.texture_filter = 0;
    EXPECT_EQ(cycle(launcher_model_toggle_texture_filter, launcher_model_texture_filter_label, 2),
              (V{"Nearest", "Bilinear", "Nearest"}));
    model->settings.renderer = 0;
    EXPECT_EQ(cycle(launcher_model_toggle_renderer, launcher_model_renderer_label, 3),
              (V{"Software", "OpenGL (Recommended)", "Vulkan", "Software"}));

    // The second name is null on purpose. The count decides the length of the list, so the null
    // entry is still visited and shows as empty text, and the click after it wraps to 0.
    const char *const languages[] = {"English", nullptr};
    gi.language_labels = languages;
    gi.language_count = 2;
    auto languages_model = built_model(nullptr, &gi);
    EXPECT_STREQ(launcher_model_language_label(languages_model.get()), "English");
    launcher_model_cycle_language(languages_model.get());
    EXPECT_STREQ(launcher_model_language_label(languages_model.get()), "") << "a null name";
    launcher_model_cycle_language(languages_model.get());
    EXPECT_EQ(languages_model->settings.language, 0);
}

TEST(LauncherModelSettings, DeadZoneStepsForPlayersOneAndTwo)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    auto model = built_model(nullptr, &gi);
    // The two players start apart. Player one's 47 moves to the next step, 50, and player two's 10
    // is overwritten with the same result, so one control keeps both pads equal.
    model->settings.pad_deadzone[0] = 47;
    model->settings.pad_deadzone[1] = 10;
    launcher_model_cycle_deadzone_pct(model.get());
    EXPECT_EQ(model->settings.pad_deadzone[0], 50);
    EXPECT_EQ(model->settings.pad_deadzone[1], 50);
    launcher_model_cycle_deadzone_pct(model.get());
    EXPECT_EQ(model->settings.pad_deadzone[0], 0);
    // A change far larger than the range must stop at 0 and not leave a negative volume.
    launcher_model_volume_delta(model.get(), -500);
    EXPECT_EQ(model->settings.volume, 0);
}

TEST(LauncherModelSettings, ShaderPresetChoosesOpenGlAndGeometryCorrectionNeedsSupersampling)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.shader_offered = 1;
    auto model = built_model(nullptr, &gi);
    // Starts on Vulkan, so the change to OpenGL below can only come from setting the preset.
    model->settings.renderer = 2;
    launcher_model_set_shader_path(model.get(), "crt.glslp");
    EXPECT_STREQ(model->settings.shader_path, "crt.glslp");
    // Choosing a preset changes three settings in one call: the path, the video path and the
    // renderer. A caller that stored only the path would leave the renderer at 2.
    EXPECT_EQ(model->settings.video_path, 2);
    EXPECT_EQ(model->settings.renderer, 1);
    launcher_model_clear_shader_path(model.get());
    EXPECT_STREQ(model->settings.shader_path, "");

    model->settings.supersampling = 1;
    // The correction can be switched on while supersampling is 1, but it then has no effect. The
    // inert check looks at the current settings, so raising supersampling to 2 is enough and the
    // correction is not toggled again.
    launcher_model_toggle_geometry_correction(model.get());
    EXPECT_TRUE(launcher_model_geometry_correction_inert(model.get()));
    model->settings.supersampling = 2;
    EXPECT_FALSE(launcher_model_geometry_correction_inert(model.get()));
}

TEST(LauncherModelSettings, RestoreDefaultsAsksFirstAndKeepsRewindValuesTheRuntimeUses)
{
    TelvarLauncherCSettings defaults = zero_settings();
    defaults.volume = 80;
    // Above the largest interval on purpose, so the restore has to adjust the host's own default
    // as well.
    defaults.rewind_interval = 30;
    TelvarLauncherCGameInfo gi = psx_game_info();
    // This host supplies no defaults, so there is nothing to restore and the request must not open
    // the question.
    auto none = built_model(nullptr, &gi);
    launcher_model_request_restore_defaults(none.get());
    EXPECT_FALSE(none->restore_confirm_open);
    EXPECT_FALSE(launcher_model_can_restore_defaults(none.get()));

    // The host passes a pointer, so defaults has to stay alive for as long as a restore may read
    // it; here both live to the end of the test.
    gi.default_settings = &defaults;
    auto model = built_model(nullptr, &gi);
    EXPECT_TRUE(launcher_model_can_restore_defaults(model.get()));
    launcher_model_request_restore_defaults(model.get());
    EXPECT_TRUE(model->restore_confirm_open);
    launcher_model_cancel_restore_defaults(model.get());
    EXPECT_FALSE(model->restore_confirm_open);
    // Still 0 and not 80: asking and cancelling leave the settings alone, and only the restore
    // call applies the defaults.
    EXPECT_EQ(model->settings.volume, 0);
    launcher_model_request_restore_defaults(model.get());
    launcher_model_restore_defaults(model.get());
    EXPECT_EQ(model->settings.volume, 80);
    // 30 became 15, the largest interval offered, so the settings page shows the value that is
    // really stored. The restore also closes the question.
    EXPECT_EQ(model->settings.rewind_interval, 15);
    EXPECT_EQ(model->settings.rewind_depth, 50);
    EXPECT_FALSE(model->restore_confirm_open);
}

} // namespace
