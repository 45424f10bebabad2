/* chd_fixture.cpp: builds the test discs of chd_fixture.h. */
#include "chd_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace chd_fixture {

namespace {

using disc_fixture::Bytes;

// Both discs and the tests' own files share this one folder, so file names must not collide;
// make_disc prefixes its files with the disc name.
disc_fixture::TempDir& folder()
{
    static disc_fixture::TempDir dir;
    return dir;
}

/* Audio whose two bytes of each sample differ, so a missed byte swap shows. */
Bytes audio(std::size_t frames, uint8_t seed)
{
    Bytes out(frames * disc_fixture::RAW);
    for (std::size_t i = 0; i < out.size(); i += 2) {
        // The seed shifts the whole pattern so that tracks 2 and 3 differ: with seed 3, sample 0
        // is the bytes 03 83.
        out[i] = static_cast<uint8_t>(i / 2 * 13 + seed);
        out[i + 1] = static_cast<uint8_t>(0x80 ^ (i / 2 * 5 + seed));
    }
    return out;
}

// Builds the three tracks in memory, writes them as BIN files with a cue sheet, then runs chdman
// on that sheet once per codec. Returns a complete disc or throws, never null.
std::unique_ptr<Disc> make_disc(const std::string& name, const std::string& boot_file,
                                const std::vector<std::string>& codecs)
{
    auto disc = std::make_unique<Disc>();
    const std::string cnf = "BOOT = cdrom:\\" + boot_file + ";1\r\nTCB = 4\r\nSTACK = 801FFFF0\r\n";
    Bytes user = disc_fixture::build_iso(
        "KORVANE_CHD", {{"SYSTEM.CNF", Bytes(cnf.begin(), cnf.end())},
                        {boot_file, disc_fixture::pattern(40000, 7)}},
        DATA_FRAMES);
    // Later LBAs are computed from DATA_FRAMES, so a volume of another size would shift both audio
    // tracks.
    if (user.size() != DATA_FRAMES * disc_fixture::USER)
        throw std::runtime_error("fixture volume has the wrong size");
    const Bytes track1 = disc_fixture::to_mode2_image(user);
    const Bytes track2 = audio(AUDIO2_FRAMES, 3);
    const Bytes track3 = audio(AUDIO3_FRAMES, 11);

    const disc_fixture::TempDir& dir = folder();
    disc->bins = {dir.write(name + "-1.bin", track1), dir.write(name + "-2.bin", track2),
                  dir.write(name + "-3.bin", track3)};
    // Track order matters: the raw sector of LBA n must lie at n * 2352, so track 2 begins at 301
    // * 2352 = 707952.
    for (const Bytes* b : {&track1, &track2, &track3})
        disc->all_bytes.insert(disc->all_bytes.end(), b->begin(), b->end());
    // At 75 frames a second, 00:02:00 is 150 frames into the file, so track 2 has its pregap at
    // LBA 301 and its INDEX 01 at 451.
    disc->cue = dir.write_text(name + ".cue",
                               "FILE \"" + name + "-1.bin\" BINARY\n"
                               "  TRACK 01 MODE2/2352\n"
                               "    INDEX 01 00:00:00\n"
                               "FILE \"" + name + "-2.bin\" BINARY\n"
                               "  TRACK 02 AUDIO\n"
                               "    INDEX 00 00:00:00\n"
                               "    INDEX 01 00:02:00\n"
                               "FILE \"" + name + "-3.bin\" BINARY\n"
                               "  TRACK 03 AUDIO\n"
                               "    INDEX 00 00:00:00\n"
                               "    INDEX 01 00:02:00\n");
    for (const std::string& codec : codecs) {
        const std::filesystem::path chd = dir.path() / (name + "-" + codec + ".chd");
        std::string cmd = "chdman createcd -i '" + disc->cue.string() + "' -o '" + chd.string() + "'";
        // "default" is a label of this fixture, not a chdman codec; leaving out -c lets chdman
        // choose.
        if (codec != "default")
            cmd += " -c " + codec;
        cmd += " >/dev/null 2>&1";
        // A missing chdman also lands here, as the shell then exits with a nonzero status.
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("chdman createcd failed (is mame-tools installed?): " + cmd);
        disc->chds.emplace_back(codec, chd);
    }
    return disc;
}

const Disc& checked(const std::unique_ptr<Disc>& disc)
{
    if (!disc)
        throw std::runtime_error("fixture disc missing");
    return *disc;
}

} // namespace

const Disc& abcd_disc()
{
    // Built on the first call and kept until exit. If make_disc throws, the static stays
    // uninitialized and the next call tries again. "default" stays first because tests take
    // chds.front().
    static const std::unique_ptr<Disc> disc =
        make_disc("abcd", "ABCD_123.45", {"default", "cdzl", "cdlz", "cdfl", "none"});
    return checked(disc);
}

const Disc& sles_disc()
{
    static const std::unique_ptr<Disc> disc = make_disc("sles", "SLES_123.45", {"default"});
    return checked(disc);
}

const std::filesystem::path& scratch_dir()
{
    return folder().path();
}

} // namespace chd_fixture
