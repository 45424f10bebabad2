/* iso_reader.h: PS1::ISOReader, one mounted disc image.
** Accepts a cue sheet with BINARY files, one image file of 2,352-byte raw
** or 2,048-byte user-data sectors (.bin, .img, .iso, .car or any name), or a
** CHD image (.chd, chd_image.cpp), and
** answers sector reads, the track table, a synthesized subchannel Q record
** and ISO9660 file lookups. LBA is the 0-based sector index of the image.
** Nothing here prints: every failure is a false or zero result.
** One thread at a time: the reads share the files' descriptors.
*/
#ifndef KORVANE_DEVICES_ISO_READER_H
#define KORVANE_DEVICES_ISO_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

constexpr uint32_t CD_RAW_SECTOR_BYTES = 2352;
constexpr uint32_t CD_USER_SECTOR_BYTES = 2048;
constexpr uint32_t CD_SUBQ_BYTES = 12;

/* One entry of the track table. */
struct CDTrack {
    int32_t number = 0;        /* as the image states it */
    bool audio = false;
    uint32_t start_lba = 0;    /* INDEX 01 */
    uint32_t pregap_lba = 0;   /* INDEX 00; start_lba when the track has none */
};

/* A run of sectors of one file of a cue sheet or single-file image, or a
** gap: a cue PREGAP the dump does not store, read as zero sectors. Segments
** tile the LBA space: start_lba is the sum of sector_count of those before.
** A file is cut into several segments where gaps go in; they share its
** descriptor, which the first of them owns. */
struct BinSegment {
    std::string path;
    int fd = -1;               /* open for the whole mount; -1 for a gap */
    bool owns_fd = true;       /* closes fd at unmount */
    bool gap = false;          /* unstored pregap: zeros, no file */
    uint32_t start_lba = 0;
    uint32_t sector_count = 0; /* whole sectors; a trailing partial one is unreadable */
    uint64_t first_sector = 0; /* the file's sector at start_lba */
    bool raw = false;          /* 2,352-byte sectors, else 2,048 */
};

/* One ISO9660 directory entry. */
struct ISOFileEntry {
    std::string name;          /* identifier up to its ';' ("." and ".." for self-references) */
    uint32_t lba = 0;          /* extent location */
    uint32_t size = 0;         /* data length in bytes */
    bool is_directory = false;
};

/* A mounted CHD image (chd_image.h). */
struct CHDState;
void chd_state_destroy(CHDState* state);
struct CHDStateDeleter {
    void operator()(CHDState* state) const { chd_state_destroy(state); }
};

class ISOReader {
public:
    ISOReader() = default;
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    /* Unmounts any previous image first; a failed Open leaves the reader closed. */
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return is_open; }

    bool ReadRawSector(uint32_t lba, uint8_t* out);   /* out: 2,352 bytes */
    bool ReadSector(uint32_t lba, uint8_t* out);      /* out: 2,048 bytes */
    /* out: 12 bytes; control/ADR, track, index, relative MSF, absolute MSF,
    ** 0, CRC low, CRC high; all times BCD. */
    bool ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* synthesized) const;

    const BinSegment* SegmentForLBA(uint32_t lba) const;
    uint32_t GetSectorCount() const;                  /* the lead-out LBA */
    std::size_t TrackCount() const { return tracks.size(); }
    uint32_t TrackStartLBA(int32_t track) const;
    uint32_t TrackPregapLBA(int32_t track) const;
    bool TrackIsAudio(int32_t track) const;
    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return image_path; }
    /* root_lba in the low 32 bits, root_size in the high 32 bits. */
    uint64_t GetRootDirectory() const
    {
        return static_cast<uint64_t>(root_lba) | (static_cast<uint64_t>(root_size) << 32);
    }

    /* ISO9660 access (iso9660.cpp). Root and first-level directories only. */
    bool ParseVolumeDescriptor();
    uint32_t Read733(const uint8_t* field) const;
    bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t length_bytes);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& entry);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t maximum_bytes);
    uint32_t GetFileSize(const std::string& path);

private:
    const BinSegment* find_segment(uint32_t lba) const;
    bool open_chd(const std::string& path);   /* chd_image.cpp */
    /* The bodies of Open, ListFilesByLBA, ListFiles and FindFile, which may
    ** throw std::bad_alloc; the public methods turn it into their failure. */
    bool open_image(const std::string& path);
    std::vector<ISOFileEntry> list_directory(uint32_t lba, uint32_t length_bytes);
    std::vector<ISOFileEntry> list_named_directory(const std::string& directory);
    bool find_file(const std::string& path, ISOFileEntry& entry);

    bool is_open = false;
    std::string volume_id;
    std::string image_path;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    uint32_t volume_sectors = 0; /* volume space size from the PVD; 0 when none */
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;              /* empty for a CHD */
    std::unique_ptr<CHDState, CHDStateDeleter> chd; /* set while a CHD is mounted */
};

} // namespace PS1

#endif
