// BIOS resolution for a launch: the ROM search by model token, the registry
// match, the launch decision with its refusals and prompt, the first-run
// discovery and the launcher's verify callback. Two synthetic 512 KiB ROMs
// stand in for OpenBIOS and the retail image.
#include "launch_fixture.h"

#include "core/checksum.h"
#include "dispatch/bios_registry.h"
#include "frontend/bios_resolve.h"
#include "frontend/host_video.h"
#include "frontend/launch_prompts.h"

#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;
using launch_fixture::Bytes;
using launch_fixture::LaunchTest;

namespace {

// Formats a checksum the way the expected messages spell it: eight upper-case digits with leading
// zeros, so 0x1A2B becomes 00001A2B. The buffer holds those eight digits and the terminating null.
std::string hex8(uint32_t v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Runs each test with g_headless set, so a launch that has to ask for a ROM prints its request to
// standard error, where run() can compare it. The flag is a process-wide global, hence the save
// and restore around each test.
class BiosResolveTest : public LaunchTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the flag is changed only while
        // the base state is in place.
        LaunchTest::SetUp();
        saved_headless_ = g_headless;
        g_headless = 1;
    }
    void TearDown() override
    {
        g_headless = saved_headless_;
        LaunchTest::TearDown();
    }

    // resolve_bios_for_runtime with its standard error.
    fs::path run(const char *request, bool chosen, std::string &err)
    {
        // Capture spans just this one call, and err is overwritten rather than appended to. A test
        // can therefore compare the text of each run on its own.
        testing::internal::CaptureStderr();
        // Kept in a local so that the pointer from c_str() stays valid for the whole call below.
        const std::string exe = argv0();
        fs::path got = resolve_bios_for_runtime(request, exe.c_str(), chosen);
        err = testing::internal::GetCapturedStderr();
        return got;
    }

    // Value of g_headless before the test. One test sets the global to 0 midway and relies on
    // TearDown to put this value back.
    int saved_headless_ = 0;
};

// Covers the search by model token: a request whose exact file is absent can still be met by a ROM
// whose name carries the same token.
TEST_F(BiosResolveTest, ModelTokenAndRomSearch)
{
    EXPECT_EQ(KorvaneV4::bios_model_token("bios/SCPH1001.BIN"), "SCPH1001");
    EXPECT_EQ(KorvaneV4::bios_model_token("psx-scph1001.rom"), "SCPH1001");
    // In a name with a hyphen the token is the part behind it, in upper case. That gives SCPH1001
    // for psx-scph1001.rom but just 1001 here, so the two spellings of the same model do not share
    // a token.
    EXPECT_EQ(KorvaneV4::bios_model_token("SCPH-1001.BIN"), "1001");

    // The file differs from the request SCPH1001.BIN in both case and extension, so a hit on it
    // can come only from the token comparison.
    const fs::path rom = write("bios/scph1001.rom", retail_rom());
    write("bios/scph1001.txt", retail_rom());     // wrong extension
    write("bios/scph7001.bin", retail_rom());     // other token
    EXPECT_EQ(KorvaneV4::resolve_bios_rom(root() / "bios/SCPH1001.BIN"), rom);
    EXPECT_EQ(KorvaneV4::resolve_bios_rom(root() / "SCPH1001.BIN"), rom);  // the "bios" folder beside it
    // Holds the OpenBIOS image under a retail name: a path that exists is returned without regard
    // to what the file contains.
    const fs::path other = write("bios/SCPH5501.BIN", open_rom());
    EXPECT_EQ(KorvaneV4::resolve_bios_rom(other), other);                  // an existing file as it is
    // When nothing matches, the request comes back unchanged rather than empty, so a caller still
    // has to test whether the file exists.
    EXPECT_EQ(KorvaneV4::resolve_bios_rom(root() / "bios/SCPH9999.BIN"), root() / "bios/SCPH9999.BIN");

    // A bare name has no folder: the current folder's "bios" is scanned.
    change_dir(root());
    // This function may answer with a relative path, so the result is made absolute before the
    // comparison. resolve_bios_path on the next line is compared directly and has to deliver the
    // full path itself.
    EXPECT_EQ(fs::absolute(KorvaneV4::resolve_bios_rom("SCPH1001.BIN")), rom);
    EXPECT_EQ(resolve_bios_path("SCPH1001.BIN", argv0().c_str()), rom);
    // An empty or null request means that nothing was named. It gives an empty path and must not
    // start a search, although a matching ROM is within reach in this folder.
    EXPECT_TRUE(resolve_bios_path("", argv0().c_str()).empty());
    EXPECT_TRUE(resolve_bios_path(nullptr, argv0().c_str()).empty());
}

// The program sits in root()/app, so a file placed directly under root() is found only by climbing
// from the executable's folder to its parent.
TEST_F(BiosResolveTest, BiosPathSearchesFromTheExecutableUpward)
{
    const std::string exe = argv0();
    // An empty current folder rules out hits relative to it; what is found below comes from the
    // executable's side.
    fs::create_directories(root() / "empty");
    change_dir(root() / "empty");
    const fs::path up = write("bios/openbios.bin", open_rom());
    EXPECT_EQ(resolve_bios_path("bios/openbios.bin", exe.c_str()), up);
    // The token comparison also applies on the way up: firmware/SCPH1001.BIN does not exist, but
    // psx-scph1001.rom in the same firmware folder has the token SCPH1001.
    const fs::path token_match = write("firmware/psx-scph1001.rom", retail_rom());
    EXPECT_EQ(resolve_bios_path("firmware/SCPH1001.BIN", exe.c_str()), token_match);
    // The climb also looks inside a korvane-v4 folder: extra/rom.bin is absent under root() itself
    // and is found as korvane-v4/extra/rom.bin.
    const fs::path v4 = write("korvane-v4/extra/rom.bin", retail_rom());
    EXPECT_EQ(resolve_bios_path("extra/rom.bin", exe.c_str()), v4);
    // A failed search hands back the relative request as it was written, not joined to any of the
    // folders that were tried.
    EXPECT_EQ(resolve_bios_path("nothing/here.bin", exe.c_str()), fs::path("nothing/here.bin"));
    EXPECT_EQ(resolve_bios_path("/abs/missing.bin", exe.c_str()), fs::path("/abs/missing.bin"));
}

TEST_F(BiosResolveTest, BackendMatchReadsOnlyRegularFilesOfARegisteredSize)
{
    // The first argument links the OpenBIOS image and the second the retail one. With both linked,
    // OpenBIOS is entry 0 of psx_bios_registry and the retail image is entry 1, which the
    // comparisons by index depend on.
    register_bios(true, true);
    const fs::path retail = write("r.bin", retail_rom());
    uint32_t crc = 0;
    uint64_t size = 0;
    EXPECT_EQ(bios_backend_for_file(retail, &crc, &size), psx_bios_registry[1]);
    EXPECT_EQ(crc, retail_crc());
    EXPECT_EQ(size, launch_fixture::kRomBytes);

    // A file of another size is measured but never read: no CRC-32 comes out.
    Bytes big(launch_fixture::kRomBytes + 1, 0x5A);
    const fs::path disc = write("game.bin", big);
    // A marker value: if the function stored any checksum for the file of the wrong size, 0x1234
    // would be gone afterwards.
    crc = 0x1234;
    EXPECT_EQ(bios_backend_for_file(disc, &crc, &size), nullptr);
    EXPECT_EQ(size, big.size());
    EXPECT_EQ(crc, 0x1234u);

    // Not a regular file: nothing is opened and nothing written.
    size = 77;
    EXPECT_EQ(bios_backend_for_file(root(), &crc, &size), nullptr);
    // A character device with no end: code that tried to read it whole before checking its type
    // would never return.
    EXPECT_EQ(bios_backend_for_file("/dev/zero", &crc, &size), nullptr);
    EXPECT_EQ(size, 77u);
    // Both output pointers are optional, so a caller that wants only the match may pass null.
    EXPECT_EQ(bios_backend_for_file(root() / "missing.bin", nullptr, nullptr), nullptr);
}

// The text ends up inside the refusal messages. A bundled image is not listed by name, since the
// player cannot supply it; a retail image is listed with its label and size.
TEST_F(BiosResolveTest, AcceptedImagesText)
{
    EXPECT_EQ(bios_accepted_images(), "(none: no BIOS code is linked into this build)");
    register_bios(true, false);
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
    register_bios(false, true);
    EXPECT_EQ(bios_accepted_images(), "SCPH-1001 (512 KB)");
}

TEST_F(BiosResolveTest, MismatchFallsBackToTheBundledImageOnlyWhenAllowed)
{
    register_bios(true, true);
    Bytes other = retail_rom();
    // Changing one byte keeps the size at 512 * 1024 = 524288, so the file passes the size check,
    // is read, and fails on its CRC-32. That is why the message below shows both numbers.
    other[100] ^= 0xFF;
    const fs::path wrong = write("roms/SCPH1001.BIN", other);
    const std::string mismatch =
        "BIOS Mismatch: That BIOS (524288 bytes, CRC32 " + hex8(crc32_compute(other.data(), other.size())) +
        ") is not an image this build was compiled from.\n\nThis build accepts: SCPH-1001 (512 KB)\n\n"
        "The compiled-in code would execute against mismatched data and crash.\n";

    std::string err;
    // Falling back has not been allowed yet, so the wrong ROM ends the launch: an empty path and
    // no active backend.
    EXPECT_TRUE(run(wrong.c_str(), true, err).empty());
    EXPECT_EQ(err, mismatch);
    EXPECT_EQ(psx_bios_active, nullptr);

    // Permission alone is not enough. The fallback also needs the bundled file beside the program,
    // which is written next and removed again further down.
    bios_launch_set_openbios_allowed(true);
    const fs::path bundled = write("app/bios/openbios.bin", open_rom());
    EXPECT_EQ(run(wrong.c_str(), true, err), bundled);
    // The fallback does not hide the refusal: the player is still told that the named ROM was not
    // used, even though the launch goes on.
    EXPECT_EQ(err, mismatch);
    EXPECT_EQ(psx_bios_active, psx_bios_registry[0]);

    fs::remove(bundled);
    // The previous run activated entry 0. Without this reset the last check could not tell a fresh
    // failure from that leftover.
    psx_bios_active = nullptr;
    EXPECT_TRUE(run(wrong.c_str(), true, err).empty());
    // With the bundled file gone there are two reasons to report, and they appear in the order of
    // the attempts: first the named ROM, then the bundled image.
    EXPECT_EQ(err, mismatch + "Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but the bundled "
                              "image is missing or does not match.\n\nExpected next to the executable:\n"
                              "bios/openbios.bin\n\nReinstall or rebuild.\n");
    EXPECT_EQ(psx_bios_active, nullptr);
}

// The refusal names only what was measured: a folder is not a regular file,
// and a file of a size no image has is not read, so it has no CRC-32.
TEST_F(BiosResolveTest, MismatchSaysWhatWasFound)
{
    register_bios(false, true);
    // Common ending of the refusal. Each case supplies just the words inside the parentheses, so
    // the expected text is the fixed opening, then found, then this tail.
    const std::string tail =
        ") is not an image this build was compiled from.\n\nThis build accepts: SCPH-1001 (512 KB)\n\n"
        "The compiled-in code would execute against mismatched data and crash.\n";
    struct Case {
        const char *what;
        fs::path path;
        std::string found;
    };
    fs::create_directories(root() / "folder.bin");
    // The second file is one byte too long, 524288 + 1 = 524289, which is enough to have it
    // refused by size alone.
    const Case cases[] = {
        {"a folder", root() / "folder.bin", "not a regular file"},
        {"another size", write("big.bin", Bytes(launch_fixture::kRomBytes + 1, 0x5A)),
         "524289 bytes: size not accepted, not read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        EXPECT_TRUE(run(c.path.c_str(), true, err).empty());
        EXPECT_EQ(err, "BIOS Mismatch: That BIOS (" + c.found + tail);
    }
}

TEST_F(BiosResolveTest, NamedBiosThatDoesNotExistIsReportedBeforeThePrompt)
{
    register_bios(false, true);
    launch_set_game_name("Test Game");
    const fs::path missing = root() / "roms/SCPH1001.BIN";
    std::string err;
    EXPECT_TRUE(run(missing.c_str(), true, err).empty());
    // rfind with position 0 can match only at the very start, which makes this a prefix test. The
    // missing file must be named first, with the prompt following it.
    EXPECT_EQ(err.rfind("korvane: BIOS file not found: " + missing.string() + "\nTest Game — PlayStation BIOS needed: ",
                        0),
              0u)
        << err;

    // Not named by the player: the prompt alone.
    EXPECT_TRUE(run(nullptr, false, err).empty());
    // Leftover wording from a named file must not appear when the player named nothing.
    EXPECT_EQ(err.find("not found"), std::string::npos) << err;
}

TEST_F(BiosResolveTest, MatchingRomIsActivatedFromTheRequestOrTheCache)
{
    register_bios(true, true);
    const fs::path rom = write("roms/scph1001.bin", retail_rom());
    std::string err;
    EXPECT_EQ(run(rom.c_str(), true, err), rom);
    // A successful launch prints nothing at all, so any stray warning fails the test.
    EXPECT_EQ(err, "");
    EXPECT_EQ(psx_bios_active, psx_bios_registry[1]);

    // Not chosen explicitly: the request is ignored and bios.cfg is used.
    psx_bios_active = nullptr;
    // The file holds one path. The Windows line ending is part of the test: a carriage return left
    // on the path would name a file that does not exist.
    write_text("app/bios.cfg", rom.string() + "\r\n");
    EXPECT_EQ(run("/not/used.bin", false, err), rom);
    EXPECT_EQ(psx_bios_active, psx_bios_registry[1]);
}

// A build whose only image is the bundled one, allowed, never looks at a
// file the player named.
TEST_F(BiosResolveTest, BundledOnlyBuildIgnoresTheRequest)
{
    register_bios(true, false);
    bios_launch_set_openbios_allowed(true);
    const fs::path bundled = write("app/bios/openbios.bin", open_rom());
    const fs::path retail = write("roms/SCPH1001.BIN", retail_rom());
    std::string err;
    EXPECT_EQ(run(retail.c_str(), true, err), bundled);
    // The retail ROM has no backend in this build, so examining it would have printed a mismatch.
    // Silence shows that it was never considered.
    EXPECT_EQ(err, "");
}

TEST_F(BiosResolveTest, NothingNamedPrintsThePromptOrTheSetupHostMessage)
{
    // The name appears in the window title, in the body and in the picker title, so the expected
    // text repeats it.
    launch_set_game_name("Test Game");
    register_bios(true, true);
    std::string err;
    // OpenBIOS is linked here but has not been allowed, so the launch asks for a ROM instead of
    // quietly booting the bundled image.
    EXPECT_TRUE(run(nullptr, false, err).empty());
    EXPECT_EQ(err,
              "Test Game — PlayStation BIOS needed: Test Game requires a PlayStation BIOS.\n\nStep 1 of 2 — "
              "PlayStation BIOS\n\nIn the next window, select your PlayStation BIOS dump. This build requires "
              "the exact image it was compiled from: SCPH-1001 (512 KB). Usually named SCPH1001.BIN and exactly "
              "512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT the game disc "
              "— that is asked for next.)\n"
              "korvane: headless — cannot prompt for 'Test Game — Step 1 of 2: select PlayStation BIOS "
              "(SCPH-1001 (512 KB))'.\n  Supply it on the command line:  --bios <path>   (or set it in "
              "game.toml).\n");

    // With the headless flag off the launch tries for a file picker, and the message changes to
    // the one for a platform without one. The prompt comes before it, hence a search within the
    // text instead of full equality.
    g_headless = 0;
    // An empty request counts as nothing named, even when it is flagged as the player's choice.
    EXPECT_TRUE(run("", true, err).empty());
    EXPECT_NE(err.find("korvane: no graphical file picker on this platform — 'Test Game — Step 1 of 2: select "
                       "PlayStation BIOS (SCPH-1001 (512 KB))'\n  must be supplied on the command line:  --bios "
                       "<path>\n  Example:  ./<game-exe> --game game.toml --bios /path/to/SCPH1001.BIN --disc "
                       "/path/to/game.cue\n  (or set the path in game.toml). See the game's README, \"Building "
                       "From Source\".\n"),
              std::string::npos);

    // The product binary with no BIOS code linked.
    register_bios(false, false);
    // The launch recognises a setup host by an empty registry, so the count is set to zero
    // explicitly.
    psx_bios_registry_count = 0;
    EXPECT_TRUE(run(nullptr, false, err).empty());
    EXPECT_EQ(err, "Setup host — finish Generate & rebuild: This executable is the first-run setup host (no "
                   "game/BIOS code linked).\n\nUse Generate & rebuild in the launcher. After that succeeds, open "
                   "this same shortcut again — it starts the game from build-release/ (where bios/, mods/, and "
                   "settings live).\n\nOr run build-release/<game>.exe directly.\n");
    // Naming a ROM changes the answer: the file is judged and refused like any other, and the
    // setup host text does not appear.
    const fs::path named = write("roms/SCPH1001.BIN", retail_rom());
    EXPECT_TRUE(run(named.c_str(), true, err).empty());
    // No image has its size, so it is never read: no CRC-32 is shown.
    EXPECT_EQ(err, "BIOS Mismatch: That BIOS (524288 bytes: size not accepted, not read) is not an image this "
                   "build was compiled from.\n\nThis build accepts: (none: no BIOS code is linked into this "
                   "build)\n\nThe compiled-in code would execute against mismatched data and crash.\n");
}

// Places ROMs step by step closer to the program and expects the answer to move each time: from
// the parent folder to app/system, then to app/bios.
TEST_F(BiosResolveTest, DiscoveryPrefersTheNearestRetailRom)
{
    register_bios(true, true);
    const std::string exe = argv0();
    EXPECT_TRUE(discover_retail_bios_near(exe.c_str()).empty());
    write("SCPH1001.BIN", retail_rom());                    // in the parent
    // Nearer than the ROM in the parent and named like a retail dump, yet passed over, because
    // discovery goes by the content of the file and not by its name.
    write("app/bios/SCPH1001.BIN", open_rom());             // bundled image under a retail name
    // Discovery returns resolved paths, so the expected one is resolved too; otherwise a symbolic
    // link in the temporary folder's path would make equal files compare unequal.
    const fs::path parent_hit = fs::weakly_canonical(root() / "SCPH1001.BIN");
    EXPECT_EQ(discover_retail_bios_near(exe.c_str()), parent_hit);
    const fs::path near = write("app/system/SCPH-1001.BIN", retail_rom());
    EXPECT_EQ(discover_retail_bios_near(exe.c_str()), fs::weakly_canonical(near));
    // Overwrites the OpenBIOS image written above with retail content. The same path that was
    // skipped before now wins over app/system.
    const fs::path best = write("app/bios/SCPH1001.BIN", retail_rom());
    EXPECT_EQ(discover_retail_bios_near(exe.c_str()), fs::weakly_canonical(best));
}

// On a build without a BIOS choice the launcher shows no BIOS: its verify
// callback answers for the request the launch will make (whatever path the
// launcher passes), and the answer is the launch's own: ok exactly when
// resolve_bios_for_runtime then boots a ROM. The refusal is the window's text.
TEST_F(BiosResolveTest, WithoutABiosChoiceVerifyAnswersForTheLaunchsOwnRequest)
{
    // SetupHost leaves the registry empty. OwnBios links a single image under the name DEMOBIOS,
    // which the player must supply. OpenBiosOnly links the bundled image and allows it.
    enum Build { SetupHost, OwnBios, OpenBiosOnly };
    const fs::path missing = root() / "roms/SCPH1001.BIN";
    struct Case {
        const char *what;
        Build build;
        const char *bundled_file; // written as the bundled image beside the program
        std::string request;
        bool chosen;
        const char *cached;       // a good ROM named in bios.cfg
        int ok;
        std::string message;
    };
    const std::string use_bios = " Start again with --bios naming the BIOS image this build was compiled from.";
    const std::string retail_path = (root() / "roms/retail.bin").string();
    // Each row fixes one build, one request and the files in place, and gives the verdict and
    // exact message. A request with chosen false is empty, so its answer comes from bios.cfg or
    // from the lack of it.
    const Case cases[] = {
        {"no BIOS code at all", SetupHost, nullptr, "", false, nullptr, 0,
         "No game or BIOS code is linked into this build, so it cannot start a game: build it with the "
         "generated units."},
        {"no BIOS code, a ROM named", SetupHost, nullptr, retail_path, true, nullptr, 0,
         retail_path + " (524288 bytes: size not accepted, not read) is not a BIOS image this build was "
                       "compiled from."},
        {"own BIOS, the named file missing", OwnBios, nullptr, missing.string(), true, nullptr, 0,
         "BIOS file not found: " + missing.string() + "." + use_bios},
        {"own BIOS, nothing named or cached", OwnBios, nullptr, "", false, nullptr, 0, "No BIOS is chosen." + use_bios},
        {"own BIOS named", OwnBios, nullptr, (root() / "roms/own.bin").string(), true, nullptr, 1, ""},
        {"own BIOS in bios.cfg", OwnBios, nullptr, "", false, "roms/own.bin", 1, ""},
        {"own BIOS, another ROM named", OwnBios, nullptr, retail_path, true, nullptr, 0,
         retail_path + " (524288 bytes, CRC32 " + hex8(retail_crc()) +
             ") is not a BIOS image this build was compiled from."},
        {"bundled OpenBIOS beside the program", OpenBiosOnly, "app/bios/openbios.bin", "bios/openbios.bin", true,
         nullptr, 1, ""},
        {"bundled OpenBIOS missing", OpenBiosOnly, nullptr, "bios/openbios.bin", true, nullptr, 0,
         "The bundled BIOS (OPENBIOS) is missing or does not match: expected bios/openbios.bin beside the "
         "program."},
    };
    const std::string exe = argv0();
    // The global keeps a bare pointer, so exe is declared outside the loop and outlives all the
    // callback calls.
    g_lnch_argv0 = exe.c_str();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what an earlier row left beside the program. Otherwise the bundled image written
        // for one row would make the next row, which expects it to be missing, succeed.
        fs::remove_all(exe_dir() / "bios");
        fs::remove(exe_dir() / "bios.cfg");
        psx_bios_registry_count = 0;
        if (c.build == OwnBios)
            register_bios(true, false, "DEMOBIOS");
        else if (c.build == OpenBiosOnly)
            register_bios(true, false);
        // OwnBios also has one linked image, but without this permission it is not treated as
        // bundled and must be named or cached.
        bios_launch_set_openbios_allowed(c.build == OpenBiosOnly);
        write("roms/own.bin", open_rom());
        write("roms/retail.bin", retail_rom());
        if (c.bundled_file)
            write(c.bundled_file, open_rom());
        if (c.cached)
            write_text("app/bios.cfg", (root() / c.cached).string() + "\n");
        // Stores the request of the coming launch. The callback answers for this and not for the
        // path it is handed.
        bios_launch_set_request(c.request, c.chosen);

        TelvarLauncherCBiosVerify v;
        // Filled with a nonzero pattern so that a field the callback forgets to write shows up as
        // garbage instead of passing as 0.
        std::memset(&v, 0xAB, sizeof v);
        // The return value says that an answer was written, not that the BIOS is usable; that
        // verdict is in v.ok.
        ASSERT_EQ(ae_bios_verify("/what/the/launcher/passed.bin", &v), 1);
        EXPECT_EQ(v.ok, c.ok);
        EXPECT_EQ(v.needs_rebuild, 0);
        EXPECT_EQ(std::string(v.message), c.message);
        EXPECT_EQ(psx_bios_active, nullptr) << "checking activates nothing";

        std::string err;
        // Runs the real launch with the same request, so a change to either the check or the
        // launch that makes them disagree fails here.
        const bool boots = !run(c.request.c_str(), c.chosen, err).empty();
        EXPECT_EQ(boots, c.ok != 0) << err;
        // A successful run leaves its backend active, which would break the check at the top of
        // the next row that verifying activates nothing.
        psx_bios_active = nullptr;
    }
}

// A refusal that would not fit the launcher's message names the file only.
TEST_F(BiosResolveTest, ARefusalTooLongForTheWindowNamesTheFileOnly)
{
    register_bios(true, false, "DEMOBIOS");
    // The long folder name alone pushes the full message past 250 characters, well over the limit
    // of 159 used below. With only the file name it takes 106.
    const std::string folder = (root() / std::string(150, 'd')).string();
    const BiosLaunchPlan plan = bios_launch_plan((folder + "/mine.bin").c_str(), argv0().c_str(), true);
    ASSERT_EQ(plan.refusal, BiosLaunchPlan::Refusal::Prompt);
    // The plan keeps the whole path. Shortening happens when the text is made, so other users of
    // the plan still have the full name.
    EXPECT_EQ(plan.missing_request, folder + "/mine.bin");
    EXPECT_EQ(bios_launch_refusal_text(plan, 159),
              "BIOS file not found: mine.bin. Start again with --bios naming the BIOS image this build was compiled "
              "from.");
    EXPECT_EQ(bios_launch_refusal_text(plan, 1000).find("BIOS file not found: " + folder + "/mine.bin."), 0u);
}

// With a BIOS choice, an empty path is the bundled image Play would boot: it
// is usable only when that image is beside the program.
TEST_F(BiosResolveTest, TheOpenBiosChoiceIsUsableOnlyWithTheBundledImageInPlace)
{
    // Linking the retail image as well is what gives this build a choice, so the callback now
    // judges the path it receives, with the empty string standing for OpenBIOS.
    register_bios(true, true);
    bios_launch_set_openbios_allowed(true);
    const std::string exe = argv0();
    g_lnch_argv0 = exe.c_str();
    TelvarLauncherCBiosVerify v{};
    ASSERT_EQ(ae_bios_verify("", &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(std::string(v.message),
              "The bundled BIOS (OPENBIOS) is missing or does not match: expected bios/openbios.bin beside the "
              "program.");
    write("app/bios/openbios.bin", open_rom());
    ASSERT_EQ(ae_bios_verify("", &v), 1);
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(std::string(v.message), "Using bundled OpenBIOS.");
}

TEST_F(BiosResolveTest, VerifyCallbackStatuses)
{
    register_bios(true, true);
    g_lnch_argv0 = nullptr;
    // Without a record to fill there is nothing to answer, and the callback returns 0. The calls
    // below return 1 even when they refuse the file.
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);

    Bytes other = retail_rom();
    // One changed bit gives a ROM of the right size with an unknown CRC-32, the case in which a
    // rebuild is suggested.
    other[7] ^= 1;
    const fs::path retail = write("r/SCPH1001.BIN", retail_rom());
    const fs::path open = write("r/openbios.bin", open_rom());
    const fs::path version = write("r/SCPH7502.BIN", other);
    const fs::path big = write("r/big.bin", Bytes(716800, 0));
    write("app/bios/openbios.bin", open_rom()); // what Play with no BIOS chosen boots
    const std::string exe = argv0();
    g_lnch_argv0 = exe.c_str();
    const fs::path small = write("r/small.bin", Bytes(10, 0));

    struct Case {
        std::string path;
        bool openbios_allowed;
        int ok, crc_mismatch, needs_rebuild;
        std::string message;
    };
    const std::string retail_hex = hex8(retail_crc());
    // ok and crc_mismatch are independent. The OpenBIOS file is usable because its backend is
    // linked, yet flagged because its CRC-32 is not the retail one; the altered ROM is flagged and
    // unusable. Files of a wrong size are refused without either flag, as no checksum is compared.
    const Case cases[] = {
        {"", true, 1, 0, 0, "Using bundled OpenBIOS."},
        {"", false, 0, 0, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
        {retail.string(), false, 1, 0, 0, "SCPH1001.BIN (CRC OK)."},
        {open.string(), false, 1, 1, 0,
         "CRC32 " + hex8(crc32_compute(open_rom().data(), launch_fixture::kRomBytes)) +
             " (validated dump is SCPH1001 CRC32 " + retail_hex + ")."},
        {version.string(), false, 0, 1, 1,
         "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS)."},
        {big.string(), false, 0, 0, 0, "BIOS must be exactly 512 KiB (got 716800). Use SCPH1001.BIN."},
        {small.string(), false, 0, 0, 0, "BIOS must be exactly 512 KiB (got 10). Use SCPH1001.BIN."},
        {(root() / "r/none.bin").string(), false, 0, 0, 0, "BIOS file not found."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        bios_launch_set_openbios_allowed(c.openbios_allowed);
        TelvarLauncherCBiosVerify v;
        std::memset(&v, 0xAB, sizeof v);
        ASSERT_EQ(ae_bios_verify(c.path.c_str(), &v), 1);
        EXPECT_EQ(v.ok, c.ok);
        EXPECT_EQ(v.crc_mismatch, c.crc_mismatch);
        EXPECT_EQ(v.needs_rebuild, c.needs_rebuild);
        EXPECT_EQ(std::string(v.message), c.message);
    }
    EXPECT_EQ(psx_bios_active, nullptr);  // checking activates nothing
}

}  // namespace
