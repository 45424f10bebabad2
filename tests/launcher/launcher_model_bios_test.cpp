// The BIOS status under the BIOS selector and the setup state of a new model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher_fixture.h"
#include "launcher_model_fixture.h"
#include "temp_cwd.h"

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

// Builds launcher models around small verifier functions and checks the BIOS status, the Play
// gates and the opening wizard step that result. A verifier's return value tells whether it
// answered at all; the fields it fills count only if it did. No answer means failure where a BIOS
// can be chosen, but no objection where the host fixes the BIOS itself. The last test builds
// models the same way to see when the setup wizard opens and which toolchain slots it keeps.
int bios_refuses(const char *, TelvarLauncherCBiosVerify *)
{
    return 0;
}

// Answers like the host: the open BIOS is fine, a path needs generation.
int bios_host(const char *path, TelvarLauncherCBiosVerify *out)
{
    // An empty path stands for OpenBIOS, so it needs no generation.
    if (!path[0]) {
        out->ok = 1;
        return 1;
    }
    out->ok = 0;
    out->needs_rebuild = 1;
    std::strcpy(out->message, "This BIOS is not compiled into the current build.");
    return 1;
}

int bios_warns(const char *, TelvarLauncherCBiosVerify *out)
{
    out->ok = 1;
    out->crc_mismatch = 1;
    std::memset(out->message, 'w', sizeof out->message); // unterminated: kept bounded
    return 1;
}

TEST(LauncherModelBios, StatusFollowsThePathAndTheHostsAnswer)
{
    TempCwd cwd;
    std::string present = (cwd.dir() / "SCPH1001.BIN").string();
    launcher_test::write_file(present, {1});
    std::string missing = (cwd.dir() / "missing.bin").string();
    // Without a verifier only the file's existence counts: missing.bin is refused, while the
    // one-byte file passes with no text. With a verifier its answer also covers the empty path,
    // which is why bios_refuses fails even OpenBIOS.
    struct Case {
        TelvarLauncherBiosVerifyFn verify;
        std::string path;
        bool ok;
        bool needs_generation;
        const char *text;
    } cases[] = {
        {nullptr, "", true, false, "Using OpenBIOS."},
        {nullptr, missing, false, false, "BIOS file not found."},
        {nullptr, present, true, false, ""},
        {bios_refuses, "", false, false, "BIOS verification failed."},
        {bios_refuses, present, false, false, "BIOS verification failed."},
        {bios_host, "", true, false, "Using OpenBIOS."},
        {bios_host, present, false, true, "This BIOS is not compiled into the current build."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + (c.verify ? " with a verifier" : ""));
        TelvarLauncherCGameInfo gi = psx_game_info();
        gi.bios_selectable = 1;
        gi.bios_verify = c.verify;
        TelvarLauncherCSettings s = zero_settings();
        std::strcpy(s.bios_path, c.path.c_str());
        auto model = built_model(&s, &gi);
        EXPECT_EQ(model->bios_ok, c.ok);
        EXPECT_EQ(model->bios_needs_generation, c.needs_generation);
        EXPECT_STREQ(model->bios_status_text, c.text);
        EXPECT_STREQ(model->settings.bios_path, c.path.c_str()) << "verification never changes the path";
    }
}

TEST(LauncherModelBios, WarningsAreKeptAndAConsoleWithoutBiosIsAlwaysUsable)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.bios_selectable = 1;
    gi.bios_verify = bios_warns;
    auto model = built_model(nullptr, &gi);
    EXPECT_TRUE(model->bios_ok);
    EXPECT_TRUE(model->bios_warning);
    // The message has no terminator, so copying has to stop by size: 159 characters are kept and
    // the ending zero follows them.
    EXPECT_EQ(std::strlen(model->bios_status_text), 159u);

    // The same refusal that fails a selectable BIOS is ignored once there is no choice, and no
    // text is shown.
    gi.bios_selectable = 0;
    gi.bios_verify = bios_refuses;
    auto no_bios = built_model(nullptr, &gi);
    EXPECT_TRUE(no_bios->bios_ok);
    EXPECT_STREQ(no_bios->bios_status_text, "");
    // Only has to return: a null model is accepted and nothing is done.
    launcher_model_refresh_bios_status(nullptr);
}

int launch_bios_refused(const char *, TelvarLauncherCBiosVerify *out)
{
    // This is an answer that says no, since the function returns 1. Unlike bios_refuses, it makes
    // a fixed BIOS unusable and supplies the reason shown.
    out->ok = 0;
    std::strcpy(out->message, "BIOS file not found: /roms/none.bin.");
    return 1;
}

int launch_bios_accepted(const char *, TelvarLauncherCBiosVerify *out)
{
    out->ok = 1;
    // A message that comes with a usable verdict is dropped here; the status text stays empty.
    std::strcpy(out->message, "ignored when usable");
    return 1;
}

// Without a BIOS choice the host's verifier speaks for the BIOS its launch
// will use: its refusal makes the BIOS unusable, with its reason, and keeps
// Play from launching; no answer, or no verifier, leaves it usable.
TEST(LauncherModelBios, WithoutABiosChoiceTheHostsVerdictOnItsOwnBiosGatesPlay)
{
    struct Case {
        TelvarLauncherBiosVerifyFn verify;
        bool ok;
        const char *text;
    } cases[] = {
        {launch_bios_refused, false, "BIOS file not found: /roms/none.bin."},
        {launch_bios_accepted, true, ""},
        {bios_refuses, true, ""},
        {nullptr, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TelvarLauncherCGameInfo gi = psx_game_info();
        gi.bios_selectable = 0;
        gi.bios_verify = c.verify;
        auto model = built_model(nullptr, &gi);
        // The image, its size label and the disc verdict are set by hand, so that the BIOS is the
        // only thing left that can keep Play from launching.
        model->image_set = true;
        std::strcpy(model->image_size_label, "700 MB");
        model->disc_verdict = 1;
        EXPECT_EQ(model->bios_ok, c.ok);
        EXPECT_STREQ(model->bios_status_text, c.text);
        EXPECT_EQ(launcher_model_can_launch(model.get()), c.ok);
        // The two gates are kept apart: this one reports a BIOS the user cannot change, while the
        // next would offer a choice that does not exist here.
        EXPECT_EQ(launcher_model_fixed_bios_blocks_play(model.get()), !c.ok);
        EXPECT_FALSE(launcher_model_bios_blocks_play(model.get())) << "no prompt to choose another BIOS";
        // Verdict 3 is a refused disc. The BIOS gate then gives way even in the case with the
        // refused BIOS, so that one reason is given at a time.
        model->disc_verdict = 3;
        EXPECT_FALSE(launcher_model_fixed_bios_blocks_play(model.get())) << "a refused disc comes first";
    }
}

int toolchain_absent()
{
    return 0;
}
const char *toolchain_note()
{
    return "Toolchain not found.";
}

TEST(LauncherModelBios, OnlyASetupHostOpensTheWizard)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.force_setup = 1;
    gi.toolchain_step = 1;
    gi.toolchain_present = toolchain_absent;
    auto plain = built_model(nullptr, &gi);
    EXPECT_FALSE(plain->setup_open) << "no image, forced, yet not a setup host";
    EXPECT_EQ(plain->setup_step, 1);
    EXPECT_EQ(plain->toolchain_present, nullptr) << "setup slots are a setup host's only";
    // Ready although toolchain_absent would say no: the slot was not taken over, so it is never
    // asked.
    EXPECT_TRUE(plain->toolchain_ready);

    gi.setup_host = 1;
    // With forcing off, the missing image is what opens the wizard.
    gi.force_setup = 0;
    gi.toolchain_note = toolchain_note;
    auto setup = built_model(nullptr, &gi);
    EXPECT_TRUE(setup->setup_open) << "no image yet";
    EXPECT_EQ(setup->setup_step, 0) << "the toolchain comes first";
    EXPECT_FALSE(setup->toolchain_ready);
    // The host's note on the missing toolchain becomes the job text, so the first step already
    // says why it is shown.
    EXPECT_STREQ(setup->job_text, "Toolchain not found.");
    EXPECT_TRUE(setup->toolchain_auto_download);

    // The toolchain functions are still set in gi, but with the step off they are not taken over
    // and the wizard starts at step 1.
    gi.toolchain_step = 0;
    auto no_toolchain = built_model(nullptr, &gi);
    EXPECT_TRUE(no_toolchain->setup_open);
    EXPECT_EQ(no_toolchain->setup_step, 1);
    EXPECT_EQ(no_toolchain->toolchain_present, nullptr);
}

} // namespace
