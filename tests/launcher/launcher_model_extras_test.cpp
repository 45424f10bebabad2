// Other consoles' features: transfer paks, the battery save, MSU-1, the solar
// sensor, display and audio options, and the checksum-named ROM-patch cache.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/checksums.h"
#include "launcher/launcher_model.h"
#include "launcher_fixture.h"
#include "launcher_model_fixture.h"
#include "temp_cwd.h"

using namespace launcher_test;
namespace fs = std::filesystem;

// The rename the atomic writer publishes with, refused for one file name
// (the launcher test binary is linked with --wrap=rename).
namespace {
// Holds the bare file name whose rename is to fail; while it is empty every rename goes through. A
// test that sets it must clear it again, since it is shared by the whole binary.
std::string g_refused_rename_name;
}

// The linker's wrap option sends calls to rename to __wrap_rename and resolves __real_rename to
// the library function. Both need C linkage, because a mangled name would not match the symbols
// the linker looks for.
extern "C" int __real_rename(const char *from, const char *to);
extern "C" int __wrap_rename(const char *from, const char *to)
{
    // Only the last part of the destination is compared, so the test need not know the temporary's
    // name or how the folder is spelled.
    if (!g_refused_rename_name.empty() && fs::path(to).filename() == g_refused_rename_name) {
        // EXDEV with -1 is how rename reports a move across file systems, so the caller meets an
        // ordinary failure and runs its normal error path.
        errno = EXDEV;
        return -1;
    }
    return __real_rename(from, to);
}

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text_bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

std::string sha1_of(const Bytes &bytes)
{
    uint8_t digest[TELVARUI_SHA1_BYTES];
    telvarui_sha1_compute(bytes.data(), bytes.size(), digest);
    // 20 digest bytes make 40 hex digits, plus one byte for the terminator.
    char hex[41];
    telvarui_sha1_hex(digest, hex);
    return hex;
}

// Runs body in a child whose files may not grow past 8 KiB: a write past it
// fails (EFBIG) instead of killing the child.
template <class Body> int run_with_small_files(Body body)
{
    // The limit and whatever body changes in memory stay in the child. The caller sees only the
    // returned status and the files on disk, so messages and paths must be checked inside body.
    return run_in_child([&body] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {8192, 8192};
        // 90 differs from the 0 and 1 the bodies return, so a limit that could not be set is not
        // mistaken for a failed check.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 90;
        return body();
    });
}

// The tests compare this text in full, so it has to match the model's message exactly.
const char kBackupRefused[] = "Could not back up the battery save; nothing was changed.";

// A test fills gi_ first and then calls build, which hands the model gi_ and settings_ by address.
// Each build destroys the model before it, so pointers from an earlier call must not be used
// afterwards. model_ is declared last and so is destroyed first, before the settings and game info
// it was built from.
class LauncherModelExtras : public ::testing::Test {
protected:
    LauncherModel *build(const char *image = nullptr)
    {
        model_ = built_model(&settings_, &gi_, image);
        return model_.get();
    }
    TempCwd cwd_;
    TelvarLauncherCGameInfo gi_ = [] {
        // Clearing the whole C struct leaves every offered flag at 0 and every path null, so a
        // test switches on just the features it needs.
        TelvarLauncherCGameInfo gi;
        std::memset(&gi, 0, sizeof gi);
        gi.console_name = "SUPER NINTENDO";
        return gi;
    }();
    TelvarLauncherCSettings settings_ = zero_settings();
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherModelExtras, ImportsKeepEveryEarlierSaveUnderTheFirstFreeBackupName)
{
    write_file("game.srm", text_bytes("first save"));
    write_file("second.srm", text_bytes("second save"));
    write_file("third.srm", text_bytes("third save"));
    gi_.save_path = "game.srm";
    LauncherModel *m = build();

    // The first import copies "first save" to game.srm.bak. The second finds that name taken and
    // uses game.srm.bak.1, and the clear further down moves on to .bak.2, so no earlier backup is
    // overwritten.
    launcher_model_import_sram(m, "second.srm");
    launcher_model_import_sram(m, "third.srm");
    EXPECT_EQ(read_file("game.srm"), text_bytes("third save"));
    EXPECT_EQ(read_file("game.srm.bak"), text_bytes("first save"));
    EXPECT_EQ(read_file("game.srm.bak.1"), text_bytes("second save"));
    EXPECT_STREQ(m->status_message, "");

    launcher_model_clear_sram(m);
    EXPECT_FALSE(fs::exists("game.srm"));
    EXPECT_EQ(read_file("game.srm.bak.2"), text_bytes("third save"));
}

TEST_F(LauncherModelExtras, ClearAndImportChangeNothingWhenTheBackupCannotBeWritten)
{
    // 20000 bytes exceed the child's 8192-byte limit, so the backup cannot be completed. The
    // replacement is only three bytes and would fit, which means an import that ignored the failed
    // backup would show up as a changed save.
    Bytes save(20000, 0x5A);
    write_file("game.srm", save);
    write_file("new.srm", text_bytes("new"));
    gi_.save_path = "game.srm";
    LauncherModel *m = build();
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clear" : "import");
        // The status message set by the clear stays in its child, so the import starts from a
        // model that has no refusal in it yet.
        int status = run_with_small_files([m, clear] {
            if (clear)
                launcher_model_clear_sram(m);
            else
                launcher_model_import_sram(m, "new.srm");
            return std::strcmp(m->status_message, kBackupRefused) == 0 ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "the refusal is shown";
        EXPECT_EQ(read_file("game.srm"), save);
        // The listing also rules out a partly written backup left in the folder.
        EXPECT_EQ(folder_names("."), (std::vector<std::string>{"game.srm", "new.srm"}));
    }
}

TEST_F(LauncherModelExtras, WithEveryBackupNameTakenTheSaveIsKept)
{
    write_file("game.srm", text_bytes("save"));
    write_file("game.srm.bak", text_bytes("old"));
    // The plain .bak and .bak.1 to .bak.9 are all the names tried. With these ten taken the clear
    // must refuse, because going on would lose either the save or an old backup.
    for (int i = 1; i <= 9; i++)
        write_file("game.srm.bak." + std::to_string(i), text_bytes("old"));
    gi_.save_path = "game.srm";
    LauncherModel *m = build();
    launcher_model_clear_sram(m);
    EXPECT_EQ(read_file("game.srm"), text_bytes("save"));
    EXPECT_STREQ(m->status_message, kBackupRefused);
    EXPECT_EQ(read_file("game.srm.bak"), text_bytes("old"));
}

TEST_F(LauncherModelExtras, ClearAndImportChangeNothingInAFolderWithoutWritePermission)
{
    fs::create_directory("locked");
    const Bytes save(300, 0x33);
    write_file("locked/game.srm", save);
    write_file("new.srm", text_bytes("new"));
    // The save itself stays writable: only an import without a backup could change it.
    ASSERT_EQ(chmod(".", 0755), 0);
    // The child may run as another user, so the folder above must let it in and the files must be
    // readable to it.
    ASSERT_EQ(chmod("locked/game.srm", 0666), 0);
    ASSERT_EQ(chmod("new.srm", 0644), 0);
    // Without write permission on the folder no new name can be created in it, so the backup fails
    // even though the save file itself can be written.
    ASSERT_EQ(chmod("locked", 0555), 0);
    gi_.save_path = "locked/game.srm";
    LauncherModel *m = build();
    int statuses[2];
    for (bool clear : {true, false})
        statuses[clear] = run_unprivileged([m, clear] {
            if (clear)
                launcher_model_clear_sram(m);
            else
                launcher_model_import_sram(m, "new.srm");
            return std::strcmp(m->status_message, kBackupRefused) == 0 ? 0 : 1;
        });
    // Write permission is put back before any skip or check, since the folder's contents could not
    // be removed without it.
    chmod("locked", 0755);
    // Root passes permission checks, so without the switch to another user the refusal would never
    // happen and the test would prove nothing.
    if (statuses[0] == kCannotDropPrivileges)
        GTEST_SKIP() << "running as root and cannot switch to an unprivileged user to test a permission";
    EXPECT_EQ(statuses[1], 0) << "clear shows the refusal";
    EXPECT_EQ(statuses[0], 0) << "import shows the refusal";
    EXPECT_EQ(read_file("locked/game.srm"), save);
    EXPECT_EQ(folder_names("locked"), std::vector<std::string>{"game.srm"});
}

TEST_F(LauncherModelExtras, TransferPakStatesToggleAndClear)
{
    gi_.tpak_count = 2;
    LauncherModel *m = build();
    // State 0 means no choice was made, and the pak then counts as on exactly when a cartridge is
    // chosen. Toggling reverses that effective value: 0 with a cartridge goes to -1, 0 without one
    // goes to 1. The explicit states 1 and -1 swap whatever the cartridge.
    struct Case {
        int32_t state;
        bool cartridge;
        int32_t toggled;
    } cases[] = {{0, true, -1}, {0, false, 1}, {1, true, -1}, {-1, true, 1}, {-1, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << (c.cartridge ? " with" : " without") << " a cartridge");
        // Clearing first removes the cartridge of the previous case, so the cases without one
        // start truly empty.
        launcher_model_clear_tpak(m, 1);
        if (c.cartridge)
            launcher_model_set_tpak_rom(m, 1, "pokemon.gb");
        // The state is written after the cartridge is chosen, so nothing the choice does to it can
        // disturb the case.
        m->settings.tpak_enabled[1] = c.state;
        launcher_model_toggle_tpak(m, 1);
        EXPECT_EQ(m->settings.tpak_enabled[1], c.toggled);
        EXPECT_EQ(launcher_model_tpak_enabled(m, 1), c.toggled > 0);
    }
    // Two paks make 0 and 1 the valid indexes; 2 is the first beyond them and must leave its path
    // empty.
    launcher_model_set_tpak_rom(m, 2, "beyond the count.gb");
    EXPECT_STREQ(m->settings.tpak_rom_path[2], "");
    launcher_model_clear_tpak(m, 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], 0);
    EXPECT_FALSE(launcher_model_tpak_enabled(m, 1));
}

TEST_F(LauncherModelExtras, SolarSettingsAreTrimmedAndClampedOnlyWhenOffered)
{
    LauncherModel *plain = build();
    // 500 lies inside the accepted range of 300..1200, so the 0 that remains comes from the
    // missing offer and not from clamping.
    launcher_model_set_solar_full_sun(plain, 500);
    EXPECT_EQ(plain->settings.solar_full_sun, 0);

    gi_.solar_offered = 1;
    LauncherModel *m = build();
    launcher_model_set_solar_zip(m, "  1234 \t ");
    EXPECT_STREQ(m->settings.solar_zip, "1234");
    // The leading tab is dropped and only the first of the two words is kept, unlike a plain trim
    // of both ends.
    launcher_model_set_solar_country(m, "\tUnited Kingdom");
    EXPECT_STREQ(m->settings.solar_country, "United");
    // Values are pulled to the nearer limit: 5000 gives 1200 and 10 gives 300.
    launcher_model_set_solar_full_sun(m, 5000);
    EXPECT_EQ(m->settings.solar_full_sun, 1200);
    launcher_model_set_solar_full_sun(m, 10);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    launcher_model_set_solar_manual_step(m, -3);
    EXPECT_EQ(m->settings.solar_manual_step, 0);
    launcher_model_set_solar_source(m, 7);
    EXPECT_EQ(m->settings.solar_source, 1);

    EXPECT_STREQ(launcher_model_audio_device_label(m), "(system default)");
    launcher_model_set_audio_device(m, "USB Headset");
    EXPECT_STREQ(launcher_model_audio_device_label(m), "USB Headset");
}

TEST_F(LauncherModelExtras, TheMsu1PatchWritesAPatchedCopyBesideTheImageAndSelectsIt)
{
    Bytes image = text_bytes("cartridge bytes");
    write_file("game.sfc", image);
    Bytes patch = text_bytes("PATCH");
    // An IPS record is a three-byte offset, a two-byte length and the data. This one writes three
    // bytes at offset 0, turning "car" into "MSU" and leaving "tridge bytes" as it was.
    for (uint8_t b : Bytes{0, 0, 0, 0, 3, 'M', 'S', 'U'})
        patch.push_back(b);
    // The EOF marker closes the patch. Looping over a std::string adds the three letters without a
    // terminating zero.
    for (char c : std::string("EOF"))
        patch.push_back((uint8_t)c);
    write_file("msu1.ips", patch);
    gi_.msu1_offered = 1;
    gi_.msu1_patch_path = "msu1.ips";
    gi_.has_expected_crc32 = 1;
    // The expected checksum is taken from the unpatched image and set before the build, so the
    // model can verify the image when it is opened.
    gi_.expected_crc32 = telvarui_crc32_compute(image.data(), image.size());
    std::string path = (cwd_.dir() / "game.sfc").string();
    LauncherModel *m = build(path.c_str());
    ASSERT_TRUE(m->msu1_patch_offered);

    launcher_model_apply_msu1_patch(m);
    // The output goes beside the image with .msu1 placed before the extension, so the original
    // file keeps its name and contents.
    std::string out = (cwd_.dir() / "game.msu1.sfc").string();
    EXPECT_EQ(read_file(out), text_bytes("MSUtridge bytes"));
    EXPECT_EQ(std::string(m->image_path), out);
    EXPECT_TRUE(m->msu1_patch_done);
    EXPECT_FALSE(m->msu1_patch_offered);
}

TEST_F(LauncherModelExtras, TogglesFlipOnlyWhatTheHostOffers)
{
    using S = TelvarLauncherCSettings;
    using G = TelvarLauncherCGameInfo;
    // Pointers to members let one loop drive three features: the host's flag, the toggle function
    // and the setting it flips.
    struct Case {
        const char *name;
        int32_t G::*offered;
        void (*toggle)(LauncherModel *);
        int32_t S::*field;
    } cases[] = {
        {"integer scale", &G::integer_scale_offered, launcher_model_toggle_integer_scale, &S::integer_scale},
        {"HD pack", &G::hdpack_offered, launcher_model_toggle_hdpack, &S::hdpack_enabled},
        {"MSU-1", &G::msu1_offered, launcher_model_toggle_msu1, &S::msu1_enabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The toggle is tried without the offer first, where the setting must stay 0, and then on
        // a model built with the flag set, where it goes to 1 and back.
        gi_.*c.offered = 0;
        LauncherModel *m = build();
        c.toggle(m);
        EXPECT_EQ(m->settings.*c.field, 0);
        gi_.*c.offered = 1;
        m = build();
        c.toggle(m);
        EXPECT_EQ(m->settings.*c.field, 1);
        c.toggle(m);
        EXPECT_EQ(m->settings.*c.field, 0);
        // The flag is taken back so that the next feature is tested with nothing else offered.
        gi_.*c.offered = 0;
    }
    LauncherModel *m = build();
    launcher_model_set_hdpack_dir(m, "/packs");
    launcher_model_set_msu1_dir(m, "/msu");
    EXPECT_STREQ(m->settings.hdpack_folder, "/packs") << "folders are kept whatever is offered";
    EXPECT_STREQ(m->settings.msu1_folder, "/msu");
}

TEST_F(LauncherModelExtras, TheMsu1PatchSaysWhyItFailedAndKeepsTheImage)
{
    // The image is larger than the 8192-byte limit used below, so its patched copy cannot be
    // written in full there.
    Bytes image(20000, 'c');
    write_file("game.sfc", image);
    write_file("bad.ips", text_bytes("NOT A PATCH"));
    Bytes grow = text_bytes("PATCH");
    // The record replaces the single byte at offset 0, so the patched copy is still 20000 bytes
    // long.
    for (uint8_t b : Bytes{0, 0, 0, 0, 1, 'M'})
        grow.push_back(b);
    for (char c : std::string("EOF"))
        grow.push_back((uint8_t)c);
    write_file("msu1.ips", grow);
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chmod("game.sfc", 0644), 0);
    ASSERT_EQ(chmod("msu1.ips", 0644), 0);
    gi_.msu1_offered = 1;
    gi_.has_expected_crc32 = 1;
    gi_.expected_crc32 = telvarui_crc32_compute(image.data(), image.size());
    std::string path = (cwd_.dir() / "game.sfc").string();
    std::string out = (cwd_.dir() / "game.msu1.sfc").string();

    gi_.msu1_patch_path = "bad.ips";
    LauncherModel *m = build(path.c_str());
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (bad.ips)\n");
    EXPECT_EQ(std::string(m->image_path), path);
    // A failed patch leaves the offer open and the image path unchanged, so the player can still
    // go on with the original ROM.
    EXPECT_TRUE(m->msu1_patch_offered);

    gi_.msu1_patch_path = "msu1.ips";
    m = build(path.c_str());
    testing::internal::CaptureStderr();
    // The capture started before the child also collects what the child prints, so the message can
    // be read here. The child's model changes are lost, and this process still holds a model with
    // the patch waiting.
    int short_write = run_with_small_files([m, &path] {
        launcher_model_apply_msu1_patch(m);
        return path == m->image_path && !m->msu1_patch_done ? 0 : 1;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: short write to " + out + "\n");
    EXPECT_EQ(short_write, 0);
    // The part that did fit must be removed, or a truncated ROM would be left under the final
    // name.
    EXPECT_FALSE(fs::exists(out));

    ASSERT_EQ(chmod(".", 0555), 0);
    testing::internal::CaptureStderr();
    int unwritable = run_unprivileged([m, &path] {
        launcher_model_apply_msu1_patch(m);
        return path == m->image_path ? 0 : 1;
    });
    std::string unwritable_text = testing::internal::GetCapturedStderr();
    chmod(".", 0755);
    // If the user could not be switched, only these two checks are left out; the rest of the test
    // does not depend on them.
    if (unwritable != kCannotDropPrivileges) {
        EXPECT_EQ(unwritable, 0);
        EXPECT_EQ(unwritable_text, "launcher: cannot write " + out + "\n");
    }

    testing::internal::CaptureStderr();
    // The same model now succeeds in this process, with the folder writable again and no size
    // limit.
    launcher_model_apply_msu1_patch(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: wrote MSU-1 patched ROM: " + out + "\n");
    EXPECT_EQ(std::string(m->image_path), out);
    launcher_model_skip_msu1_patch(m);
    EXPECT_FALSE(m->msu1_patch_offered) << "nothing left to skip";

    m = build(path.c_str());
    ASSERT_TRUE(m->msu1_patch_offered);
    launcher_model_skip_msu1_patch(m);
    EXPECT_FALSE(m->msu1_patch_offered);
    EXPECT_TRUE(m->msu1_patch_done);
    // Picking the same image again does not bring the offer back, because skipping marked the
    // patch as done.
    launcher_model_set_rom(m, path.c_str());
    EXPECT_FALSE(m->msu1_patch_offered) << "a declined patch is not offered again";
}

// Adds a cache folder and a small IPS patch to the base fixture. A test calls verified to get a
// model whose image matches the expected SHA-1 and whose patch is chosen; cache_file then names
// the file that model should produce. Changes to image_ or gi_ must come before verified, which
// writes the image and builds the model from them.
class LauncherModelRomPatch : public LauncherModelExtras {
protected:
    void SetUp() override
    {
        cache_ = (cwd_.dir() / "cache").string();
        fs::create_directories(cache_);
        patch_ = text_bytes("PATCH");
        // The record writes two bytes at offset 1, so "abcdef" becomes "aZZdef", the content of
        // patched_.
        for (uint8_t b : Bytes{0, 0, 1, 0, 2, 'Z', 'Z'})
            patch_.push_back(b);
        for (char c : std::string("EOF"))
            patch_.push_back((uint8_t)c);
        write_file("fix.ips", patch_);
        gi_.rom_patch_offered = 1;
        // gi_ keeps only a pointer into cache_, so the string must not change while a model uses
        // it.
        gi_.rom_patch_slot_b = cache_.c_str();
    }
    // A verified image under `name` with the patch chosen.
    LauncherModel *verified(const std::string &name)
    {
        write_file(name, image_);
        image_sha1_ = sha1_of(image_);
        // The host list points into image_sha1_, so the hash is stored in a member first and the
        // pointer is taken again on every call.
        expected_[0] = image_sha1_.c_str();
        gi_.expected_sha1 = expected_;
        gi_.expected_sha1_count = 1;
        std::string path = (cwd_.dir() / name).string();
        LauncherModel *m = build(path.c_str());
        launcher_model_set_rom_patch(m, "fix.ips");
        return m;
    }
    std::string cache_file(const char *extension) const
    {
        // The name joins the SHA-1 of the source image and of the patch file, so changing either
        // gives another cache file. image_sha1_ is filled by verified, which has to run first.
        return cache_ + "/" + image_sha1_ + "-" + sha1_of(patch_) + extension;
    }

    std::string cache_;
    Bytes image_ = text_bytes("abcdef");
    // This must stay what patch_ makes of image_; a test that replaces one has to replace the
    // other.
    Bytes patched_ = text_bytes("aZZdef");
    Bytes patch_;
    std::string image_sha1_;
    const char *expected_[1] = {nullptr};
};

TEST_F(LauncherModelRomPatch, ThePatchedImageIsCachedUnderBothChecksums)
{
    struct Case {
        const char *image;
        // The image's extension is carried over when it is short. A missing or overlong one gives
        // .rom, so the last two cases share one cache file and the third rewrites it.
        const char *extension;
    } cases[] = {{"game.sfc", ".sfc"}, {"game", ".rom"}, {"game.averylongextension", ".rom"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        LauncherModel *m = verified(c.image);
        ASSERT_EQ(launcher_model_prepare_rom_patch(m), 1) << m->patch_status_text;
        EXPECT_STREQ(m->patch_status_text, "Patch prepared and checksum-verified.");
        EXPECT_EQ(std::string(m->patched_image_path), cache_file(c.extension));
        EXPECT_EQ(read_file(cache_file(c.extension)), patched_);
        EXPECT_STREQ(launcher_model_effective_rom_path(m), m->patched_image_path);
        EXPECT_EQ(std::string(m->settings.patched_sha1), sha1_of(patched_));
        // Eight hex digits and the terminator; the format pads with zeros, so a small checksum
        // still has eight digits.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", telvarui_crc32_compute(patched_.data(), patched_.size()));
        EXPECT_STREQ(m->settings.patched_crc32, crc);
    }
}

TEST_F(LauncherModelRomPatch, PreparingAgainReplacesTheCacheFileAndAFailedWriteKeepsIt)
{
    LauncherModel *m = verified("game.sfc");
    ASSERT_EQ(launcher_model_prepare_rom_patch(m), 1);
    // The existing file has the right name but the wrong content, so preparing must write it again
    // and not accept it because it exists.
    write_file(cache_file(".sfc"), text_bytes("stale"));
    ASSERT_EQ(launcher_model_prepare_rom_patch(m), 1);
    EXPECT_EQ(read_file(cache_file(".sfc")), patched_);

    // A patched image too large to write: the earlier cache file stays whole.
    image_.assign(20000, 'q');
    patched_ = image_;
    // The same patch applies to the larger image, changing bytes 1 and 2 and leaving the length at
    // 20000.
    patched_[1] = patched_[2] = 'Z';
    LauncherModel *big = verified("big.sfc");
    // The file is placed here, outside the limited child, and cache_file already uses the large
    // image's checksum because verified has just run.
    write_file(cache_file(".sfc"), patched_);
    int status = run_with_small_files([big] {
        int result = launcher_model_prepare_rom_patch(big);
        // An empty path means that the failed preparation did not record a patched image.
        bool kept = big->patched_image_path[0] == '\0';
        return result == 0 && kept && std::strcmp(big->patch_status_text, "Could not write the patched-ROM cache.") == 0
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(cache_file(".sfc")), patched_);
    // The two files are the small image's cache from the start of the test and the large one's.
    EXPECT_EQ(folder_names(cache_).size(), 2u) << "no temporary left behind";
}

TEST_F(LauncherModelRomPatch, RefusesAnUnverifiedImageOrAnotherPatchRelease)
{
    LauncherModel *m = verified("game.sfc");
    // Choosing no ROM drops the verified image while the patch stays selected, so the refusal is
    // about the source.
    launcher_model_set_rom(m, nullptr);
    EXPECT_EQ(launcher_model_prepare_rom_patch(m), 0);
    EXPECT_STREQ(m->patch_status_text, "The source ROM must verify before applying a patch.");

    // This field is the only host setting changed from the other tests, so the refusal comes from
    // it, and it comes before anything is written to the cache.
    gi_.rom_patch_slot_c = "0000000000000000000000000000000000000000";
    m = verified("game.sfc");
    EXPECT_EQ(launcher_model_prepare_rom_patch(m), 0);
    EXPECT_STREQ(m->patch_status_text, "This executable was built for a different patch release.");
    EXPECT_STREQ(m->patched_image_path, "");
    EXPECT_TRUE(folder_names(cache_).empty());

    launcher_model_toggle_rom_patch(m);
    // A result of 1 means that the launch can go on, not that a patched file exists: here
    // patched_path is simply the source image.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m), 1) << "patching switched off: Play goes on";
    EXPECT_STREQ(m->settings.patched_path, m->image_path);
    launcher_model_clear_rom_patch(m);
    // Switching patching back on without a chosen file asks for one instead of keeping the cleared
    // patch.
    launcher_model_toggle_rom_patch(m);
    EXPECT_STREQ(m->patch_status_text, "Select a patch file first.");
}

TEST_F(LauncherModelRomPatch, EachFailureSaysWhyAndKeepsTheEarlierPreparation)
{
    write_file("bad.ips", text_bytes("NOT A PATCH"));
    // The folder name has 449 characters, and the slash, two 40-digit checksums, dash and .sfc add
    // 86, which makes 535. The folder need not exist, since the length is refused first.
    const std::string long_folder = "/nowhere/" + std::string(440, 'd');
    struct Case {
        const char *name;
        const char *patch;       // chosen after the image verified
        const char *cache;       // the host's cache folder; null keeps the fixture's
        bool no_cache;
        const char *status;
    } cases[] = {
        {"missing patch", "missing.ips", nullptr, false, "Could not read the source ROM or patch file."},
        {"not a patch", "bad.ips", nullptr, false, "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"no cache folder", "fix.ips", nullptr, true, "Patch file or cache directory is unavailable."},
        {"cache path too long", "fix.ips", long_folder.c_str(), false, "The patched-ROM cache path is too long."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is set before verified because that call builds the model from gi_.
        gi_.rom_patch_slot_b = c.no_cache ? nullptr : c.cache ? c.cache : cache_.c_str();
        LauncherModel *m = verified("game.sfc");
        // This replaces the good patch chosen by verified, so the image is still verified and only
        // the named fault of the case remains.
        launcher_model_set_rom_patch(m, c.patch);
        // An earlier result is written straight into the model, so a failure that cleared or
        // replaced it would be noticed.
        std::snprintf(m->patched_image_path, sizeof m->patched_image_path, "%s", "earlier.sfc");
        EXPECT_EQ(launcher_model_prepare_rom_patch(m), 0);
        EXPECT_STREQ(m->patch_status_text, c.status);
        EXPECT_STREQ(m->patched_image_path, "earlier.sfc");
        EXPECT_STREQ(launcher_model_effective_rom_path(m), "earlier.sfc");
        EXPECT_TRUE(folder_names(cache_).empty());
    }
}

TEST_F(LauncherModelRomPatch, AFailedPublishLeavesTheEarlierCacheFileWhole)
{
    LauncherModel *m = verified("game.sfc");
    write_file(cache_file(".sfc"), text_bytes("earlier cache"));
    // Refusing only the final name lets the temporary be written in full, so the failure falls on
    // the publishing step alone.
    g_refused_rename_name = fs::path(cache_file(".sfc")).filename().string();
    int result = launcher_model_prepare_rom_patch(m);
    // Cleared before the checks, so that no later rename in this binary is refused.
    g_refused_rename_name.clear();
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(m->patch_status_text, "Could not publish the patched-ROM cache.");
    EXPECT_STREQ(m->patched_image_path, "");
    EXPECT_EQ(read_file(cache_file(".sfc")), text_bytes("earlier cache"));
    // The one file is the earlier cache; a second would be the temporary that was never published.
    EXPECT_EQ(folder_names(cache_).size(), 1u) << "no temporary left behind";
}

} // namespace
