/*
 * Builds a throwaway program folder for a test and puts back process-wide state afterwards. SetUp
 * saves the umask and the BIOS registry and unsets variables that could steer a launch; tests then
 * add files, discs and BIOS backends through the helpers. TearDown restores the current folder,
 * the environment and the registry before it deletes the tree. The environment and folder helpers
 * record the old value on first use, so repeated calls still lead back to the starting state.
 */
#include "launch_fixture.h"

#include "core/checksum.h"
#include "dispatch/bios_registry.h"
#include "dispatch/overlay_services.h"
#include "frontend/bios_resolve.h"
#include "frontend/disc_resolve.h"
#include "frontend/launch_prompts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace launch_fixture {

Bytes synthetic_rom(uint8_t seed)
{
    return disc_fixture::pattern(kRomBytes, seed);
}

Bytes boot_exe(size_t text_bytes, uint8_t seed)
{
    Bytes exe(2048, 0);
    const char magic[] = "PS-X EXE";
    // Copies the eight letters without the terminating zero; the rest of the 2,048-byte header
    // stays zero.
    std::copy(magic, magic + 8, exe.begin());
    const Bytes text = disc_fixture::pattern(text_bytes, seed);
    exe.insert(exe.end(), text.begin(), text.end());
    return exe;
}

void LaunchTest::SetUp()
{
    // Folders the tests make must not be group-writable: the ownership rule
    // of upward searches would skip them.
    saved_umask_ = ::umask(022);
    dir_ = std::make_unique<disc_fixture::TempDir>();
    fs::create_directories(exe_dir());
    // Backends already registered in the process are set aside, and the count of 0 gives the test
    // an empty registry to fill through register_bios.
    saved_registry_.assign(psx_bios_registry, psx_bios_registry + psx_bios_registry_count);
    psx_bios_registry_count = 0;
    psx_bios_active = nullptr;
    set_env("APPIMAGE", nullptr);
    set_env("PSX_OVERLAY_CAPTURES", nullptr);
    set_env("PSX_OVERLAY_CAPTURE_ROOT", nullptr);
    set_env("PSX_OVERLAY_BACKEND", nullptr);
    set_env("PSX_OVERLAY_AUTOCOMPILE_CMD", nullptr);
    set_env("PSX_OVERLAY_AUTOCOMPILE_OFF", nullptr);
    set_env("PSX_OVERLAY_AUTOCOMPILE_CWD", nullptr);
}

void LaunchTest::TearDown()
{
    // Must come before dir_.reset(), since the current folder may lie inside the tree being
    // deleted. An empty path means change_dir was not called.
    if (!saved_cwd_.empty())
        fs::current_path(saved_cwd_);
    for (const auto &[name, value] : saved_env_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // The registry may hold pointers to backends_, which dies with this fixture, so the saved list
    // replaces them here.
    psx_bios_registry_count = 0;
    for (const PsxBiosBackend *b : saved_registry_)
        psx_bios_registry[psx_bios_registry_count++] = b;
    psx_bios_active = nullptr;
    psx_bios_image = PsxBiosImage{};
    bios_launch_set_openbios_allowed(false);
    bios_launch_set_request(std::string(), false);
    g_lnch_argv0 = nullptr;
    launch_set_game_name("");
    disc_launch_reset();
    overlay_services_reset();
    dir_.reset();
    ::umask(static_cast<mode_t>(saved_umask_));
}

fs::path LaunchTest::write(const fs::path &relative, const Bytes &bytes) const
{
    const fs::path p = root() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

fs::path LaunchTest::write_text(const fs::path &relative, const std::string &text) const
{
    return write(relative, Bytes(text.begin(), text.end()));
}

std::string LaunchTest::read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void LaunchTest::register_bios(bool open_image, bool retail_image, const char *open_name)
{
    const Bytes roms[2] = {open_rom(), retail_rom()};
    const char *names[2] = {open_name, "SCPH-1001"};
    const bool wanted[2] = {open_image, retail_image};
    // Both records are filled even when just one is wanted, but only the wanted ones are
    // registered. The CRC is computed from the same bytes that open_rom() and retail_rom() return,
    // so a file written from them matches its image. Index 0 is the bundled one.
    for (int i = 0; i < 2; i++) {
        images_[i] = PsxBiosImage{};
        images_[i].size = kRomBytes;
        images_[i].crc32 = crc32_compute(roms[i].data(), roms[i].size());
        images_[i].image_id = names[i];
        images_[i].bundled = i == 0;
        backends_[i] = PsxBiosBackend{};
        backends_[i].image = &images_[i];
        if (wanted[i]) {
            ASSERT_EQ(psx_bios_register_backend(&backends_[i]), 1);
        }
    }
}

uint32_t LaunchTest::retail_crc() const
{
    const Bytes rom = retail_rom();
    return crc32_compute(rom.data(), rom.size());
}

void LaunchTest::set_env(const char *name, const char *value)
{
    // Later calls for the same name must not overwrite the saved value, or TearDown would restore
    // a test's own setting. nullopt records that the variable was unset.
    if (!saved_env_.count(name)) {
        const char *old = std::getenv(name);
        saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

void LaunchTest::change_dir(const fs::path &dir)
{
    if (saved_cwd_.empty())
        saved_cwd_ = fs::current_path();
    fs::current_path(dir);
}

Bytes LaunchTest::disc_volume(const std::string &boot, const std::vector<disc_fixture::IsoFile> &files)
{
    std::vector<disc_fixture::IsoFile> all = files;
    const std::string cnf = "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n";
    // The boot file itself is not added here: a test that needs it on the volume passes it in
    // `files`.
    all.push_back({"SYSTEM.CNF", Bytes(cnf.begin(), cnf.end())});
    return disc_fixture::build_iso("KORVANE_TEST", all, 40);
}

fs::path LaunchTest::write_cue_disc(const std::string &stem, const Bytes &volume) const
{
    // The cue refers to the .bin by bare name, so both must sit in the same folder.
    write(fs::path("discs") / (stem + ".bin"), disc_fixture::to_mode2_image(volume));
    return write_text(fs::path("discs") / (stem + ".cue"),
                      "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
}

fs::path LaunchTest::write_iso_disc(const std::string &stem, const Bytes &volume) const
{
    return write(fs::path("discs") / (stem + ".iso"), volume);
}

}  // namespace launch_fixture
