/* iso_reader_c.cpp: plain-function handle interface over PS1::ISOReader
** (see iso_reader_c.h). LBAs arrive as int and reach the reader as unsigned
** 32-bit values.
*/
#include "devices/iso_reader_c.h"

#include "devices/iso_reader.h"
#include "mods/disc_sector_patch.h"

#include <new>

namespace {

// The cast is unchecked, so a handle must come from iso_open, and callers test it for null first.
PS1::ISOReader *reader(void *handle)
{
    return static_cast<PS1::ISOReader *>(handle);
}

} // namespace

void *iso_open(const char *path)
{
    if (!path)
        return nullptr;
    // A failed allocation becomes a null result here instead of an exception passing through the C
    // interface.
    auto *r = new (std::nothrow) PS1::ISOReader();
    if (!r)
        return nullptr;
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return r;
}

void iso_close(void *handle)
{
    if (!handle)
        return;
    // The destructor calls Close again, which then finds nothing left to release.
    reader(handle)->Close();
    delete reader(handle);
}

int iso_read_sector(void *handle, int lba, void *buffer)
{
    if (!handle)
        return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    if (!reader(handle)->ReadSector(static_cast<uint32_t>(lba), out))
        return 0;
    // Runs only after a successful read, so the hook never gets a null buffer: ReadSector refuses
    // one.
    mod_runtime_patch_disc_sector(static_cast<uint32_t>(lba), 0, out, PS1::CD_USER_SECTOR_BYTES);
    return 1;
}

int iso_read_raw_sector(void *handle, int lba, void *buffer, int buffer_bytes)
{
    // The cast keeps the comparison signed; against the unsigned constant, a buffer_bytes of -1
    // would convert to 4294967295 and pass.
    if (!handle || buffer_bytes < static_cast<int>(PS1::CD_RAW_SECTOR_BYTES))
        return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    if (!reader(handle)->ReadRawSector(static_cast<uint32_t>(lba), out))
        return 0;
    mod_runtime_patch_disc_sector(static_cast<uint32_t>(lba), 1, out, PS1::CD_RAW_SECTOR_BYTES);
    return 1;
}

int iso_read_subq(void *handle, int lba, void *buffer, int buffer_bytes, int *synthesized)
{
    if (!handle || !buffer || buffer_bytes < static_cast<int>(PS1::CD_SUBQ_BYTES) || !synthesized)
        return 0;
    bool flag = false;
    // The LBA is not checked against the disc's end, so positions past it also get a record. LBA 0
    // gives absolute time 00:02:00, from the 150 frames added.
    if (!reader(handle)->ReadSubChannelQ(static_cast<uint32_t>(lba),
                                         static_cast<uint8_t *>(buffer), &flag))
        return 0;
    *synthesized = flag ? 1 : 0;
    return 1;
}

int iso_sector_count(void *handle)
{
    return handle ? static_cast<int>(reader(handle)->GetSectorCount()) : 0;
}

int iso_track_count(void *handle)
{
    /* A drive without a disc reports one track. */
    return handle ? static_cast<int>(reader(handle)->TrackCount()) : 1;
}

uint32_t iso_track_start_lba(void *handle, int track)
{
    // 0 is ambiguous: a null handle, an unknown track number or a track that really starts at LBA
    // 0.
    return handle ? reader(handle)->TrackStartLBA(track) : 0;
}

uint32_t iso_track_pregap_lba(void *handle, int track)
{
    return handle ? reader(handle)->TrackPregapLBA(track) : 0;
}

int iso_track_is_audio(void *handle, int track)
{
    return handle && reader(handle)->TrackIsAudio(track) ? 1 : 0;
}
