/* disc_fixture.h: disc images made by the tests themselves.
** Raw Mode 1 and Mode 2 Form 1 sectors with correct EDC/ECC, an ISO9660
** tree, CD audio sectors and cue sheets, written into a temporary folder
** that is removed with the fixture.
*/
#ifndef KORVANE_TESTS_DEVICES_DISC_FIXTURE_H
#define KORVANE_TESTS_DEVICES_DISC_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disc_fixture {

using Bytes = std::vector<uint8_t>;

constexpr std::size_t RAW = 2352;
constexpr std::size_t USER = 2048;

/* EDC of CD-ROM sectors: reflected CRC-32 over polynomial 0x8001801B. */
uint32_t edc(const uint8_t* data, std::size_t length_bytes);
/* Fills the P and Q parity of a raw sector whose bytes 12..2075 are set. */
void fill_ecc(uint8_t* sector);
/* True when every P and Q codeword of the sector has a zero syndrome. */
bool ecc_is_consistent(const uint8_t* sector);

/* One raw sector at disc position lba (header MSF is lba + 150). */
Bytes mode2_form1_sector(uint32_t lba, const uint8_t* user2048, uint8_t submode = 0x08);
Bytes mode1_sector(uint32_t lba, const uint8_t* user2048);

/* Wraps 2,048-byte user sectors into raw Mode 2 Form 1 sectors from first_lba. */
Bytes to_mode2_image(const Bytes& user, uint32_t first_lba = 0);
/* count audio sectors of a 16-bit stereo ramp that never looks like a sync. */
Bytes audio_sectors(std::size_t count, uint8_t seed);

struct IsoFile {
    std::string path;   /* "SYSTEM.CNF" or "DIR/NAME.EXT" (one level) */
    Bytes data;
};

/* A volume of 2,048-byte sectors: PVD at 16, terminator at 17, the root
** directory at 18, subdirectories, then the files. At least min_sectors long. */
Bytes build_iso(const std::string& volume_id, const std::vector<IsoFile>& files,
                std::size_t min_sectors = 0);
/* LBA of the root directory in a volume built above. */
constexpr uint32_t ISO_ROOT_LBA = 18;
/* One directory record; identifier bytes as given ("\0" for ".", "\1" for ".."). */
Bytes dir_record(const std::string& identifier, uint32_t lba, uint32_t size_bytes, bool is_dir);
/* Sets the root directory's extent and length in the PVD of a volume. */
void set_root(Bytes& volume, uint32_t lba, uint32_t size_bytes);

/* Bytes 0..n-1 of a deterministic pattern. */
Bytes pattern(std::size_t n, uint8_t seed);

/* A fresh folder under the system temporary folder, removed on destruction. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) const;
    std::filesystem::path write_text(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path dir_;
};

} // namespace disc_fixture

#endif
