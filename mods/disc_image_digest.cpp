/* disc_image_digest.cpp: SHA-256 digests of disc images for the mod
** runtime: the raw image a cue sheet names, whole images (CHD sector by
** sector through the disc image reader, everything else as file bytes) and
** byte ranges of the stock image in raw or user-data sector counting.
** The derived disc itself is derived_disc.cpp. */
#include "mods/disc_images.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "config/atomic_file.h"
#include "core/checksum.h"
#include "core/safe_file.h"
#include "devices/disc_path.h"
#include "devices/iso_reader.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

// The bounds are 1 MiB for the text of a cue sheet, 1 MiB for each read of a whole file, and 2048
// bytes, one sector of user data, for each piece of a range.
constexpr uint64_t kCueReadLimitBytes = 1u << 20;
constexpr size_t kFileBlockBytes = 1u << 20;
constexpr uint64_t kRangePieceBytes = 2048;

void set_error(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

// The result keeps its dot, so "GAME.CUE" gives ".cue". The cast matters because tolower is
// undefined for negative char values.
std::string lower_extension(const fs::path &path)
{
    std::string extension = path.extension().string();
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Finishes the context, so it has to be the last step of a hash: nothing may be added to the
// context afterwards.
std::string hex_digest(PsxSha256Context &context)
{
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_final(&context, digest);
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    return std::string(hex, 64);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The name of a FILE line, or nothing for another line or a quoted name
// without its closing quote.
bool cue_file_name(std::string_view line, std::string &name)
{
    size_t at = 0;
    while (at < line.size() && is_blank(line[at]))
        at++;
    // The loop above stops at the end of the line at the latest, so this subtraction cannot wrap.
    if (line.size() - at < 4)
        return false;
    for (size_t i = 0; i < 4; i++)
        if (std::toupper(static_cast<unsigned char>(line[at + i])) != "FILE"[i])
            return false;
    at += 4;
    while (at < line.size() && is_blank(line[at]))
        at++;
    // Quotes let a name hold blanks: FILE "Game (Track 1).bin" BINARY gives Game (Track 1).bin,
    // while FILE game.bin BINARY ends at the blank and gives game.bin. The file type after the
    // name is ignored.
    if (at < line.size() && line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos)
            return false;
        name = std::string(line.substr(at + 1, close - at - 1));
        return true;
    }
    size_t end = at;
    while (end < line.size() && !is_blank(line[end]))
        end++;
    name = std::string(line.substr(at, end - at));
    return true;
}

// Hashes the decoded raw sectors in order, not the bytes of the CHD file, so two CHDs that pack
// the same sectors differently get the same digest. The digest is set only once every sector has
// been read.
bool hash_chd(const fs::path &image, std::string &digest, std::string *error)
{
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) {
        set_error(error, "cannot decode image fingerprint: " + image.string());
        return false;
    }
    PsxSha256Context context;
    psx_sha256_init(&context);
    uint8_t sector[PS1::CD_RAW_SECTOR_BYTES];
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count; lba++) {
        if (!reader.ReadRawSector(lba, sector)) {
            set_error(error, "cannot finish decoding image fingerprint: " + image.string());
            return false;
        }
        psx_sha256_update(&context, sector, sizeof sector);
    }
    digest = hex_digest(context);
    return true;
}

// The CHD form of a range digest: the reader's raw or user-data sectors.
bool hash_chd_range(const fs::path &image, bool raw, uint64_t offset_bytes, uint64_t length_bytes,
                    std::string &digest, std::string *error)
{
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) {
        set_error(error, "cannot open stock CHD range: " + image.string());
        return false;
    }
    // Offsets and lengths count bytes of the chosen kind of sector, so this size must match the
    // read call picked below.
    const uint64_t sector_bytes = raw ? PS1::CD_RAW_SECTOR_BYTES : PS1::CD_USER_SECTOR_BYTES;
    const uint64_t count = reader.GetSectorCount();
    PsxSha256Context context;
    psx_sha256_init(&context);
    uint8_t sector[PS1::CD_RAW_SECTOR_BYTES];
    uint64_t position = offset_bytes;
    uint64_t left = length_bytes;
    while (left > 0) {
        // Each pass takes what it needs from one sector. For user data at offset 2000 with length
        // 100, the first pass hashes 48 bytes from the end of sector 0 and the second 52 from the
        // start of sector 1.
        const uint64_t lba = position / sector_bytes;
        // Checked before the sector number is narrowed to 32 bits, so a huge offset is refused and
        // cannot wrap to a valid sector.
        if (lba >= count) {
            set_error(error, "overlay expected range exceeds stock CHD");
            return false;
        }
        const bool read = raw ? reader.ReadRawSector(static_cast<uint32_t>(lba), sector)
                              : reader.ReadSector(static_cast<uint32_t>(lba), sector);
        if (!read) {
            set_error(error, "cannot decode stock CHD overlay range");
            return false;
        }
        const uint64_t in_sector = position % sector_bytes;
        const uint64_t piece = std::min(left, sector_bytes - in_sector);
        psx_sha256_update(&context, sector + in_sector, piece);
        position += piece;
        left -= piece;
    }
    digest = hex_digest(context);
    return true;
}

}  // namespace

// Hashes the file's bytes as they stand, whatever its format. The digest is left untouched on
// failure, and the optional opened flag tells a caller whether opening or a later step failed.
bool sha256_plain_file(const fs::path &path, std::string &digest, bool *opened)
{
    if (opened)
        *opened = false;
    const int fd = safe_file_open_read(path.c_str(), SAFE_FILE_NO_CAP, 0, nullptr, nullptr, 0);
    if (fd < 0)
        return false;
    if (opened)
        *opened = true;
    // The block is too big to put on the stack. A failed allocation gives null and not an
    // exception, so the function still reaches the close below.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kFileBlockBytes]);
    bool ok = block != nullptr;
    PsxSha256Context context;
    psx_sha256_init(&context);
    while (ok) {
        const ssize_t got = ::read(fd, block.get(), kFileBlockBytes);
        // A read broken off by a signal has delivered nothing, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        // Zero is the end of the file and leaves ok set, so an empty file gets the digest of empty
        // input.
        if (got <= 0)
            break;
        psx_sha256_update(&context, block.get(), static_cast<size_t>(got));
    }
    ::close(fd);
    if (ok)
        digest = hex_digest(context);
    return ok;
}

// Paths that are not cue sheets, CHDs included, come back unchanged. An empty result means
// failure, with the reason in error.
fs::path raw_image_path(const fs::path &disc_path, std::string *error)
{
    if (lower_extension(disc_path) != ".cue")
        return disc_path;
    bool unreadable = false;
    const std::optional<std::string> text = read_whole_file(disc_path, unreadable, kCueReadLimitBytes);
    if (!text) {
        set_error(error, "cannot open disc CUE: " + disc_path.string());
        return {};
    }
    std::string_view rest(*text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a line feed. Adding 1 to npos would give 0 and read the same text
        // again forever, so that case empties the rest.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A cue written on Windows ends its lines in CR LF; the CR is no
        // part of an unquoted name.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string name;
        // The first FILE line wins, and its name is taken relative to the cue's folder:
        // discs/game.cue naming ../img/a.bin gives img/a.bin.
        if (cue_file_name(line, name))
            return (disc_path.parent_path() / name).lexically_normal();
    }
    set_error(error, "disc CUE has no source file: " + disc_path.string());
    return {};
}

// An empty path counts as success with an empty digest, so callers must not take true to mean that
// a digest exists. After a failure the digest is empty as well.
bool sha256_file(const fs::path &path, std::string &digest, std::string *error)
{
    digest.clear();
    if (path.empty())
        return true;
    // The mount path decides whether this is a CHD, while the plain hash reads the data path.
    const DiscPathResolution resolved = resolve_disc_path(path);
    if (lower_extension(resolved.mount_path) == ".chd")
        return hash_chd(resolved.mount_path, digest, error);
    bool opened = false;
    if (!sha256_plain_file(resolved.data_path, digest, &opened)) {
        set_error(error, (opened ? "cannot finish fingerprinting image: " : "cannot fingerprint image: ") +
                             resolved.data_path.string());
        digest.clear();
        return false;
    }
    return true;
}

bool sha256_disc_range(const fs::path &disc_path, ModPatchTarget target, uint64_t offset_bytes,
                       uint64_t length_bytes, std::string &digest, std::string *error)
{
    // Everything except disc_user is counted in raw bytes.
    const bool raw = target != ModPatchTarget::disc_user;
    if (lower_extension(disc_path) == ".chd")
        return hash_chd_range(disc_path, raw, offset_bytes, length_bytes, digest, error);

    const fs::path image = raw_image_path(disc_path, error);
    if (image.empty())
        return false;
    uint64_t size_bytes = 0;
    const int fd = safe_file_open_read(image.c_str(), SAFE_FILE_NO_CAP, 0, &size_bytes, nullptr, 0);
    if (fd < 0) {
        set_error(error, "cannot open stock image range: " + image.string());
        return false;
    }
    // A raw image holds user byte p at (p / 2048) * 2352 + 24 + p % 2048.
    const bool user_in_raw = !raw && size_bytes % PS1::CD_RAW_SECTOR_BYTES == 0;
    PsxSha256Context context;
    psx_sha256_init(&context);
    uint8_t piece[kRangePieceBytes];
    uint64_t position = offset_bytes;
    uint64_t left = length_bytes;
    bool ok = true;
    while (ok && left > 0) {
        uint64_t piece_bytes = std::min(left, kRangePieceBytes);
        uint64_t file_offset = position;
        // Only user offsets into an image whose size is a multiple of 2352 need converting;
        // otherwise the position is the file offset. Position 5000 lies in sector 2 at byte 904,
        // so the file offset is 2 * 2352 + 24 + 904 = 5632, and the piece is cut to the 1144 user
        // bytes left in that sector.
        if (user_in_raw) {
            const uint64_t in_sector = position % PS1::CD_USER_SECTOR_BYTES;
            piece_bytes = std::min(piece_bytes, PS1::CD_USER_SECTOR_BYTES - in_sector);
            const uint64_t lba = position / PS1::CD_USER_SECTOR_BYTES;
            file_offset = lba * PS1::CD_RAW_SECTOR_BYTES + 24 + in_sector;
            // A sector number equal to the sector count gets past this test, but its offset
            // already lies beyond the end and is refused by the check below.
            if (lba > size_bytes / PS1::CD_RAW_SECTOR_BYTES)
                file_offset = UINT64_MAX;  // far past the end, and no overflow below
        }
        // The first comparison keeps the subtraction from wrapping, and adding offset and length
        // is avoided because the sum could overflow. With size 1000, offset 900 and a piece of
        // 200, only 100 bytes remain and the range is refused.
        if (file_offset > size_bytes || size_bytes - file_offset < piece_bytes) {
            set_error(error, "overlay expected range exceeds stock image");
            ok = false;
        } else if (!safe_file_read_exact(fd, piece, piece_bytes, file_offset)) {
            set_error(error, "cannot read stock image overlay range");
            ok = false;
        } else {
            psx_sha256_update(&context, piece, piece_bytes);
            position += piece_bytes;
            left -= piece_bytes;
        }
    }
    ::close(fd);
    // A failed range leaves the caller's digest as it was. A length of zero skips the loop and
    // gives the digest of empty input, whatever the offset.
    if (ok)
        digest = hex_digest(context);
    return ok;
}

}  // namespace KorvaneV4
