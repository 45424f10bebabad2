// Choosing a BIOS, the tentative switch to a BIOS that needs code generation,
// and the setup wizard's gates.
#include <cstring>
#include <map>

#include "launcher_jobs_fixture.h"

using namespace launcher_test;

namespace {

// Drives the launcher model through BIOS choices with a verifier that answers by file name, then
// checks the path, the flags, the status text and the path files on disk. A rejected file leaves
// the old path in place. A BIOS that needs generation first becomes a candidate to confirm, or,
// inside the wizard, a tentative switch that remembers the old path until a job or another choice
// settles it. Later tests cover what blocks generation and what lets the setup finish. The
// verifier's call count is shared by the tests, so SetUp resets it.
std::atomic<int> g_verify_calls;

// Like the host: the open BIOS and "good" files are fine, "retail" files
// need generation, "broken" files make the verifier fail outright.
int verify_bios(const char *path, TelvarLauncherCBiosVerify *out)
{
    g_verify_calls++;
    std::string p = path;
    // Returning 0 means that there is no verdict at all, unlike a verdict that says no. The search
    // covers the whole path, folders included, and "broken" is tested before "retail".
    if (p.find("broken") != std::string::npos)
        return 0;
    if (p.find("retail") != std::string::npos) {
        // Leaves ok as the caller passed it; needs_rebuild alone marks this file as one that needs
        // generation.
        out->needs_rebuild = 1;
        return 1;
    }
    out->ok = 1;
    return 1;
}

class LauncherModelBiosSelect : public LauncherJobsTest {
protected:
    void SetUp() override
    {
        LauncherJobsTest::SetUp();
        g_verify_calls = 0;
        gi_.bios_selectable = 1;
        gi_.bios_verify = verify_bios;
        // The files really exist, so a refusal in these tests comes from the verifier and not from
        // a missing file.
        for (const char *name : {"good.bin", "retail.bin", "broken.bin"}) {
            paths_[name] = (cwd_.dir() / name).string();
            write_file(paths_[name], {1});
        }
    }
    // The pointer belongs to the string held in paths_ and is good as long as that entry is
    // unchanged. An unknown name would be added with an empty path, since operator[] creates
    // missing entries.
    const char *path(const char *name) { return paths_[name].c_str(); }
    std::map<std::string, std::string> paths_;
};

TEST_F(LauncherModelBiosSelect, AFailedVerificationIsAPlainRejection)
{
    LauncherModel *m = build(image_.c_str());
    launcher_model_request_bios_path(m, path("good.bin"));
    ASSERT_STREQ(m->settings.bios_path, path("good.bin"));

    launcher_model_request_bios_path(m, path("broken.bin"));
    EXPECT_STREQ(m->settings.bios_path, path("good.bin"));
    EXPECT_STREQ(m->bios_status_text, "BIOS verification failed.");
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_FALSE(m->bios_revert_pending);
    EXPECT_STREQ(m->bios_candidate_path, "");

    // Taken after the first two requests, so the comparison below covers the repeated request
    // alone.
    int calls = g_verify_calls;
    launcher_model_request_bios_path(m, path("good.bin"));
    EXPECT_EQ(g_verify_calls, calls) << "the path already set is not verified again";
}

TEST_F(LauncherModelBiosSelect, ARetailBiosAsksFirstAndAHostWithoutSetupRevertsAtOnce)
{
    LauncherModel *m = build(image_.c_str());
    launcher_model_request_bios_path(m, path("good.bin"));
    // The question is only asked here: retail.bin waits as the candidate while the settings go on
    // naming good.bin.
    launcher_model_request_bios_path(m, path("retail.bin"));
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_candidate_path, path("retail.bin"));
    EXPECT_STREQ(m->settings.bios_path, path("good.bin"));
    EXPECT_STREQ(m->bios_status_text, "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                      "to add it (or Use OpenBIOS).");

    // This host has no setup job that could generate the code, so the accepted switch is taken
    // back within the same call and bios.cfg again names good.bin.
    launcher_model_bios_confirm_accept(m);
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_STREQ(m->settings.bios_path, path("good.bin"));
    EXPECT_FALSE(m->bios_revert_pending);
    EXPECT_TRUE(m->bios_ok) << "the previous BIOS's status is shown";
    EXPECT_EQ(read_text("bios.cfg"), paths_["good.bin"] + "\n");
}

TEST_F(LauncherModelBiosSelect, OnASetupHostTheGenerationJobCommitsOrRevertsTheSwitch)
{
    make_setup_host();
    host_.result = image_;
    // 1 lets the job succeed, which keeps retail.bin; 0 makes it fail, which brings good.bin back.
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer ? "job succeeds" : "job fails");
        host_.answer = answer;
        LauncherModel *m = build(image_.c_str());
        // Gives the switch a known path to return to. The second pass needs this too, because the
        // first one left retail.bin in bios.cfg.
        launcher_model_set_bios_path(m, path("good.bin"));
        launcher_model_request_bios_path(m, path("retail.bin"));
        ASSERT_TRUE(m->bios_confirm_open);
        launcher_model_bios_confirm_accept(m);
        ASSERT_TRUE(m->job_running) << "the accepted switch starts generation";
        EXPECT_TRUE(m->bios_revert_pending);
        EXPECT_STREQ(m->settings.bios_path, path("retail.bin"));
        // Until the job has ended the new BIOS is only tentative, so Play stays locked.
        EXPECT_FALSE(launcher_model_can_launch(m));
        ASSERT_TRUE(poll_until_idle());
        EXPECT_FALSE(m->bios_revert_pending);
        EXPECT_STREQ(m->settings.bios_path, answer ? path("retail.bin") : path("good.bin"));
        // The file has to follow the settings in both outcomes; a failed job must not leave the
        // tentative path on disk.
        EXPECT_EQ(read_text("bios.cfg"), std::string(m->settings.bios_path) + "\n");
    }
}

TEST_F(LauncherModelBiosSelect, AcceptingWhileAJobRunsChangesNothing)
{
    make_setup_host();
    // Keeps the job running until release(), so that the accept below meets a busy model.
    host_.hold = true;
    host_.result = image_;
    LauncherModel *m = build(image_.c_str());
    launcher_model_request_bios_path(m, path("retail.bin"));
    ASSERT_TRUE(m->bios_confirm_open);
    launcher_model_start_prepare_disc(m, image_.c_str());
    // Waits for the job's first report; from then on it is certain that the job is under way.
    ASSERT_TRUE(host_.wait_reported());
    launcher_model_bios_confirm_accept(m);
    // The question stays open with nothing switched, so the choice is not lost and can still be
    // answered once the job is over.
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_FALSE(m->bios_revert_pending);
    EXPECT_STREQ(m->settings.bios_path, "");
    // Must come before the polling, since a held job would never let the model become idle.
    host_.release();
    ASSERT_TRUE(poll_until_idle());
}

TEST_F(LauncherModelBiosSelect, InsideTheWizardARetailBiosSwitchesTentatively)
{
    make_setup_host();
    LauncherModel *m = build(image_.c_str());
    launcher_model_request_bios_path(m, path("good.bin"));
    // Set by hand after good.bin was accepted. With the wizard open, a retail BIOS is not asked
    // about: the path changes at once and the old one moves to bios_previous_path.
    m->setup_open = true;
    launcher_model_request_bios_path(m, path("retail.bin"));
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_TRUE(m->bios_revert_pending);
    EXPECT_STREQ(m->bios_previous_path, path("good.bin"));
    EXPECT_STREQ(m->settings.bios_path, path("retail.bin"));
    EXPECT_TRUE(m->bios_needs_generation);
    EXPECT_TRUE(launcher_model_setup_needs_bios_regen(m));
    EXPECT_TRUE(launcher_model_bios_blocks_play(m));
    EXPECT_FALSE(launcher_model_can_finish_setup(m));

    launcher_model_set_bios_path(m, path("good.bin"));
    EXPECT_FALSE(m->bios_revert_pending) << "setting a path ends the switch";
    EXPECT_FALSE(launcher_model_bios_blocks_play(m));
}

TEST_F(LauncherModelBiosSelect, GenerationBlockersComeInOrder)
{
    make_setup_host();
    std::string first = (cwd_.dir() / "Game (Disc 1).cue").string();
    write_file(first, {1});
    std::string second = (cwd_.dir() / "Game (Disc 2).cue").string();
    // The table holds bare pointers into first and second, so both strings stay in locals of the
    // test. The file of disc 2 does not exist yet.
    TelvarLauncherCDisc discs[2] = {{1, nullptr, first.c_str()}, {2, nullptr, second.c_str()}};
    gi_.discs = discs;
    gi_.disc_count = 2;
    LauncherModel *m = build();
    m->setup_open = true;
    launcher_model_request_bios_path(m, path("retail.bin"));
    ASSERT_TRUE(launcher_model_setup_needs_bios_regen(m));
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Select a disc image first");
    // Choosing disc 1 clears the first blocker and uncovers the next: disc 2 is named in the set
    // but its file is missing.
    launcher_model_set_rom(m, first.c_str());
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Locate every disc of the set first");
    EXPECT_FALSE(launcher_model_can_start_bios_regen(m));
    EXPECT_FALSE(launcher_model_can_finish_setup(m));
    // The call checks the gate itself, so the wizard stays open even when a caller did not ask
    // can_finish_setup first.
    launcher_model_finish_setup(m);
    EXPECT_TRUE(m->setup_open);

    // The model is not told about the new file. The blocker disappears because the disc files are
    // looked up when the question is asked.
    write_file(second, {2});
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m), nullptr);
    m->prepare_disc_progress = nullptr;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Generate is unavailable (project/SDK not found)");
}

TEST_F(LauncherModelBiosSelect, WithoutTheToolchainTheKickReturnsToTheWizardOrReverts)
{
    make_setup_host();
    gi_.toolchain_step = 1;
    LauncherModel *m = build(image_.c_str());
    launcher_model_set_bios_path(m, path("good.bin"));
    m->setup_open = true;
    launcher_model_request_bios_path(m, path("retail.bin"));
    // A missing toolchain does not count as a blocker here. It is found only by the start call
    // below, which goes back to step 0 instead of running a job.
    ASSERT_TRUE(launcher_model_can_start_bios_regen(m));
    launcher_model_setup_start_bios_regen(m);
    EXPECT_TRUE(m->setup_open) << "back to the toolchain step";
    EXPECT_EQ(m->setup_step, 0);
    EXPECT_FALSE(m->job_running);
    // Inside the wizard the switch stays pending, so generation can be started again from there.
    EXPECT_TRUE(m->bios_revert_pending);

    // Outside the wizard there is no step to return to, so the same missing toolchain takes the
    // switch back.
    m->setup_open = false;
    launcher_model_bios_play_generate(m);
    EXPECT_FALSE(m->bios_revert_pending);
    EXPECT_STREQ(m->settings.bios_path, path("good.bin"));
}

int disc_not_accepted(const char *, TelvarLauncherCDiscVerify *)
{
    return 0;
}

TEST_F(LauncherModelBiosSelect, AJobOrARejectedDiscBlocksGeneration)
{
    make_setup_host();
    gi_.disc_verify = disc_not_accepted;
    LauncherModel *m = build(image_.c_str());
    m->setup_open = true;
    launcher_model_request_bios_path(m, path("retail.bin"));
    ASSERT_TRUE(launcher_model_setup_needs_bios_regen(m));
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Disc image not accepted");
    EXPECT_FALSE(launcher_model_bios_blocks_play(m)) << "Play is locked by the disc, not the BIOS";

    // The model is built again with the disc verifier gone, so the second half starts without the
    // disc blocker and a job is the only new obstacle.
    gi_.disc_verify = nullptr;
    host_.hold = true;
    host_.result = image_;
    m = build(image_.c_str());
    m->setup_open = true;
    launcher_model_request_bios_path(m, path("retail.bin"));
    // Shows that nothing blocks before the job starts, so the blocker seen afterwards comes from
    // the job.
    ASSERT_EQ(launcher_model_setup_bios_regen_blocker(m), nullptr);
    launcher_model_start_prepare_disc(m, image_.c_str());
    ASSERT_TRUE(host_.wait_reported());
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m), "Wait for the current job to finish");
    EXPECT_FALSE(launcher_model_can_start_bios_regen(m));
    EXPECT_FALSE(launcher_model_bios_blocks_play(m)) << "no prompt while a job runs";
    host_.release();
    ASSERT_TRUE(poll_until_idle());
}

TEST_F(LauncherModelBiosSelect, GenerationWithoutAnImageRevertsAndOpensTheMediaStep)
{
    make_setup_host();
    LauncherModel *m = build();
    launcher_model_set_bios_path(m, path("good.bin"));
    m->setup_open = true;
    launcher_model_request_bios_path(m, path("retail.bin"));
    ASSERT_TRUE(m->bios_revert_pending);
    // The wizard is closed and its step set to 0 by hand, so the checks below pass only if the
    // call itself opens it at step 1.
    m->setup_open = false;
    m->setup_step = 0;
    m->bios_play_prompt_open = true;
    launcher_model_bios_play_generate(m);
    EXPECT_FALSE(m->bios_play_prompt_open);
    EXPECT_FALSE(m->job_running);
    EXPECT_FALSE(m->bios_revert_pending);
    // Without an image no job can settle the switch, so it is undone before the wizard opens;
    // otherwise a BIOS that cannot be used yet would stay in the settings and in bios.cfg.
    EXPECT_STREQ(m->settings.bios_path, path("good.bin"));
    EXPECT_TRUE(m->setup_open);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_EQ(read_text("bios.cfg"), paths_["good.bin"] + "\n");
}

TEST_F(LauncherModelBiosSelect, CancellingTheSwitchReturnsToTheWizardWhenItCameFromThere)
{
    make_setup_host();
    LauncherModel *m = build(image_.c_str());
    launcher_model_request_bios_path(m, path("retail.bin"));
    ASSERT_TRUE(m->bios_confirm_open);
    // Marks the question as one that came from the wizard. Cancelling uses the mark up and opens
    // the wizard again.
    m->return_to_setup = true;
    launcher_model_bios_confirm_cancel(m);
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_candidate_path, "");
    EXPECT_FALSE(m->return_to_setup);
    EXPECT_TRUE(m->setup_open);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_STREQ(m->bios_status_text, "Using OpenBIOS.") << "the open BIOS's status again";

    launcher_model_bios_play_prompt(m);
    EXPECT_TRUE(m->bios_play_prompt_open);
    launcher_model_bios_play_cancel(m);
    EXPECT_FALSE(m->bios_play_prompt_open);
}

TEST_F(LauncherModelBiosSelect, SetupFinishesOnceEverythingIsReadyAndWritesTheSidecars)
{
    make_setup_host();
    EXPECT_TRUE(launcher_model_setup_media_confirm_only(build()));
    gi_.setup_after_jobs = 1;
    LauncherModel *m = build(image_.c_str());
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(m)) << "the host wants the jobs run first";
    EXPECT_FALSE(launcher_model_can_finish_setup(m)) << "no job has prepared the disc";
    // Set directly instead of running a job; together with an accepted BIOS it is what was still
    // missing for the setup to finish.
    m->disc_prepared = true;
    launcher_model_request_bios_path(m, path("good.bin"));
    ASSERT_TRUE(launcher_model_can_finish_setup(m));
    // Both texts are filled first, so that their clearing by finish_setup can be seen.
    std::snprintf(m->job_text, sizeof m->job_text, "%s", "Disc ready.");
    std::snprintf(m->status_message, sizeof m->status_message, "%s", "old news");
    // The file may already exist from building the model, so it is deleted to prove that finishing
    // the setup writes it.
    std::filesystem::remove("rom.cfg");
    m->setup_open = true;
    launcher_model_finish_setup(m);
    EXPECT_FALSE(m->setup_open);
    EXPECT_STREQ(m->job_text, "");
    EXPECT_STREQ(m->status_message, "");
    EXPECT_EQ(read_text("rom.cfg"), image_ + "\n");

    // This host can prepare discs but is not a setup host, so the wizard's shortcut of only
    // confirming the media does not apply to it.
    TelvarLauncherCGameInfo plain = psx_game_info();
    plain.prepare_disc_progress = fake_prepare;
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(built_model(&settings_, &plain).get()));
}

} // namespace
