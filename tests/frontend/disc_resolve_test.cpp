// Disc resolution for a launch: the sources in order, the warning and
// refusal texts, per-disc serials, the launcher's verify callback, and the
// text image guard armed from a local EXE or the disc's boot file.
#include "launch_fixture.h"

#include "core/checksum.h"
#include "dispatch/dirty_ram.h"
#include "frontend/disc_resolve.h"
#include "frontend/host_video.h"
#include "frontend/launch_prompts.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using launch_fixture::Bytes;
using launch_fixture::LaunchTest;

namespace {

// Builds small disc images in a test folder, hands them to the launch code and compares the chosen
// path and the exact text the player would read. Most tests go through run() for disc resolution
// or arm() for the text image guard, which capture stderr and stdout respectively. The launch code
// reads its expectations from globals (serials, fingerprints, launcher settings), so a test sets
// those first and then makes the call.
constexpr const char *kSerialBoot = "SLUS_044.17";  // a boot file that names serial SLUS-04417

// Adds a headless launch and a fixed game name to the shared launch fixture. The base class is set
// up first and torn down last, so the changes made here sit inside its lifetime.
class DiscResolveTest : public LaunchTest {
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        saved_headless_ = g_headless;
        // Headless mode turns the file prompt into text on stderr, which lets a test reach the
        // prompt without a window and compare it.
        g_headless = 1;
        launch_set_game_name("Test Game");
    }
    void TearDown() override
    {
        g_headless = saved_headless_;
        LaunchTest::TearDown();
    }

    // Writes a cue and bin pair whose boot file name carries the serial, so the disc identifies
    // itself as SLUS-04417. The returned path is the cue sheet, not the bin.
    fs::path good_disc(const std::string &stem)
    {
        return write_cue_disc(stem, disc_volume(kSerialBoot, {{kSerialBoot, launch_fixture::boot_exe(4096, 3)}}));
    }

    // Resolves a disc with the three inputs a launch has: the disc chosen earlier, the one from
    // the command line (null when there is none) and the expected serial. Whatever was written to
    // stderr replaces err, so one string can serve several calls in a row.
    fs::path run(const std::string &chosen, const char *command_line, const std::string &serial, std::string &err)
    {
        testing::internal::CaptureStderr();
        const std::string exe = argv0();
        fs::path got = resolve_disc_for_runtime(chosen, command_line, serial, exe.c_str());
        err = testing::internal::GetCapturedStderr();
        return got;
    }

    int saved_headless_ = 0;
};

// The whole stderr text of a headless prompt. The serial part is inserted directly after the game
// name, so it must bring its own leading space, as in " (SLUS-04417)", or be empty when no serial
// is known.
std::string prompt(const std::string &serial_part)
{
    return "Test Game — game disc image needed: Step 2 of 2 — game disc image\n\nIn the next window, select your "
           "Test Game" +
           serial_part +
           " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin next to "
           "it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the BIOS — the BIOS was already "
           "chosen.)\nkorvane: headless — cannot prompt for 'Test Game — Step 2 of 2: select Test Game disc "
           "image (.cue / .bin / .img / .iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>"
           "   (or set it in game.toml).\n";
}

TEST_F(DiscResolveTest, CommandLineDiscIsTheOnlySourceTried)
{
    const fs::path good = good_disc("good");
    // The cache names a usable disc, so falling back to it would return a path and fail the
    // emptiness test below.
    write_text("app/disc.cfg", good.string() + "\n");
    const fs::path missing = root() / "discs" / "missing.cue";
    std::string err;
    EXPECT_TRUE(run("", missing.c_str(), "SLUS-04417", err).empty());
    EXPECT_EQ(err.rfind("Disc Image Not Found: ", 0), 0u) << err;
    EXPECT_NE(err.find("\n\nSelected path:\n" + missing.string() + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("game disc image needed"), std::string::npos);

    EXPECT_EQ(run("", good.c_str(), "SLUS-04417", err), good);
    EXPECT_EQ(err, "");
}

// A cue whose BIN is missing: what the player reads first is the path
// resolution's explanation of what is missing, not a search for a volume
// descriptor in the sheet's own text.
TEST_F(DiscResolveTest, CueWithAMissingBinExplainsWhatIsMissing)
{
    // Only the sheet is written. The cue therefore exists, and the failure comes from the FILE
    // entry inside it.
    const fs::path cue = write_text("discs/lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                                      "    INDEX 01 00:00:00\n");
    std::string err;
    EXPECT_TRUE(run("", cue.c_str(), "SLUS-04417", err).empty());
    EXPECT_EQ(err, "Disc Image Not Found: The cue sheet \"lost.cue\" references files that are not next to it: "
                   "\"lost.bin\".\n\nSelected path:\n" +
                       cue.string() + "\n");
}

TEST_F(DiscResolveTest, ChosenDiscThenCacheThenPrompt)
{
    const fs::path good = good_disc("good");
    std::string err;
    // A chosen .bin mounts as the cue sheet beside it; relative names are
    // looked up from the executable upward.
    EXPECT_EQ(run("discs/good.bin", nullptr, "SLUS-04417", err), good);
    EXPECT_EQ(err, "");

    // A chosen disc that is missing is passed over for disc.cfg.
    write_text("app/disc.cfg", good.string() + "\r\n");
    // The cached line ends in CR LF, yet the result equals the plain path, so the line ending must
    // be stripped before the path is used.
    EXPECT_EQ(run((root() / "discs/gone.cue").string(), nullptr, "SLUS-04417", err), good);

    // A bad cache and nothing chosen: the prompt, with the serial when known.
    write_text("app/disc.cfg", (root() / "discs/gone.cue").string() + "\n");
    // Here disc.cfg names a cue that does not exist, which leaves no source and yields an empty
    // path.
    EXPECT_TRUE(run("", nullptr, "SLUS-04417", err).empty());
    EXPECT_EQ(err, prompt(" (SLUS-04417)"));
    EXPECT_TRUE(run("", nullptr, "", err).empty());
    EXPECT_EQ(err, prompt(""));
}

TEST_F(DiscResolveTest, WrongSerialWarnsAndTheDiscIsStillUsed)
{
    const fs::path disc = good_disc("other");
    std::string err;
    // The expected serial is passed in lower case and the warning prints it in upper case. The
    // disc really carries SLUS-04417, so the mismatch is genuine, and the path still comes back.
    EXPECT_EQ(run("", disc.c_str(), "scus-94163", err), disc);
    EXPECT_EQ(err, "Disc Image Warning: The disc header is readable, but it does not contain the expected game "
                   "ID SCUS-94163 in the early disc metadata.\n\nThis may be the wrong game or a corrupt image. "
                   "The runtime will try to run it anyway.\n");
}

TEST_F(DiscResolveTest, PerDiscSerialsAreLookedUpByStemIgnoringCase)
{
    // Keys are file stems without folder or extension. The lookups below use other letter cases
    // and both .cue and .bin.
    g_disc_serials["GAME_DISC1"] = "SCUS-94163";
    g_disc_serials["GAME_DISC2"] = "SLUS-04417";
    EXPECT_EQ(expected_serial_for_disc("/x/game_disc2.cue", "SLUS-00001"), "SLUS-04417");
    EXPECT_EQ(expected_serial_for_disc("/x/Game_Disc1.bin", "SLUS-00001"), "SCUS-94163");
    // Once the table has entries, a disc it does not list gets no serial at all instead of the
    // game-wide one, so a bonus disc is not measured against the wrong ID.
    EXPECT_EQ(expected_serial_for_disc("/x/bonus.cue", "SLUS-00001"), "");

    // The unlisted stem is checked without a serial: no warning.
    const fs::path bonus = good_disc("bonus");
    const fs::path disc1 = good_disc("game_disc1");
    std::string err;
    EXPECT_EQ(run("", bonus.c_str(), "SCUS-94163", err), bonus);
    EXPECT_EQ(err, "");
    // The serial passed in is the one this disc really has. The warning can only come from the
    // table entry for GAME_DISC1, which shows that the table overrides the argument.
    EXPECT_EQ(run("", disc1.c_str(), "SLUS-04417", err), disc1);
    EXPECT_NE(err.find("expected game ID SCUS-94163"), std::string::npos) << err;

    // With an empty table the game-wide serial applies again.
    g_disc_serials.clear();
    EXPECT_EQ(expected_serial_for_disc("/x/bonus.cue", "SLUS-00001"), "SLUS-00001");
}

TEST_F(DiscResolveTest, NetplayRequirementTakesThePerDiscFingerprint)
{
    g_netplay_disc_expect.require_cue = true;
    g_netplay_disc_expect.required_tracks = 3;
    g_netplay_disc_expect.required_disc_fp = "game-wide";
    g_disc_netplay_fps["DISC2"] = "second";
    // Only the fingerprint is replaced by the per-disc entry; the cue requirement and the track
    // count carry over from the game-wide settings.
    const KorvaneV4::NetplayDiscExpect listed = netplay_expect_for_disc("/d/disc2.cue");
    EXPECT_EQ(listed.required_disc_fp, "second");
    EXPECT_TRUE(listed.require_cue);
    EXPECT_EQ(listed.required_tracks, 3);
    // Unlike the serial lookup, an unlisted disc keeps the game-wide fingerprint even though the
    // table has entries.
    EXPECT_EQ(netplay_expect_for_disc("/d/disc1.cue").required_disc_fp, "game-wide");
}

TEST_F(DiscResolveTest, VerifyCallbackVerdicts)
{
    const fs::path good = good_disc("good");
    const fs::path bin = root() / "discs" / "good.bin";
    const Bytes bin_bytes = [&] {
        std::ifstream in(bin, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    // The checksum covers the bin, while the cases pass the cue. A match therefore shows that the
    // callback hashes the track data and not the text of the sheet.
    const uint32_t crc = crc32_compute(bin_bytes.data(), bin_bytes.size());
    // Forty empty 2048-byte sectors: the file opens, but it has no volume descriptor, so the
    // header test fails.
    const fs::path headerless = write("discs/blank.iso", Bytes(40 * 2048, 0));

    // One call and its expected answer. Verdict 1 is a match, 2 a checksum mismatch, and 3 a wrong
    // serial, an unreadable header or a missing file; when both serial and checksum are wrong, 3
    // wins. serial_out is the serial found on the disc, or the expected one when the header gives
    // none.
    struct Case {
        std::string path;
        std::string serial;
        bool has_crc;
        uint32_t crc;
        int verdict;
        int header_ok;
        const char *serial_out;
    };
    const Case cases[] = {
        {good.string(), "SLUS-04417", false, 0, 1, 1, "SLUS-04417"},
        {good.string(), "SLUS-04417", true, crc, 1, 1, "SLUS-04417"},
        {good.string(), "SLUS-04417", true, crc ^ 1, 2, 1, "SLUS-04417"},  // a CRC-32 mismatch only warns
        {good.string(), "SCES-00001", true, crc ^ 1, 3, 1, "SLUS-04417"},
        {headerless.string(), "SLES-00001", false, 0, 3, 0, "SLES-00001"},
        {(root() / "discs/none.cue").string(), "", false, 0, 3, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + c.serial);
        g_lnch_expected_serial = c.serial;
        g_lnch_has_crc = c.has_crc;
        g_lnch_expected_crc = c.crc;
        // Old session values are planted so that the assertions at the end of the loop show each
        // call clearing them.
        g_session_disc_fp = "stale";
        g_session_netplay_disc_ok = true;
        TelvarLauncherCDiscVerify v;
        // A nonzero fill makes sure that the fields compared below were written by the callback
        // and were not zero by chance.
        std::memset(&v, 0xAB, sizeof v);
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_EQ(v.header_ok, c.header_ok);
        EXPECT_STREQ(v.serial, c.serial_out);
        // No netplay check was asked for, so the fingerprint counts as acceptable although none
        // was computed and the track count stays 0.
        EXPECT_EQ(v.fingerprint_ok, 1);
        EXPECT_EQ(v.tracks, 0);
        EXPECT_STREQ(v.fingerprint, "");
        EXPECT_EQ(g_session_disc_fp, "");
        EXPECT_FALSE(g_session_netplay_disc_ok);
    }

    TelvarLauncherCDiscVerify untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(ae_disc_verify("", &untouched), 0);
    EXPECT_EQ(ae_disc_verify(nullptr, &untouched), 0);
    // The fill pattern read back as a 32-bit integer: a call refused for an empty or null path
    // leaves the verdict as it was.
    EXPECT_EQ(untouched.verdict, 0x5A5A5A5A);
    EXPECT_EQ(ae_disc_verify(good.c_str(), nullptr), 0);
}

// With the launcher's netplay checks on, the TOC check decides between
// verdicts 1 and 2 and the fingerprint goes to the session.
TEST_F(DiscResolveTest, VerifyCallbackWithNetplayChecks)
{
    const fs::path good = good_disc("good");
    g_lnch_netplay_available = true;
    g_lnch_expected_serial = "SLUS-04417";
    TelvarLauncherCDiscVerify v{};
    ASSERT_EQ(ae_disc_verify(good.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_EQ(v.tracks, 1);
    EXPECT_EQ(v.fingerprint_ok, 1);
    EXPECT_EQ(std::strlen(v.fingerprint), 64u);
    // The session receives the same fingerprint that the launcher is shown.
    EXPECT_EQ(g_session_disc_fp, v.fingerprint);
    EXPECT_TRUE(g_session_netplay_disc_ok);

    // A per-disc fingerprint that this dump does not have.
    g_disc_netplay_fps["GOOD"] = std::string(64, '0');
    ASSERT_EQ(ae_disc_verify(good.c_str(), &v), 1);
    // A fingerprint mismatch gives verdict 2, the same level as a checksum mismatch, because
    // serial and header are still right.
    EXPECT_EQ(v.verdict, 2);
    EXPECT_EQ(v.fingerprint_ok, 0);
    EXPECT_STRNE(v.netplay_message, "");
    // The session still gets the fingerprint of the disc itself, not the required one; only the ok
    // flag records the mismatch.
    EXPECT_EQ(g_session_disc_fp, v.fingerprint);
    EXPECT_FALSE(g_session_netplay_disc_ok);
}

TEST_F(DiscResolveTest, UnmountedDiscMessageNamesTheMountPath)
{
    // Only the files are needed, so the returned cue path is dropped. The call below passes the
    // bin, and the message must name the cue as what was mounted.
    good_disc("good");
    testing::internal::CaptureStderr();
    print_disc_not_mounted(root() / "discs/good.bin");
    const std::string err = testing::internal::GetCapturedStderr();
    // Finding the text at position 0 makes this a prefix test. What follows the two paths is left
    // open, apart from the closing advice matched next.
    EXPECT_EQ(err.rfind("Disc Could Not Be Mounted: The disc image was found and verified, but the CD-ROM drive "
                        "could not mount it, so the game would boot with an empty drive.\n\nSelected:\n" +
                            (root() / "discs/good.bin").string() + "\nMounted as:\n" +
                            (root() / "discs/good.cue").string() + "\n\n",
                        0),
              0u)
        << err;
    EXPECT_NE(err.find("\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting "
                       "the .bin directly also works.\n"),
              std::string::npos);
}

// ---- text image guard ----

std::string arm(const char *exe, uint32_t load, const fs::path &disc)
{
    // Returns what arming the guard prints to stdout, which tells the outcome: the address range
    // and source, or the warning in kNotArmed. The load address is the start of the range, and its
    // end is that address plus the text size of the executable.
    testing::internal::CaptureStdout();
    arm_text_image_guard(exe, load, disc.c_str());
    return testing::internal::GetCapturedStdout();
}

const char kNotArmed[] = "korvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native "
                         "text dispatch will be conservative\n";

TEST_F(DiscResolveTest, GuardArmsFromTheSystemCnfBootFile)
{
    const Bytes exe = launch_fixture::boot_exe(0x3000, 9);
    const fs::path disc = write_cue_disc("boot", disc_volume("NAME", {{"NAME", exe}}));
    // With no local name given, the boot file named on the disc is used: 0x80010000 + 0x3000 =
    // 0x80013000.
    EXPECT_EQ(arm("", 0x80010000u, disc), "korvane: text image guard armed (0x80010000..0x80013000, disc NAME)\n");
    EXPECT_TRUE(dirty_ram_text_image_registered());

    // A local executable of only a header is passed over for the disc; a
    // named file found on the disc wins over SYSTEM.CNF.
    const fs::path header_only = write("exe/MAIN.EXE", launch_fixture::boot_exe(0, 1));
    EXPECT_EQ(arm(header_only.c_str(), 0x80010000u, disc),
              "korvane: text image guard armed (0x80010000..0x80013000, disc NAME)\n");
    const Bytes other = launch_fixture::boot_exe(0x800, 4);
    const fs::path two = write_cue_disc("two", disc_volume("NAME", {{"NAME", exe}, {"MAIN.EXE", other}}));
    // The Windows path does not open here, but its last part after the backslash is looked up on
    // the disc. The 0x800-byte range shows that MAIN.EXE was taken and not the larger NAME.
    EXPECT_EQ(arm("C:\\game\\MAIN.EXE", 0x80020000u, two),
              "korvane: text image guard armed (0x80020000..0x80020800, disc MAIN.EXE)\n");

    // The local file, when it has text, comes first.
    const fs::path local = write("exe/GAME.EXE", launch_fixture::boot_exe(0x100, 5));
    EXPECT_EQ(arm(local.c_str(), 0x80010000u, disc),
              "korvane: text image guard armed (0x80010000..0x80010100, local EXE)\n");

    EXPECT_EQ(arm("", 0x80010000u, root() / "discs/none.cue"), kNotArmed);
    // SYSTEM.CNF names a boot file that the volume does not contain.
    const fs::path no_boot = write_cue_disc("noboot", disc_volume("ABSENT.EXE", {}));
    EXPECT_EQ(arm("", 0x80010000u, no_boot), kNotArmed);
}

// The directory entry of a player's disc may claim any size: a boot file
// over 2 MiB + 2,048 bytes is not read at all.
TEST_F(DiscResolveTest, GuardRefusesBootFilesLargerThanRam)
{
    Bytes volume = disc_volume("BIG.EXE", {{"BIG.EXE", launch_fixture::boot_exe(0x1000, 6)}});
    const std::string id = "BIG.EXE;1";
    // The entry is searched for in sector 18, where this volume keeps its root directory.
    const auto at = std::search(volume.begin() + 18 * 2048, volume.begin() + 19 * 2048, id.begin(), id.end());
    // Must stop the test when the name is not found, since the pointer arithmetic below would
    // otherwise patch unrelated bytes.
    ASSERT_NE(at, volume.begin() + 19 * 2048);
    // In an ISO 9660 directory record the file name starts at byte 33, so stepping back 33 bytes
    // gives the start of the record.
    uint8_t *record = &*at - 33;
    const uint32_t claimed = 64u * 1024 * 1024;
    // ISO 9660 stores the size twice, little-endian in bytes 10 to 13 and big-endian in 14 to 17.
    // For 64 MiB (0x04000000) the only nonzero byte, 4, lands in bytes 13 and 14.
    for (int i = 0; i < 4; i++) {
        record[10 + i] = static_cast<uint8_t>(claimed >> (8 * i));
        record[17 - i] = static_cast<uint8_t>(claimed >> (8 * i));
    }
    EXPECT_EQ(arm("", 0x80010000u, write_iso_disc("big", volume)), kNotArmed);

    // Just under the limit is still read; a local file over it is not.
    Bytes fits = disc_volume("FIT.EXE", {{"FIT.EXE", launch_fixture::boot_exe(2 * 1024 * 1024, 7)}});
    // The text alone fills 2 MiB, 0x80000000 to 0x80200000; the extra 2,048 bytes in the limit
    // leave room for the header.
    EXPECT_EQ(arm("", 0x80000000u, write_iso_disc("fit", fits)),
              "korvane: text image guard armed (0x80000000..0x80200000, disc FIT.EXE)\n");
    const fs::path local_big = write("exe/HUGE.EXE", launch_fixture::boot_exe(2 * 1024 * 1024 + 1, 8));
    // One byte of text more than the disc file above. The disc path is empty, so nothing else can
    // arm the guard.
    EXPECT_EQ(arm(local_big.c_str(), 0x80000000u, ""), kNotArmed);
}

}  // namespace
