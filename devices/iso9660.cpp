/* iso9660.cpp: the ISO9660 file system of a mounted image, for the boot path.
** Owns: the primary volume descriptor at LBA 16, directory listings, file
** lookup in the root and in directories directly below it, file reads.
** Every sector comes through ReadSector, so CUE/BIN and single-file images
** share this code. Nothing is cached between calls.
**
** Directory data is untrusted: a stated extent length is cut to what the
** image and the volume hold, and to DIR_MAX_BYTES, before any buffer is
** sized from it (a sparse image can claim a 4 GiB directory in a few KB);
** records are decoded only when they end inside the buffer, and identifiers
** never run past their record. An allocation that fails anyway stays inside:
** the methods give their empty, false or 0 result, never an exception.
*/
#include "devices/iso_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace PS1 {

namespace {

constexpr uint32_t PVD_LBA = 16;
constexpr std::size_t DIR_RECORD_FIXED_BYTES = 33; /* identifier starts here */
/* Real console directories span a few sectors; 1,024 sectors is far past any. */
constexpr uint64_t DIR_MAX_BYTES = 1024 * CD_USER_SECTOR_BYTES;

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string upper_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

uint32_t ISOReader::Read733(const uint8_t* field) const
{
    return le32(field); /* the little-endian half of a both-endian field */
}

bool ISOReader::ParseVolumeDescriptor()
{
    uint8_t pvd[CD_USER_SECTOR_BYTES];
    if (!ReadSector(PVD_LBA, pvd))
        return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    std::string id;
    for (int i = 0; i < 32; i++) {
        const char c = static_cast<char>(pvd[40 + i]);
        if (c != '\0' && c != ' ')
            id.push_back(c);
    }
    volume_id = id;
    volume_sectors = Read733(pvd + 80);
    root_lba = Read733(pvd + 156 + 2);
    root_size = Read733(pvd + 156 + 10);
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const
{
    const std::size_t record_bytes = record[0];
    if (record_bytes < DIR_RECORD_FIXED_BYTES)
        return false;
    entry.lba = Read733(record + 2);
    entry.size = Read733(record + 10);
    entry.is_directory = (record[25] & 0x02) != 0;
    const std::size_t id_bytes = record[32];
    if (id_bytes == 0)
        return false;
    /* A record of exactly 33 bytes has no room for its identifier. */
    const std::size_t limit = std::min(id_bytes, record_bytes - DIR_RECORD_FIXED_BYTES);
    if (limit == 0)
        return false;
    if (id_bytes == 1 && (record[33] == 0 || record[33] == 1)) {
        entry.name = record[33] == 0 ? "." : "..";
        return true;
    }
    std::size_t n = 0;
    while (n < limit && record[33 + n] != ';')
        n++;
    entry.name.assign(reinterpret_cast<const char*>(record + 33), n);
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t length_bytes)
{
    try {
        return list_directory(lba, length_bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<ISOFileEntry> ISOReader::list_directory(uint32_t lba, uint32_t length_bytes)
{
    std::vector<ISOFileEntry> out;
    if (!is_open || lba == 0 || length_bytes == 0)
        return out;
    /* Cap before allocating: a directory cannot extend past the image, is
    ** never larger than the volume its descriptor states, and never larger
    ** than DIR_MAX_BYTES. */
    const uint32_t total = GetSectorCount();
    if (lba >= total)
        return out;
    const uint64_t available = static_cast<uint64_t>(total - lba) * CD_USER_SECTOR_BYTES;
    uint64_t length = std::min({static_cast<uint64_t>(length_bytes), available, DIR_MAX_BYTES});
    if (volume_sectors != 0)
        length = std::min<uint64_t>(length, static_cast<uint64_t>(volume_sectors) * CD_USER_SECTOR_BYTES);
    const uint64_t sectors = (length + CD_USER_SECTOR_BYTES - 1) / CD_USER_SECTOR_BYTES;

    std::vector<uint8_t> buf(sectors * CD_USER_SECTOR_BYTES, 0);
    for (uint64_t i = 0; i < sectors; i++)
        if (!ReadSector(lba + static_cast<uint32_t>(i), buf.data() + i * CD_USER_SECTOR_BYTES))
            return out;

    uint64_t pos = 0;
    while (pos < length) {
        const uint32_t record_bytes = buf[pos];
        if (record_bytes > 0) {
            if (pos + record_bytes > buf.size())
                break;
            ISOFileEntry e;
            if (ParseDirectoryRecord(buf.data() + pos, e) && e.name != "." && e.name != "..")
                out.push_back(std::move(e));
            pos += record_bytes;
        } else {
            /* Records never cross a sector: the zero is padding to its end,
            ** unless the sector holds nothing at all. */
            if (pos % CD_USER_SECTOR_BYTES == 0)
                break;
            pos = (pos / CD_USER_SECTOR_BYTES + 1) * CD_USER_SECTOR_BYTES;
        }
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory)
{
    try {
        return list_named_directory(directory);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::vector<ISOFileEntry> ISOReader::list_named_directory(const std::string& directory)
{
    if (!is_open)
        return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
    if (directory.empty())
        return root;
    const std::string wanted = upper_ascii(directory);
    for (const ISOFileEntry& e : root)
        if (e.is_directory && upper_ascii(e.name) == wanted)
            return ListFilesByLBA(e.lba, e.size != 0 ? e.size : CD_USER_SECTOR_BYTES);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry)
{
    try {
        return find_file(path, entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ISOReader::find_file(const std::string& path, ISOFileEntry& entry)
{
    if (!is_open)
        return false;
    std::size_t sep = path.find('/');
    if (sep == std::string::npos)
        sep = path.find('\\');
    std::string directory;
    std::string name = path;
    if (sep != std::string::npos) {
        directory = path.substr(0, sep);
        name = path.substr(sep + 1);
    }
    const std::string wanted = upper_ascii(name);
    for (const ISOFileEntry& e : ListFiles(directory))
        if (upper_ascii(e.name) == wanted) {
            ISOFileEntry copy = e; /* may throw; the move into entry cannot */
            entry = std::move(copy);
            return true;
        }
    return false;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t maximum_bytes)
{
    ISOFileEntry entry;
    if (!buffer || !FindFile(path, entry))
        return 0;
    const uint64_t wanted = std::min<uint64_t>(maximum_bytes, entry.size);
    uint64_t copied = 0;
    uint8_t sector[CD_USER_SECTOR_BYTES];
    for (uint64_t lba = entry.lba; copied < wanted; lba++) {
        if (!is_open || lba > UINT32_MAX || !ReadSector(static_cast<uint32_t>(lba), sector))
            break;
        const uint64_t n = std::min<uint64_t>(CD_USER_SECTOR_BYTES, wanted - copied);
        std::memcpy(buffer + copied, sector, n);
        copied += n;
    }
    return copied;
}

uint32_t ISOReader::GetFileSize(const std::string& path)
{
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

} // namespace PS1
