// settings.toml writer: exact lines, section rules, escaping and round trips.
#include "config/settings_writer.h"

#include "temp_dir.h"

#include <sys/stat.h>
#include <toml.hpp>
#include <unistd.h>

namespace KorvaneV4 {
namespace {

const std::string kHeader =
    "# korvane user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n";

class SettingsWriter : public TempDirTest {};

TEST_F(SettingsWriter, OnlyRendererAndFrequencyWriteExactlyEightLinesAndReadBack)
{
    UserSettings s;
    s.has_renderer = true;
    s.renderer = 2;
    s.has_frequency = true;
    s.frequency = 48000;
    ASSERT_TRUE(save_user_settings(path("settings.toml"), s));
    EXPECT_EQ(read(path("settings.toml")),
              kHeader + "[video]\nrenderer          = \"vulkan\"\n\n[audio]\nfrequency = 48000\n");

    UserSettings back = load_user_settings(path("settings.toml"));
    EXPECT_FALSE(back.parse_failed);
    EXPECT_TRUE(back.has_renderer);
    EXPECT_EQ(back.renderer, 2);
    EXPECT_TRUE(back.has_frequency);
    EXPECT_EQ(back.frequency, 48000);
    EXPECT_FALSE(back.has_window_width);
    EXPECT_FALSE(back.has_spu_hq);
    EXPECT_FALSE(back.has_deadzone);
}

TEST_F(SettingsWriter, EmptyRecordWritesVideoAndAudioHeadersOnly)
{
    UserSettings s;
    s.has_player_name = true;  // present but empty: no [netplay]
    s.has_turbo_loads = true;  // retired: never written
    s.turbo_loads = true;
    EXPECT_EQ(format_user_settings(s), kHeader + "[video]\n\n[audio]\n");
}

TEST_F(SettingsWriter, ControllerSectionLinesAndSharedDeadZoneFollowPlayerOne)
{
    UserSettings s;
    s.has_player_device[0] = true;
    s.player_device[0] = "keyboard";
    s.has_player_mode[0] = true;
    s.player_mode[0] = 2;
    s.has_player_deadzone[0] = true;
    s.player_deadzone[0] = 2000;
    s.has_player_mode[1] = true;
    s.player_mode[1] = 3;
    s.has_deadzone = true;
    s.deadzone = 5000;
    s.has_multitap_analog = true;
    s.multitap_analog = false;
    EXPECT_EQ(format_user_settings(s), kHeader + "[video]\n\n[audio]\n\n[controller]\n"
                                                 "p1_device = \"keyboard\"\n"
                                                 "p1_mode   = \"digital\"\n"
                                                 "p1_deadzone = 2000\n"
                                                 "p2_mode   = \"analog\"\n"
                                                 "multitap_analog = false\n"
                                                 "deadzone  = 2000\n");
}

TEST_F(SettingsWriter, EveryKeyRoundTripsThroughTheReader)
{
    UserSettings s;
    s.has_renderer = true, s.renderer = 0;
    s.has_supersampling = true, s.supersampling = 3;
    s.has_window_width = true, s.window_width = 1920;
    s.has_antialiasing = true, s.antialiasing = false;
    s.has_texture_filtering = true, s.texture_filtering = 1;
    s.has_fmv_filter = true, s.fmv_filter = 3;
    s.has_crt_filter = true, s.crt_filter = 2;
    s.has_scanline_strength = true, s.scanline_strength = 1.0;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_aspect_ratio = true, s.aspect_width = 21, s.aspect_height = 9;
    s.has_rewind_depth = true, s.rewind_depth = 150;
    s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 1272;
    s.has_skip_launcher = true, s.skip_launcher = true;
    s.has_lobby_url = true, s.lobby_url = "https://lobby.example/x?a=1";
    s.has_bios_path = true, s.bios_path = "/games/bios/SCPH1001.BIN";
    s.has_disc_path = true, s.disc_path = "C:\\games\\disc.cue";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_enable2 = true, s.memcard_enable2 = false;
    s.has_multitap = true, s.multitap = false;
    s.has_language = true, s.language = "ja";
    s.has_quillet_timing_mode = true, s.quillet_timing_mode = "custom";
    s.has_quillet_extra_late = true, s.quillet_extra_late = 12;
    ASSERT_TRUE(save_user_settings(path("sub/dir/settings.toml"), s));
    UserSettings b = load_user_settings(path("sub/dir/settings.toml"));
    EXPECT_FALSE(b.parse_failed);
    EXPECT_EQ(b.renderer, 0);
    EXPECT_EQ(b.supersampling, 3);
    EXPECT_EQ(b.window_width, 1920);
    EXPECT_FALSE(b.antialiasing);
    EXPECT_EQ(b.texture_filtering, 1);
    EXPECT_EQ(b.fmv_filter, 3);
    EXPECT_EQ(b.crt_filter, 2);
    EXPECT_TRUE(b.has_scanline_strength);
    EXPECT_EQ(b.scanline_strength, 1.0);
    EXPECT_EQ(b.fullscreen, 2);
    EXPECT_EQ(b.vsync, -1);
    EXPECT_EQ(b.frame_interpolation_fps, 120);
    EXPECT_EQ(b.aspect_width, 21);
    EXPECT_EQ(b.rewind_depth, 150);
    EXPECT_EQ(b.fast_forward_toggle_pad, 1272);
    EXPECT_TRUE(b.skip_launcher);
    EXPECT_EQ(b.lobby_url, s.lobby_url);
    EXPECT_EQ(b.bios_path, s.bios_path);
    EXPECT_EQ(b.disc_path, s.disc_path);  // a backslash survives as itself
    EXPECT_EQ(b.disc_selected, 2);
    EXPECT_TRUE(b.has_memcard_enable2);
    EXPECT_FALSE(b.memcard_enable2);
    EXPECT_FALSE(b.multitap);
    EXPECT_EQ(b.language, "ja");
    EXPECT_EQ(b.quillet_timing_mode, "custom");
    EXPECT_EQ(b.quillet_extra_late, 12);
    EXPECT_FALSE(b.has_memcard_enable1);
}

TEST_F(SettingsWriter, ScanlineStrengthIsAlwaysWrittenAsAFloat)
{
    for (double v : {0.0, 1.0, 0.25, 0.333333333}) {
        SCOPED_TRACE(v);
        UserSettings s;
        s.has_scanline_strength = true;
        s.scanline_strength = v;
        ASSERT_TRUE(save_user_settings(path("settings.toml"), s));
        UserSettings b = load_user_settings(path("settings.toml"));
        EXPECT_TRUE(b.has_scanline_strength);
        EXPECT_NEAR(b.scanline_strength, v, 1e-6);
    }
    UserSettings s;
    s.has_scanline_strength = true;
    s.scanline_strength = 0.25;
    EXPECT_NE(format_user_settings(s).find("scanline_strength = 0.25\n"), std::string::npos);
}

TEST_F(SettingsWriter, QuotesBackslashesAndLineBreaksCannotAddKeysOrSections)
{
    UserSettings s;
    s.has_player_name = true;
    s.player_name = "a\"\n[bios]";
    s.has_memcard_dir = true;
    s.memcard_dir = "cards\\\"x\"\n\tpath = \"/evil\"";
    s.has_language = true;
    s.language = std::string("e\x01\x7f" "n");
    ASSERT_TRUE(save_user_settings(path("settings.toml"), s));

    toml::value root = toml::parse(path("settings.toml").string());
    EXPECT_FALSE(root.as_table().count("bios"));
    EXPECT_EQ(toml::find(root, "netplay").as_table().size(), 1u);
    UserSettings b = load_user_settings(path("settings.toml"));
    EXPECT_FALSE(b.parse_failed);
    EXPECT_EQ(b.player_name, s.player_name);
    EXPECT_EQ(b.memcard_dir, s.memcard_dir);
    EXPECT_EQ(b.language, s.language);
    EXPECT_FALSE(b.has_bios_path);
}

TEST_F(SettingsWriter, FailedWriteReportsFalseAndKeepsTheOldFile)
{
    write(path("settings.toml"), "[video]\nrenderer = \"opengl\"\n");
    // A file where the parent folder should be: the folder cannot be created.
    write(path("blocker"), "x");
    UserSettings s;
    s.has_renderer = true;
    EXPECT_FALSE(save_user_settings(path("blocker/settings.toml"), s));
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directories(path("taken.toml") / "inner");
    EXPECT_FALSE(save_user_settings(path("taken.toml"), s));
    EXPECT_TRUE(std::filesystem::is_directory(path("taken.toml") / "inner"));
    // Nothing was left behind in the folder but what was there.
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir_))
        (void)e, entries++;
    EXPECT_EQ(entries, 3);
}

TEST_F(SettingsWriter, ReplacingKeepsPermissionsAndFollowsASymbolicLink)
{
    write(path("real.toml"), "old");
    std::filesystem::permissions(path("real.toml"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("real.toml", path("settings.toml"));
    UserSettings s;
    s.has_frequency = true;
    ASSERT_TRUE(save_user_settings(path("settings.toml"), s));
    EXPECT_TRUE(std::filesystem::is_symlink(path("settings.toml")));
    EXPECT_EQ(read(path("real.toml")), format_user_settings(s));
    EXPECT_EQ(std::filesystem::status(path("real.toml")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SettingsWriter, RunAsRootTheReplacementKeepsThePlayersOwnership)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another owner";
    write(path("settings.toml"), "old");
    ASSERT_EQ(::chown(path("settings.toml").c_str(), 4321, 4322), 0);
    ASSERT_TRUE(save_user_settings(path("settings.toml"), UserSettings{}));
    struct stat st;
    ASSERT_EQ(::stat(path("settings.toml").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

}  // namespace
}  // namespace KorvaneV4
