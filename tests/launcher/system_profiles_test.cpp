// The console profiles and the choice of one by the host's console name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/system_profiles.h"

namespace {

// Checks which console profile launcher_profile_for_game picks for a game record, then checks the
// profile tables themselves. The lookup tests fill a zeroed record with a console name, and for
// the fallback also with offer flags, and compare the returned pointer with the address of a
// profile object, so identity counts and not equal content. Two tests walk kAllProfiles: a profile
// left out of that array escapes both the round trip by display name and the limit checks.
const LauncherSystemProfile *const kAllProfiles[] = {
    &kSystemProfilePsx, &kSystemProfileSnes, &kSystemProfileN64, &kSystemProfileGenesis,
    &kSystemProfileGba, &kSystemProfileNes,  &kSystemProfileGbc, &kSystemProfileGb,
    &kSystemProfileNds, &kSystemProfile_smsgg, &kSystemProfile_vb,
};

const LauncherSystemProfile *profile_named(const char *console_name)
{
    // Zeroed, so no offer flag is set and the name alone decides.
    TelvarLauncherCGameInfo info{};
    info.console_name = console_name;
    return launcher_profile_for_game(&info);
}

TEST(SystemProfiles, ConsoleNamesChooseTheirProfileIgnoringLetterCase)
{
    struct Case {
        const char *name;
        const LauncherSystemProfile *profile;
    } cases[] = {
        {"PLAYSTATION", &kSystemProfilePsx},
        {"playstation", &kSystemProfilePsx},
        {"PlayStation", &kSystemProfilePsx},
        {"Super Nintendo", &kSystemProfileSnes},
        {"nintendo 64", &kSystemProfileN64},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"Genesis", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"Nintendo", &kSystemProfileNes},
        {"game boy color", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"Master System", &kSystemProfile_smsgg},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profile_named(c.name), c.profile);
    }
    // The round trip also catches two profiles with one display name: the lookup could return only
    // one of them, and the other would fail here.
    for (const LauncherSystemProfile *profile : kAllProfiles) {
        SCOPED_TRACE(profile->tag);
        EXPECT_EQ(profile_named(profile->display_name), profile);
    }
}

TEST(SystemProfiles, AnUnmatchedNameFallsBackByTheOfferedSettings)
{
    // profile_named leaves the offer flags at zero, so these names reach the plain fallback. The
    // leading space in the next line shows that names are not trimmed before they are compared.
    EXPECT_EQ(profile_named("PLAYSTATIONX"), &kSystemProfileSnes) << "an extra character matches no row";
    EXPECT_EQ(profile_named(" PLAYSTATION"), &kSystemProfileSnes);
    EXPECT_EQ(launcher_profile_for_game(nullptr), &kSystemProfileSnes);

    // Member pointers let one loop set each flag by itself.
    int32_t TelvarLauncherCGameInfo::*const psx_hints[] = {
        &TelvarLauncherCGameInfo::pad_modes_offered,       &TelvarLauncherCGameInfo::window_size_offered,
        &TelvarLauncherCGameInfo::renderer_choice_offered, &TelvarLauncherCGameInfo::bios_selectable,
        &TelvarLauncherCGameInfo::supersampling_offered,
    };
    // An empty and a null name must take the same fallback path as an unknown one.
    for (const char *name : {"PLAYSTATIONX", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(name ? name : "(null)");
        TelvarLauncherCGameInfo info{};
        info.console_name = name;
        // Both flags stay set in the base record, and the SNES result below shows that they do not
        // tip the choice.
        info.antialiasing_offered = 1; // not one of the five
        info.spu_hq_offered = 1;
        EXPECT_EQ(launcher_profile_for_game(&info), &kSystemProfileSnes);
        for (auto hint : psx_hints) {
            // A fresh copy per flag keeps the flags from adding up: each one has to be enough
            // alone to choose the PS1 profile.
            TelvarLauncherCGameInfo hinted = info;
            hinted.*hint = 1;
            EXPECT_EQ(launcher_profile_for_game(&hinted), &kSystemProfilePsx);
        }
    }
}

TEST(SystemProfiles, ThePs1ProfileOffersEveryDiscKindTheRuntimeMounts)
{
    const LauncherSystemProfile &psx = kSystemProfilePsx;
    std::vector<std::string> patterns(psx.file_patterns, psx.file_patterns + psx.file_pattern_count);
    // Comparing whole vectors fixes the order and the count of the patterns too.
    EXPECT_EQ(patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.img", "*.iso", "*.chd", "*.car"}));
    EXPECT_TRUE(psx.verifies_discs);
    EXPECT_EQ(psx.key_slots, 2);
    EXPECT_EQ(psx.max_players, 8);
    EXPECT_EQ(psx.hotkey_mask, 0xC391u);
    // ASSERT, because the lines below read entries up to 23, the last of 24.
    ASSERT_EQ(psx.button_count, 24);
    EXPECT_STREQ(psx.pad_buttons[4].name, "Triangle");
    EXPECT_STREQ(psx.pad_buttons[16].name, "L-Stick Up");
    EXPECT_STREQ(psx.pad_buttons[23].name, "R-Stick Right");
    // A row inserted or moved without renumbering its index fails here.
    for (int i = 0; i < psx.button_count; i++)
        EXPECT_EQ(psx.pad_buttons[i].index, i);
}

TEST(SystemProfiles, EveryProfileIsWholeAndWithinTheLauncherLimits)
{
    for (const LauncherSystemProfile *profile : kAllProfiles) {
        SCOPED_TRACE(profile->tag);
        EXPECT_GT(profile->button_count, 0);
        EXPECT_LE(profile->button_count, 24);
        for (int i = 0; i < profile->button_count; i++)
            EXPECT_NE(profile->pad_buttons[i].name, nullptr);
        EXPECT_GE(profile->max_players, 1);
        EXPECT_LE(profile->max_players, 8);
        for (int i = 0; i < profile->pad_mode_count; i++)
            EXPECT_LE(profile->pad_modes[i].mode_button_count, profile->button_count);
        for (const char *const *list : {profile->dashboard_panels, profile->settings_panels,
                                        profile->controller_panels}) {
            ASSERT_NE(list, nullptr);
            int count = 0;
            while (list[count] && count < 16)
                count++;
            EXPECT_LT(count, 16) << "a panel list ends with a null entry";
        }
        EXPECT_EQ(profile->memcard_probe, nullptr);
        EXPECT_EQ(profile->disc_verifier, nullptr);
        // The flag becomes a bool first, so any non-zero value counts as set.
        EXPECT_EQ(profile->verifies_discs != 0, profile == &kSystemProfilePsx);
    }
}

} // namespace
