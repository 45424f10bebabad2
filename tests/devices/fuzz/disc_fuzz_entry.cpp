/* disc_fuzz_entry.cpp: drives the disc code with one hostile input.
** The process's scratch folder holds the files an input refers to.
*/
#include "fuzz/disc_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "devices/cue_sheet.h"
#include "devices/disc_identity.h"
#include "devices/disc_path.h"
#include "devices/iso_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/* The scratch folder with the files a sheet may name, made once:
** a.bin: raw sectors with a sync; b.bin: audio; c.iso: cooked. */
const fs::path& scratch()
{
    // The initialiser runs on the first call and its result is kept, an empty path too: without a
    // folder, each entry returns at once for the rest of the process.
    static const fs::path dir = [] {
        const fs::path d = fuzz_scratch::dir();
        if (d.empty())
            return d;
        std::vector<uint8_t> raw(2352 * 24, 0x5A), audio(2352 * 8, 0x33), cooked(2048 * 20, 0);
        for (std::size_t i = 0; i < raw.size(); i += 2352) {
            // Bytes 0 to 11 become the sync pattern and byte 15 the sector's mode, which
            // alternates: sector 0 is mode 1, sector 1 is mode 2.
            raw[i] = 0;
            std::memset(&raw[i + 1], 0xFF, 10);
            raw[i + 11] = 0;
            raw[i + 15] = static_cast<uint8_t>(1 + (i / 2352) % 2);
        }
        fuzz_scratch::write("a.bin", raw.data(), raw.size());
        fuzz_scratch::write("b.bin", audio.data(), audio.size());
        fuzz_scratch::write("c.iso", cooked.data(), cooked.size());
        return d;
    }();
    return dir;
}

void exercise_reader(PS1::ISOReader& r)
{
    uint8_t raw[2352], user[2048], q[12];
    bool synthesized = false;
    const uint32_t count = std::min<uint32_t>(r.GetSectorCount(), 64);
    // The bound is inclusive, so an image of 24 sectors is also asked for LBA 24, one past its
    // end. The cap of 64 keeps large images quick.
    for (uint32_t lba = 0; lba <= count; lba++) {
        r.ReadRawSector(lba, raw);
        r.ReadSector(lba, user);
        r.ReadSubChannelQ(lba, q, &synthesized);
    }
    // The highest LBA there is: adding even 1 to it wraps to 0 in 32 bits.
    r.ReadSubChannelQ(0xFFFFFFFFu, q, &synthesized);
    // Takes in a negative track number and, for a sheet of one or two tracks, numbers past the
    // last.
    for (int32_t t = -1; t < 4; t++) {
        r.TrackStartLBA(t);
        r.TrackPregapLBA(t);
        r.TrackIsAudio(t);
    }
}

} // namespace

void disc_fuzz_cue_input(const uint8_t* data, std::size_t size)
{
    const fs::path& dir = scratch();
    if (dir.empty())
        return;
    const fs::path cue = fuzz_scratch::write("fuzz.cue", data, size);

    KorvaneV4::CueSheet sheet = KorvaneV4::parse_cue_sheet(cue);
    // The answers are dropped: these queries only have to return, whatever the sheet parsed into.
    sheet.usable();
    sheet.has_non_binary_file();
    sheet.data_file_index();

    PS1::ISOReader reader;
    if (reader.Open(cue.string()))
        exercise_reader(reader);
    // Resolution runs whether or not the mount succeeded, first from the sheet, then from a data
    // file lying beside it.
    KorvaneV4::resolve_disc_path(cue);
    KorvaneV4::resolve_disc_path(dir / "a.bin");
}

void disc_fuzz_iso_input(const uint8_t* data, std::size_t size)
{
    if (scratch().empty())
        return;
    const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The size is tested first, so memcmp never reads past an input shorter than 12 bytes.
    const bool raw = size >= sizeof sync && std::memcmp(data, sync, sizeof sync) == 0;
    std::vector<uint8_t> image;
    if (raw) {
        image.assign(16 * 2352, 0);
        for (std::size_t at = 0; at < image.size(); at += 2352) {
            std::memcpy(&image[at], sync, sizeof sync);
            image[at + 15] = 2;
        }
        // The tail is not padded here, so a last sector cut short reaches the reader that way.
        image.insert(image.end(), data, data + size);
    } else {
        image.assign(16 * 2048, 0);
        image.insert(image.end(), data, data + size);
        // Rounds up to whole sectors: 100 input bytes give 32,868, which becomes 34,816, or 17
        // sectors. The check below matters at multiples of 147 sectors, as 147 * 2048 = 128 *
        // 2352.
        image.resize((image.size() + 2047) / 2048 * 2048, 0);
        /* A size that also fits raw sectors would be classified by its sync. */
        if (image.size() % 2352 == 0)
            image.resize(image.size() + 2048, 0);
    }
    const fs::path iso = fuzz_scratch::write(raw ? "fuzz.bin" : "fuzz.iso", image.data(), image.size());

    PS1::ISOReader reader;
    if (!reader.Open(iso.string()))
        return;
    if (raw)
        exercise_reader(reader);
    std::vector<uint8_t> buffer(64 * 1024);
    PS1::ISOFileEntry entry;
    reader.FindFile("SYSTEM.CNF", entry);
    // The walk stops one level below the root, so a directory whose extent points back at itself
    // cannot make it endless. The buffer's size limits each read, whatever length an entry claims.
    for (const PS1::ISOFileEntry& e : reader.ListFiles("")) {
        reader.ReadFile(e.name, buffer.data(), buffer.size());
        if (e.is_directory)
            for (const PS1::ISOFileEntry& inner : reader.ListFiles(e.name))
                reader.ReadFile(e.name + "/" + inner.name, buffer.data(), buffer.size());
    }
    reader.GetFileSize("\\SYSTEM.CNF");
}

void disc_fuzz_chd_input(const uint8_t* data, std::size_t size)
{
    if (scratch().empty())
        return;
    const fs::path chd = fuzz_scratch::write("fuzz.chd", data, size);

    PS1::ISOReader reader;
    if (reader.Open(chd.string())) {
        exercise_reader(reader);
        uint8_t raw[2352];
        const uint32_t count = std::min<uint32_t>(reader.GetSectorCount(), 4096);
        for (uint32_t lba = 64; lba < count; lba++)
            reader.ReadRawSector(lba, raw);
        PS1::ISOFileEntry entry;
        reader.FindFile("SYSTEM.CNF", entry);
    }
    /* No CRC: a hostile pregap may claim billions of zero sectors. */
    KorvaneV4::NetplayDiscExpect expect;
    expect.required_tracks = 3;
    // Runs after a failed mount as well, so identification also meets files the reader refused.
    KorvaneV4::identify_disc(chd, "SLUS-00001", 0, true, false, &expect);
}
