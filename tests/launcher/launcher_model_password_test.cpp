// The game-password record in a save file, its text-file form, and the
// transfer-pak inspection.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
using launcher_test::folder_names;
using launcher_test::read_file;
using launcher_test::kCannotDropPrivileges;
using launcher_test::run_unprivileged;
using launcher_test::write_file;

// Hashes a whole buffer, so a test can hold one value for a file's contents and compare it after
// many attempts. The digest is sized to 32 bytes first, because the compute call writes through a
// bare pointer.
std::vector<uint8_t> sha256_of(const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> digest(32);
    telvarui_sha256_compute(bytes.data(), bytes.size(), digest.data());
    return digest;
}

// A model whose host keeps the record in `save` at `offset` of a save of
// `save_bytes` (the launcher's default when 0).
std::unique_ptr<LauncherModel> record_model(const std::string &save, int offset, int save_bytes = 0)
{
    // Zeroing the struct leaves every host field that is not set below as null or 0, so the
    // password record is the only feature this host asks for.
    TelvarLauncherCGameInfo gi;
    std::memset(&gi, 0, sizeof gi);
    gi.console_name = "SUPER NINTENDO";
    gi.password_record_path = save.c_str();
    auto model = built_model(nullptr, &gi);
    // Offset and size go in after the build, so whatever the build did with the record ran without
    // them. A test that wants the record read from its real place has to call reload, as the
    // round-trip test does.
    model->password_record_offset = offset;
    model->password_save_bytes = save_bytes;
    return model;
}

TEST(LauncherModelPassword, WritesTheRecordAtTheHostsOffsetAndReadsItBack)
{
    TempCwd cwd;
    // Each byte holds its index modulo 256, so byte 1000 is 232 and its neighbours differ. A write
    // that shifted the save would show up, which a constant fill would hide.
    std::vector<uint8_t> save(4096);
    for (size_t i = 0; i < save.size(); i++)
        save[i] = static_cast<uint8_t>(i);
    write_file("game.srm", save);
    std::string path = (cwd.dir() / "game.srm").string();
    auto model = record_model(path, 1000);
    launcher_model_password_commit(model.get(), "1234-5678-1234");
    EXPECT_STREQ(model->password_text, "1234-5678-1234");

    std::vector<uint8_t> written = read_file("game.srm");
    ASSERT_EQ(written.size(), 4096u) << "a longer save keeps its length";
    // The marker is seven letters, a zero byte and a 1, nine bytes in all. It needs memcmp with a
    // length, since a string compare would stop at the zero.
    EXPECT_EQ(std::memcmp(written.data() + 1000, "QvrPASS\0\x01", 9), 0);
    // The digits follow the marker as plain numbers, not characters: twelve bytes from 1009 to
    // 1020, here 1 first and 4 last. Byte 1021 is the check byte, so the record takes 22 bytes and
    // the old contents resume at 1022.
    EXPECT_EQ(written[1009], 1);
    EXPECT_EQ(written[1020], 4);
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 1000, save.begin())) << "bytes before kept";
    EXPECT_TRUE(std::equal(written.begin() + 1022, written.end(), save.begin() + 1022)) << "bytes after kept";
    // The folder must hold the save alone, so a helper file used while writing may not stay
    // behind.
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"game.srm"});

    // A second model has never seen the typed text, so what it shows after reload can only come
    // from the file.
    auto fresh = record_model(path, 1000);
    launcher_model_password_reload(fresh.get());
    EXPECT_STREQ(fresh->password_text, "1234-5678-1234");

    // One bit of the check byte changed: no password.
    written[1021] ^= 0x10;
    write_file("game.srm", written);
    // This model still shows the good password from the earlier reload, so the empty text proves
    // that a failed check clears the old value.
    launcher_model_password_reload(fresh.get());
    EXPECT_STREQ(fresh->password_text, "");
}

TEST(LauncherModelPassword, RefusesAnythingButTwelveDigitsOneToEight)
{
    TempCwd cwd;
    write_file("game.srm", std::vector<uint8_t>(100, 0xAB));
    // The file is compared by hash after each attempt, so a refused text may not touch even one
    // byte, inside the record or out.
    const auto before = sha256_of(read_file("game.srm"));
    std::string path = (cwd.dir() / "game.srm").string();
    auto model = record_model(path, 10);
    // In turn: a digit above 8, eleven digits, thirteen digits, a 0, a letter between groups, and
    // no digits at all.
    for (const char *text : {"1234-5678-1239", "1234-5678-123", "1234-5678-12345", "1234-0678-1234", "1234x5678-1234",
                             ""}) {
        SCOPED_TRACE(text);
        launcher_model_password_commit(model.get(), text);
        EXPECT_EQ(sha256_of(read_file("game.srm")), before);
    }
    launcher_model_password_commit(model.get(), nullptr);
    EXPECT_EQ(sha256_of(read_file("game.srm")), before);

    // The same model then accepts a good text, which shows that the refusals came from the texts
    // and not from a path or offset that could not work. The result is stored in the hyphenated
    // form whatever separators were typed.
    launcher_model_password_commit(model.get(), " 1234 5678\t1234\r\n");
    EXPECT_STREQ(model->password_text, "1234-5678-1234") << "blanks, tabs and line ends separate groups";
}

TEST(LauncherModelPassword, PadsAShortSaveUpToTheRecord)
{
    TempCwd cwd;
    write_file("short.srm", {9, 9, 9});
    std::string path = (cwd.dir() / "short.srm").string();
    // Three lengths compete here: the file has 3 bytes, the save size is 2048, and the record ends
    // at 3000 + 22 = 3022. The largest wins, and the gap from byte 3 to byte 2999 is filled with
    // zeros.
    auto model = record_model(path, 3000, 2048);
    // Separators are optional on input; the model puts the hyphens in.
    launcher_model_password_commit(model.get(), "111122223333");
    std::vector<uint8_t> written = read_file("short.srm");
    ASSERT_EQ(written.size(), 3022u) << "the record past the save size grows the save to its end";
    EXPECT_EQ(written[0], 9);
    EXPECT_EQ(written[3], 0);
    EXPECT_EQ(written[2999], 0);
    EXPECT_STREQ(model->password_text, "1111-2222-3333");

    std::string created = (cwd.dir() / "new.srm").string();
    // With the record at offset 0 it ends at 22, well inside the default size, so the new file's
    // length comes from the default alone.
    auto fresh = record_model(created, 0);
    launcher_model_password_commit(fresh.get(), "888877776666");
    EXPECT_EQ(read_file("new.srm").size(), 2048u) << "a missing save is created at the default size";
}

TEST(LauncherModelPassword, AFailedWriteLeavesTheSaveAsItWas)
{
    TempCwd cwd;
    std::filesystem::create_directory("locked");
    write_file("locked/game.srm", std::vector<uint8_t>(2048, 0x5C));
    const auto before = read_file("locked/game.srm");
    // The save itself stays writable: only a write in place could change it.
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chmod("locked/game.srm", 0666), 0);
    // A folder without write permission lets nobody but root create, rename or delete an entry in
    // it, while the file inside can still be opened for writing.
    ASSERT_EQ(chmod("locked", 0555), 0);
    std::string path = (cwd.dir() / "locked/game.srm").string();
    // The callback turns the outcome into a status: 0 when the password text stayed empty, 1 when
    // the model claims a password.
    int status = run_unprivileged([&] {
        auto model = record_model(path, 0);
        launcher_model_password_commit(model.get(), "1234-5678-1234");
        return model->password_text[0] ? 1 : 0;
    });
    // Write permission comes back before the skip below, which leaves the test at once; an
    // ordinary user could not delete the save from a folder still locked.
    chmod("locked", 0755);
    if (status == kCannotDropPrivileges)
        GTEST_SKIP() << "running as root and cannot switch to an unprivileged user to test a permission";
    EXPECT_EQ(status, 0) << "no password read back";
    EXPECT_EQ(read_file("locked/game.srm"), before);
    EXPECT_EQ(folder_names("locked"), std::vector<std::string>{"game.srm"});
}

TEST(LauncherModelPassword, TheTextFormKeepsTheFirstLine)
{
    TempCwd cwd;
    write_file("password.txt", {'A', 'B', 'C', '\r', '\n', 'D', '\n'});
    std::string path = (cwd.dir() / "password.txt").string();
    TelvarLauncherCGameInfo gi;
    std::memset(&gi, 0, sizeof gi);
    gi.password_text_path = path.c_str();
    auto model = built_model(nullptr, &gi);
    // The build alone loads the text. It stops at the first line end and drops the carriage return
    // too, so the D on line two is not seen.
    EXPECT_STREQ(model->password_text, "ABC");
    // This form takes free text: letters, blanks and a 9 pass, all of which the twelve-digit
    // record would refuse.
    launcher_model_password_commit(model.get(), "ANY TEXT 9");
    EXPECT_STREQ(model->password_text, "ANY TEXT 9");
    EXPECT_EQ(read_file("password.txt").back(), '\n');
}

int tpak_accepts(const char *rom, const char *save, void *record)
{
    // Byte 0 records whether a save path came in or null. Both bytes are written before the
    // verdict, so a refused cartridge leaves data in the buffer and the test can check that the
    // model does not keep it.
    static_cast<uint8_t *>(record)[0] = save ? 2 : 1;
    static_cast<uint8_t *>(record)[151] = 0x77;
    return std::strcmp(rom, "bad.gb") != 0;
}

TEST(LauncherModelTpak, InspectsEachPakWithACartridgeAtBuild)
{
    TelvarLauncherCGameInfo gi;
    std::memset(&gi, 0, sizeof gi);
    gi.console_name = "NINTENDO 64";
    // The host claims nine paks, and the model must cut that to the four it has room for.
    gi.tpak_count = 9;
    gi.tpak_inspect = tpak_accepts;
    TelvarLauncherCSettings s = launcher_test::zero_settings();
    std::strcpy(s.tpak_rom_path[0], "good.gb");
    std::strcpy(s.tpak_save_path[0], "good.sav");
    // Slot 1 is refused by the inspector, slot 2 stays without a cartridge, and slot 3 has a
    // cartridge but no save, so each outcome gets a slot of its own.
    std::strcpy(s.tpak_rom_path[1], "bad.gb");
    std::strcpy(s.tpak_rom_path[3], "other.gb");
    auto model = built_model(&s, &gi);
    EXPECT_EQ(model->tpak_count, 4);
    EXPECT_TRUE(model->tpak_info_valid[0]);
    EXPECT_EQ(model->tpak_info[0][0], 2);
    EXPECT_EQ(model->tpak_info[0][151], 0x77);
    EXPECT_FALSE(model->tpak_info_valid[1]) << "the inspector answered 0";
    EXPECT_EQ(model->tpak_info[1][0], 0);
    EXPECT_FALSE(model->tpak_info_valid[2]) << "no cartridge";
    EXPECT_TRUE(model->tpak_info_valid[3]);
    EXPECT_EQ(model->tpak_info[3][0], 1) << "no save: null";
}

} // namespace
