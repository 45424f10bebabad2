// The current game image, the disc set and the host's disc verdict.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/checksums.h"
#include "launcher/launcher_model.h"
#include "launcher_fixture.h"
#include "launcher_model_fixture.h"
#include "temp_cwd.h"

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::write_file;
using launcher_test::zero_settings;

// Creates a small file so that a disc or image path counts as present on disk. The four bytes are
// filler, and the returned full path can be handed to a model as its image.
std::string touch(const TempCwd &cwd, const char *name)
{
    std::string path = (cwd.dir() / name).string();
    write_file(path, {1, 2, 3, 4});
    return path;
}

// A two-disc set whose host paths are in the temporary folder.
struct DiscSet {
    // The records below only borrow from this struct: `discs` points into these strings and
    // `gi.discs` points at the array. A copied or moved DiscSet would still point into the old
    // one, so keep it in place while a model uses it.
    std::string paths[2];
    TelvarLauncherCDisc discs[2];
    TelvarLauncherCGameInfo gi;

    DiscSet(const TempCwd &cwd, const char *first, const char *second)
    {
        paths[0] = (cwd.dir() / first).string();
        paths[1] = (cwd.dir() / second).string();
        // Both strings get their final text before `c_str()` is taken, because assigning to them
        // later could leave the records with dangling pointers.
        discs[0] = {1, nullptr, paths[0].c_str()};
        discs[1] = {2, nullptr, paths[1].c_str()};
        gi = psx_game_info();
        gi.discs = discs;
        gi.disc_count = 2;
    }
};

// Each row puts disc 1 on disk and asks whether disc 2 can be found by changing the number in the
// file name. The last row must find nothing although its sibling exists: the 1 in "Disc 10" is
// part of a longer number, so it must not be treated as disc 1.
TEST(LauncherModelDiscs, AutofillFindsTheSiblingDiscByItsNumber)
{
    struct Case {
        const char *located;
        const char *sibling;
        bool sibling_exists;
        const char *found; // null: nothing filled
    } cases[] = {
        {"Game (Disc 1).cue", "Game (Disc 2).cue", true, "Game (Disc 2).cue"},
        {"Game (Disc 1).cue", "Game (Disc 2).cue", false, nullptr},
        {"GAME_CD1.bin", "GAME_CD2.bin", true, "GAME_CD2.bin"},
        {"game disc1.cue", "game disc2.cue", true, "game disc2.cue"},
        {"Game (Disc 10).cue", "Game (Disc 20).cue", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.located);
        TempCwd cwd;
        // The host's path for disc 2 is never created, so a ready disc 2 can only come from the
        // sibling search.
        DiscSet set(cwd, c.located, "host disc 2.cue");
        touch(cwd, c.located);
        if (c.sibling_exists)
            touch(cwd, c.sibling);
        touch(cwd, "Game (Disc 2)0.cue"); // what a rewrite inside "Disc 10" would give
        auto model = built_model(nullptr, &set.gi, set.paths[0].c_str());
        EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), c.found ? 1 : 0);
        // With no sibling found, the path query still answers with the host's path for disc 2,
        // even though no file is there. Ready and path are therefore separate questions.
        std::string expected = c.found ? (cwd.dir() / c.found).string() : set.paths[1];
        EXPECT_EQ(launcher_model_disc_path(model.get(), 1), expected);
        EXPECT_EQ(model->disc_path[1][0] != '\0', c.found != nullptr) << "nothing found: no choice stored";
        EXPECT_EQ(launcher_model_disc_ready(model.get(), 1), c.found != nullptr);
        // Disc 1 exists in every row, so the count is 1 before the search and rises to 2 only when
        // a sibling is found.
        EXPECT_EQ(launcher_model_discs_ready_count(model.get()), c.found ? 2 : 1);
    }
}

// The search also runs backwards. Disc 2 is the one on disk here, and "host one.cue" never exists,
// so disc 1 has to be derived from the name of disc 2.
TEST(LauncherModelDiscs, AutofillWorksFromAnyLocatedDiscAndNeedsOne)
{
    TempCwd cwd;
    DiscSet set(cwd, "host one.cue", "Game (Disc 2).cue");
    touch(cwd, "Game (Disc 2).cue");
    touch(cwd, "Game (Disc 1).cue");
    auto model = built_model(nullptr, &set.gi);
    EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), 1) << "disc 2 located, disc 1 found from it";
    EXPECT_EQ(launcher_model_disc_path(model.get(), 0), (cwd.dir() / "Game (Disc 1).cue").string());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), 0) << "every disc ready: nothing to fill";
    EXPECT_EQ(launcher_model_autofill_sibling_discs(nullptr), 0);

    // In a fresh folder neither disc exists, which leaves no located name to derive the other
    // from.
    TempCwd empty;
    DiscSet missing(empty, "a (Disc 1).cue", "a (Disc 2).cue");
    auto nothing = built_model(nullptr, &missing.gi);
    EXPECT_EQ(launcher_model_autofill_sibling_discs(nothing.get()), 0);
}

TEST(LauncherModelDiscs, TheImageSelectsItsDiscByPathOrFileStem)
{
    TempCwd cwd;
    DiscSet set(cwd, "Game (Disc 1).cue", "Game (Disc 2).cue");
    touch(cwd, "Game (Disc 1).cue");
    // The stem "GAME (DISC 2)" equals that of the set's second disc once case is ignored. The
    // set's own .cue for disc 2 is not created, so the match rests on names alone.
    std::string disc2_bin = touch(cwd, "GAME (DISC 2).bin");
    TelvarLauncherCSettings s = zero_settings();
    // The stored number asks for disc 1, but the image given at build time wins. The selection is
    // a zero-based index and the stored number is one-based, hence 1 and 2 below.
    s.disc_number = 1;
    auto model = built_model(&s, &set.gi, disc2_bin.c_str());
    EXPECT_EQ(launcher_model_disc_selected(model.get()), 1) << "same stem, other extension and case";
    EXPECT_EQ(model->settings.disc_number, 2);
    EXPECT_EQ(launcher_model_disc_path(model.get(), 1), set.paths[1]) << "a stem match keeps the disc's path";

    std::string outside = touch(cwd, "elsewhere.cue");
    // This path matches neither disc by path or stem. The selection stays on index 1 and that disc
    // takes over the new path.
    launcher_model_set_rom(model.get(), outside.c_str());
    EXPECT_EQ(launcher_model_disc_path(model.get(), 1), outside) << "an image outside the set becomes the selected disc";

    // Selecting a disc moves three things together: the selected index, the image path and the
    // disc number in the settings.
    launcher_model_select_disc(model.get(), 0);
    EXPECT_EQ(launcher_model_rom_path(model.get()), set.paths[0]);
    EXPECT_EQ(model->settings.disc_number, 1);
    // Blanking the image by hand makes a repeated selection visible, since a second run of the
    // selection would fill the path in again.
    model->image_path[0] = '\0';
    launcher_model_select_disc(model.get(), 0);
    EXPECT_STREQ(model->image_path, "") << "selecting the selected disc does nothing";

    // Disc 0 is still selected, so its new path also becomes the image, replacing the blank left
    // above.
    launcher_model_set_disc_path(model.get(), 0, outside.c_str());
    EXPECT_EQ(launcher_model_rom_path(model.get()), outside) << "the selected disc's new path is the image";
    launcher_model_set_disc_path(model.get(), 0, nullptr);
    EXPECT_EQ(launcher_model_rom_path(model.get()), set.paths[0]) << "an empty choice falls back to the host's path";
}

// Both records carry number 0, so numbers come from the position in the set: index 1 is disc 2,
// and its missing label becomes "Disc 2". Indexes outside the set and a null model give 0, an
// empty string or -1.
TEST(LauncherModelDiscs, LabelsNumbersAndNamesOfTheSet)
{
    TelvarLauncherCDisc discs[2] = {{0, "Opening", "/x/first.cue"}, {0, nullptr, "C:\\games\\second.cue"}};
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.discs = discs;
    gi.disc_count = 2;
    auto model = built_model(nullptr, &gi);
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 0), "Opening");
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 1), "Disc 2");
    EXPECT_EQ(launcher_model_disc_number(model.get(), 1), 2);
    EXPECT_EQ(launcher_model_disc_number(model.get(), 2), 0);
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 2), "");
    // The record's path uses backslashes, so the file name has to be split off at either kind of
    // separator.
    EXPECT_STREQ(launcher_model_disc_suggested_name(model.get(), 1), "second.cue");
    EXPECT_STREQ(launcher_model_disc_path(model.get(), -1), "");
    EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
    EXPECT_EQ(launcher_model_disc_count(model.get()), 2);
}

TEST(LauncherModelImage, NamesAndMeasuresTheImage)
{
    TempCwd cwd;
    std::string path = (cwd.dir() / "game.bin").string();
    // 3 * 1048576 / 2 is 1572864 bytes, which is 1.5 times 1048576 and, at eight bits a byte, 12
    // Mbit.
    write_file(path, std::vector<uint8_t>(3 * 1048576 / 2, 0));
    TelvarLauncherCGameInfo gi = psx_game_info();
    auto model = built_model(nullptr, &gi, path.c_str());
    EXPECT_STREQ(model->image_name, "game.bin");
    EXPECT_STREQ(model->image_size_label, "1.50 MB (12 Mbit)");

    // No such file exists, so the name is still shown but the size falls back to dashes. The empty
    // path after it clears the image altogether.
    launcher_model_set_rom(model.get(), "no-folder.cue");
    EXPECT_STREQ(model->image_name, "no-folder.cue");
    EXPECT_STREQ(model->image_size_label, "--");
    launcher_model_set_rom(model.get(), "");
    EXPECT_FALSE(model->image_set);
    EXPECT_STREQ(model->image_name, "(none)");
}

TEST(LauncherModelImage, CartridgeChecksumsSkipTheCopierHeader)
{
    TempCwd cwd;
    // The file is 512 header bytes followed by exactly 1048576 bytes of game data; the checksums
    // must cover only the second part.
    std::vector<uint8_t> rom(1048576 + 512);
    for (size_t i = 0; i < rom.size(); i++)
        rom[i] = static_cast<uint8_t>(i * 7 + 3);
    std::string path = (cwd.dir() / "game.smc").string();
    write_file(path, rom);
    uint8_t sha1[20];
    telvarui_sha1_compute(rom.data() + 512, rom.size() - 512, sha1);
    // Forty hex digits for the 20 bytes, plus the terminator. The loop below passes over the
    // terminator too, which upper-casing leaves at zero.
    char sha1_text[41];
    telvarui_sha1_hex(sha1, sha1_text);
    for (char &c : sha1_text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first entry is not a possible SHA-1 text, so the comparison must pass over it and go on
    // to the second.
    const char *sha1_list[] = {"short", sha1_text};

    TelvarLauncherCGameInfo gi;
    std::memset(&gi, 0, sizeof gi);
    gi.console_name = "SUPER NINTENDO";
    gi.expected_crc32 = telvarui_crc32_compute(rom.data() + 512, rom.size() - 512);
    gi.has_expected_crc32 = 1;
    gi.expected_sha1 = sha1_list;
    gi.expected_sha1_count = 2;
    auto model = built_model(nullptr, &gi, path.c_str());
    EXPECT_TRUE(model->crc_ok);
    EXPECT_TRUE(model->sha1_ok) << "compared ignoring case";
    EXPECT_TRUE(launcher_model_rom_verified(model.get()));
    EXPECT_TRUE(launcher_model_can_launch(model.get()));

    // Only the expected CRC changes, to that of the whole file with its header. The SHA-1 list
    // still matches, which shows that one failed checksum is enough to block verification and
    // launching.
    gi.expected_crc32 = telvarui_crc32_compute(rom.data(), rom.size());
    auto whole = built_model(nullptr, &gi, path.c_str());
    EXPECT_FALSE(whole->crc_ok) << "the header is not the game's";
    EXPECT_FALSE(launcher_model_rom_verified(whole.get()));
    EXPECT_FALSE(launcher_model_can_launch(whole.get()));

    // A game with no expected checksums is not reported as verified, since nothing was compared.
    TelvarLauncherCGameInfo nothing_expected;
    std::memset(&nothing_expected, 0, sizeof nothing_expected);
    nothing_expected.console_name = "SUPER NINTENDO";
    EXPECT_FALSE(launcher_model_rom_verified(built_model(nullptr, &nothing_expected, path.c_str()).get()));
}

// Reports failure and leaves the result record untouched, so the model has no serial or verdict to
// take from it.
int verify_fails(const char *, TelvarLauncherCDiscVerify *)
{
    return 0;
}

int verify_clean(const char *, TelvarLauncherCDiscVerify *out)
{
    std::strcpy(out->serial, "SLUS-00001");
    std::strcpy(out->region, "NTSC-U");
    out->header_ok = 1;
    out->verdict = 1;
    out->fingerprint_ok = 1;
    std::strcpy(out->fingerprint, "abc123");
    return 1;
}

// Goes through the verdicts the model can hold: 0 for no usable result, 2 when the host has no
// verifier, and 1 for a clean check. Verdicts 1 and 2 allow launching, but of these two only 1 is
// good enough for netplay.
TEST(LauncherModelImage, ADiscVerifierThatFailsNeverUnlocksPlay)
{
    TempCwd cwd;
    std::string disc = touch(cwd, "game.cue");
    // The table has no callbacks; it is there because netplay needs both the flag and a table.
    TelvarLauncherCNetplayCallbacks table;
    std::memset(&table, 0, sizeof table);
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.netplay_enabled = 1;
    gi.netplay = &table;

    gi.disc_verify = verify_fails;
    auto failed = built_model(nullptr, &gi, disc.c_str());
    EXPECT_EQ(failed->disc_verdict, 0);
    EXPECT_STREQ(failed->disc_serial, "");
    EXPECT_FALSE(launcher_model_can_launch(failed.get()));

    gi.disc_verify = nullptr;
    auto unchecked = built_model(nullptr, &gi, disc.c_str());
    EXPECT_EQ(unchecked->disc_verdict, 2) << "no verifier: verified with warnings";
    EXPECT_EQ(std::strlen(unchecked->disc_serial), 10u);
    EXPECT_STREQ(unchecked->disc_region, "(USA)");
    EXPECT_TRUE(launcher_model_can_launch(unchecked.get()));
    EXPECT_FALSE(launcher_model_netplay_disc_ok(unchecked.get()));

    gi.disc_verify = verify_clean;
    auto clean = built_model(nullptr, &gi, disc.c_str());
    EXPECT_EQ(clean->disc_verdict, 1);
    EXPECT_STREQ(clean->disc_serial, "SLUS-00001");
    EXPECT_TRUE(launcher_model_can_launch(clean.get()));
    EXPECT_TRUE(launcher_model_netplay_disc_ok(clean.get()));
    // The flag is set directly, without a thread, so the launch check is tested on the flag alone.
    clean->job_running = true;
    EXPECT_FALSE(launcher_model_can_launch(clean.get())) << "never while a job runs";

    // The clean verifier is still in the record, but without an image there is nothing to check
    // and the verdict stays 0.
    auto no_image = built_model(nullptr, &gi);
    EXPECT_EQ(no_image->disc_verdict, 0);
    EXPECT_FALSE(launcher_model_can_launch(no_image.get()));
}

} // namespace
