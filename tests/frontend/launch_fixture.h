/* launch_fixture.h: a temporary tree for launch-resolution tests. A program
** path inside it, a registry of two synthetic 512 KiB ROMs (a redistributable
** "OPENBIOS" and a retail-like "SCPH-1001"), environment and current-folder
** guards, and cue/bin discs made with the disc fixture. Everything is undone
** in TearDown.
*/
#ifndef KORVANE_TESTS_FRONTEND_LAUNCH_FIXTURE_H
#define KORVANE_TESTS_FRONTEND_LAUNCH_FIXTURE_H

#include "disc_fixture.h"

#include "dispatch/dispatch_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace launch_fixture {

using Bytes = disc_fixture::Bytes;
constexpr size_t kRomBytes = 524288;

/* A ROM of kRomBytes that no other seed produces. */
Bytes synthetic_rom(uint8_t seed);

/* A boot executable: a 2,048-byte header, then text_bytes of pattern. */
Bytes boot_exe(size_t text_bytes, uint8_t seed);

class LaunchTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path root() const { return dir_->path(); }
    /* <root>/app/korvane: the program, whose folder is the executable folder. */
    std::filesystem::path exe_dir() const { return root() / "app"; }
    std::string argv0() const { return (exe_dir() / "korvane").string(); }

    std::filesystem::path write(const std::filesystem::path &relative, const Bytes &bytes) const;
    std::filesystem::path write_text(const std::filesystem::path &relative, const std::string &text) const;
    static std::string read_text(const std::filesystem::path &path);

    /* Registers which of the two test images the build links. The first is
    ** the bundled image; under another name than "OPENBIOS" it is a build's
    ** own BIOS, as korvane-demo's synthetic one. */
    void register_bios(bool open_image, bool retail_image, const char *open_name = "OPENBIOS");
    Bytes open_rom() const { return synthetic_rom(1); }
    Bytes retail_rom() const { return synthetic_rom(2); }
    uint32_t retail_crc() const;

    /* Sets or unsets a variable until TearDown. */
    void set_env(const char *name, const char *value);
    /* Changes the current folder until TearDown. */
    void change_dir(const std::filesystem::path &dir);

    /* An ISO9660 volume whose SYSTEM.CNF boots cdrom:\<boot>;1, with `files`. */
    static Bytes disc_volume(const std::string &boot, const std::vector<disc_fixture::IsoFile> &files);
    /* The volume as discs/<stem>.bin (one Mode 2 data track) and its cue. */
    std::filesystem::path write_cue_disc(const std::string &stem, const Bytes &volume) const;
    /* The volume as discs/<stem>.iso of 2,048-byte sectors. */
    std::filesystem::path write_iso_disc(const std::string &stem, const Bytes &volume) const;

    std::unique_ptr<disc_fixture::TempDir> dir_;

private:
    PsxBiosImage images_[2]{};
    PsxBiosBackend backends_[2]{};
    std::vector<const PsxBiosBackend *> saved_registry_;
    std::map<std::string, std::optional<std::string>> saved_env_;
    std::filesystem::path saved_cwd_;
    unsigned saved_umask_ = 022;
};

}  // namespace launch_fixture

#endif
