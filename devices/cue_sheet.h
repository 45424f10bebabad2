/* cue_sheet.h: the cue sheet of a disc dump, parsed into files and tracks.
** Positions stay relative to each FILE; turning them into disc LBAs is the
** disc image reader's job (devices/iso_reader.h). Nothing here prints.
*/
#ifndef KORVANE_DEVICES_CUE_SHEET_H
#define KORVANE_DEVICES_CUE_SHEET_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KorvaneV4 {

/* One FILE line. */
struct CueFileRef {
    std::string name;              /* as written: quotes removed, case and backslashes kept */
    std::filesystem::path path;    /* name resolved against the sheet's folder */
    bool binary = false;           /* type word is BINARY (ASCII case ignored) */
    bool exists = false;           /* path is a regular file (symlinks followed) */
};

/* One track, recorded when its INDEX 01 line is read. Frames are 1/75 s,
** one 2,352-byte sector each, counted from the start of the track's file. */
struct CueTrackRef {
    int32_t number = 0;            /* always > 0 */
    bool audio = false;            /* TRACK mode word contains AUDIO */
    uint64_t file_index = 0;       /* index into files; always valid */
    int32_t index1_frame = 0;
    int32_t index0_frame = 0;      /* 0 when there is no INDEX 00 */
    bool has_index0 = false;
    int32_t pregap_frames = 0;     /* PREGAP: sectors before the track that no FILE stores */
};

/* A CD holds at most 99 tracks, so a sheet never needs more FILE entries. */
constexpr std::size_t CUE_MAX_ENTRIES = 99;
/* Real sheets are a few KiB with lines under a path's length: a larger sheet
** is not read at all, and a longer line is skipped unread. */
constexpr uint64_t CUE_MAX_SHEET_BYTES = 4u << 20;
constexpr std::size_t CUE_MAX_LINE_BYTES = 8192;
/* A PREGAP longer than a whole 100-minute disc is nonsense and ignored. */
constexpr int32_t CUE_PREGAP_MAX_FRAMES = 100 * 60 * 75;

struct CueSheet {
    bool opened = false;           /* the sheet could be opened (set before any line) */
    bool too_many_entries = false; /* more than CUE_MAX_ENTRIES tracks or FILEs: reading stopped there */
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    /* Opened, not too many entries, at least one FILE, every FILE binary and present. */
    bool usable() const;
    /* Some FILE is not BINARY (WAVE, MP3, ...): no fixed sector geometry. */
    bool has_non_binary_file() const;
    /* file_index of the first data track, 0 when there is none. */
    std::size_t data_file_index() const;
};

/* Never fails for content: unknown, malformed or over-long lines are skipped.
** A sheet that cannot be opened, is not a regular file or is larger than
** CUE_MAX_SHEET_BYTES comes back not opened. A
** sheet listing more than 99 tracks or FILE entries is read up to the 99th
** and marked too_many_entries: every FILE would stay open while mounted. */
CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);

/* extension is written with its dot (".cue"); "" matches no extension.
** Must not be null. */
bool path_has_extension_ci(const std::filesystem::path& path, const char* extension);

/* Backslashes become slashes; a missing final component is looked up again
** without regard to letter case. Never fails; the result need not exist. */
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& base_dir,
                                                const std::string& name);

} // namespace KorvaneV4

#endif
