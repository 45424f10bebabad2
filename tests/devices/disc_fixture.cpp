/* disc_fixture.cpp: generators for test disc images (see disc_fixture.h).
** The EDC is the CD-ROM CRC-32; the ECC is the Reed-Solomon product code of
** ECMA-130 over GF(2^8) with polynomial 0x11D: P over 86 columns of 24 bytes,
** Q over 52 diagonals of 43 bytes, both starting at the header (byte 12).
*/
#include "disc_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace disc_fixture {

namespace {

// Makes disc images in memory, from single raw sectors with valid EDC and ECC up to a small ISO
// 9660 volume, and writes test files to a temporary folder. build_iso lays out plain 2048-byte
// sectors, and to_mode2_image wraps each of them in a 2352-byte raw sector. The sector builders
// store the EDC before calling fill_ecc, since the parity covers it. Both the parity and its check
// run on walk_code and on these lookup tables, which tables() builds once and shares.
struct Tables {
    uint8_t f[256];    /* x * alpha */
    uint8_t b[256];    /* x / (1 + alpha) */
    uint32_t edc[256];
    Tables()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            f[i] = static_cast<uint8_t>(j);
            // i ^ j is i times (1 + alpha), so storing i there gives the division. The product
            // differs for each i, so all 256 entries get filled: i = 0x80 has j = 0x1D and sets
            // b[0x9D] to 0x80.
            b[i ^ j] = static_cast<uint8_t>(i);
            uint32_t e = i;
            for (int k = 0; k < 8; k++)
                e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
        }
    }
};

const Tables& tables()
{
    // Built at the first call; C++ makes the initialisation of a local static run once even when
    // threads race for it.
    static const Tables t;
    return t;
}

/* Walks one product code: major_count codewords of minor_count data bytes
** each, visiting src with the stepping rules of ECMA-130. */
template <typename Visit>
void walk_code(std::size_t major_count, std::size_t minor_count, std::size_t major_mult,
               std::size_t minor_inc, Visit visit)
{
    const std::size_t size = major_count * minor_count;
    for (std::size_t major = 0; major < major_count; major++) {
        // For P (major_mult 2) this is just the column number. For Q, codewords go in pairs that
        // start 86 bytes apart, one on the even and one on the odd byte: major 3 starts at 87.
        std::size_t index = (major >> 1) * major_mult + (major & 1);
        for (std::size_t minor = 0; minor < minor_count; minor++) {
            visit(major, index);
            index += minor_inc;
            // One subtraction is enough because the step is smaller than size. P ends at 85 + 23 *
            // 86 = 2063 and does not wrap; Q steps by 88 through 2236 bytes and does.
            if (index >= size)
                index -= size;
        }
    }
}

void compute_block(const uint8_t* src, std::size_t major_count, std::size_t minor_count,
                   std::size_t major_mult, std::size_t minor_inc, uint8_t* dest)
{
    const Tables& t = tables();
    std::vector<uint8_t> a(major_count, 0), b(major_count, 0);
    walk_code(major_count, minor_count, major_mult, minor_inc,
              [&](std::size_t major, std::size_t index) {
                  // Horner's rule with the multiplication last, so a ends up one factor of alpha
                  // ahead of the plain polynomial value; the solution for p0 below counts on that.
                  a[major] = t.f[a[major] ^ src[index]];
                  b[major] ^= src[index];
              });
    for (std::size_t major = 0; major < major_count; major++) {
        // Solves the two conditions that check_block tests, a zero sum and a zero value at alpha,
        // for the two parity bytes. If the last data byte is 1 and the rest are 0, a = 2 and b =
        // 1, so p0 = (4 ^ 1) / 3 = 3 and the second byte is 3 ^ 1 = 2.
        const uint8_t p0 = t.b[t.f[a[major]] ^ b[major]];
        dest[major] = p0;
        dest[major + major_count] = static_cast<uint8_t>(p0 ^ b[major]);
    }
}

bool check_block(const uint8_t* src, std::size_t major_count, std::size_t minor_count,
                 std::size_t major_mult, std::size_t minor_inc, const uint8_t* parity)
{
    const Tables& t = tables();
    std::vector<uint8_t> horner(major_count, 0), sum(major_count, 0);
    walk_code(major_count, minor_count, major_mult, minor_inc,
              [&](std::size_t major, std::size_t index) {
                  // The multiplication comes first here, unlike in compute_block, so the two
                  // parity bytes can be added as the last two terms of the same polynomial.
                  horner[major] = static_cast<uint8_t>(t.f[horner[major]] ^ src[index]);
                  sum[major] ^= src[index];
              });
    for (std::size_t major = 0; major < major_count; major++) {
        uint8_t h = horner[major];
        h = static_cast<uint8_t>(t.f[h] ^ parity[major]);
        h = static_cast<uint8_t>(t.f[h] ^ parity[major + major_count]);
        const uint8_t s = sum[major] ^ parity[major] ^ parity[major + major_count];
        if (h != 0 || s != 0)
            return false;
    }
    return true;
}

// Packs two decimal digits, 59 to 0x59; v must be below 100.
uint8_t bcd(uint32_t v)
{
    return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

void put_header(uint8_t* s, uint32_t lba, uint8_t mode)
{
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s, sync, 12);
    // Sector 0 lies two seconds, 150 frames, into the disc: lba 16 becomes 166, or 00:02:16.
    const uint32_t pos = lba + 150;
    s[12] = bcd(pos / 4500);
    s[13] = bcd((pos / 75) % 60);
    s[14] = bcd(pos % 75);
    s[15] = mode;
}

void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ISO 9660 stores the number in both byte orders, 8 bytes in all: 2048 gives 00 08 00 00 00 00 08
// 00.
void put733(uint8_t* p, uint32_t v)
{
    put_le32(p, v);
    for (int i = 0; i < 4; i++)
        p[4 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void put723(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

/* Records packed into whole sectors; none crosses a sector boundary. */
Bytes pack_directory(const std::vector<Bytes>& records)
{
    // Starts with one sector, so even an empty list gives a full sector of zeros.
    Bytes out(USER, 0);
    std::size_t pos = 0;
    for (const Bytes& r : records) {
        // A 34-byte record at offset 2040 would end past 2048, so it moves to the next sector and
        // the 8 bytes before it stay zero.
        if (pos % USER + r.size() > USER) {
            pos = (pos / USER + 1) * USER;
        }
        // pos is at most out.size() here and a record is smaller than a sector, so one more sector
        // is enough.
        if (pos + r.size() > out.size())
            out.resize(out.size() + USER, 0);
        std::memcpy(out.data() + pos, r.data(), r.size());
        pos += r.size();
    }
    return out;
}

} // namespace

// Starts from 0 and has no final inversion, so a run of zeros gives 0.
uint32_t edc(const uint8_t* data, std::size_t length_bytes)
{
    const Tables& t = tables();
    uint32_t e = 0;
    for (std::size_t i = 0; i < length_bytes; i++)
        e = (e >> 8) ^ t.edc[(e ^ data[i]) & 0xFF];
    return e;
}

void fill_ecc(uint8_t* sector)
{
    // P must be written first: Q runs over 2236 bytes, which are the 2064 that P protects and the
    // 172 bytes of P parity.
    compute_block(sector + 0xC, 86, 24, 2, 86, sector + 0x81C);
    compute_block(sector + 0xC, 52, 43, 86, 88, sector + 0x8C8);
}

bool ecc_is_consistent(const uint8_t* sector)
{
    // Works on a copy because the header may be blanked; the caller must pass a whole raw sector.
    Bytes s(sector, sector + RAW);
    if (s[15] == 2)
        std::memset(s.data() + 12, 0, 4); /* Mode 2 parity leaves the header out */
    return check_block(s.data() + 0xC, 86, 24, 2, 86, s.data() + 0x81C) &&
           check_block(s.data() + 0xC, 52, 43, 86, 88, s.data() + 0x8C8);
}

Bytes mode2_form1_sector(uint32_t lba, const uint8_t* user2048, uint8_t submode)
{
    Bytes s(RAW, 0);
    put_header(s.data(), lba, 2);
    // The subheader is stored twice, at bytes 16 and 20, and both copies must agree.
    const uint8_t sub[4] = {0, 0, submode, 0};
    std::memcpy(s.data() + 16, sub, 4);
    std::memcpy(s.data() + 20, sub, 4);
    std::memcpy(s.data() + 24, user2048, USER);
    // Covers bytes 16 to 2071, subheader and user data. The header is left out, so the same data
    // has the same EDC at any lba.
    put_le32(s.data() + 2072, edc(s.data() + 16, 8 + USER));
    // The header is set aside and zeroed while the parity is made, then put back.
    // ecc_is_consistent blanks it the same way, so the two must change together.
    uint8_t header[4];
    std::memcpy(header, s.data() + 12, 4);
    std::memset(s.data() + 12, 0, 4);
    fill_ecc(s.data());
    std::memcpy(s.data() + 12, header, 4);
    return s;
}

Bytes mode1_sector(uint32_t lba, const uint8_t* user2048)
{
    Bytes s(RAW, 0);
    put_header(s.data(), lba, 1);
    std::memcpy(s.data() + 16, user2048, USER);
    // Unlike Mode 2, this covers the sync and header too, and the parity is made with the header
    // in place.
    put_le32(s.data() + 2064, edc(s.data(), 2064));
    fill_ecc(s.data());
    return s;
}

Bytes to_mode2_image(const Bytes& user, uint32_t first_lba)
{
    Bytes out;
    // Rounds up: 2049 bytes take two sectors, and no bytes give an empty image.
    const std::size_t count = (user.size() + USER - 1) / USER;
    out.reserve(count * RAW);
    Bytes chunk(USER);
    for (std::size_t i = 0; i < count; i++) {
        // The buffer is reused, so without this a short last sector would end in bytes of the one
        // before it.
        std::fill(chunk.begin(), chunk.end(), 0);
        std::memcpy(chunk.data(), user.data() + i * USER, std::min(USER, user.size() - i * USER));
        Bytes s = mode2_form1_sector(first_lba + static_cast<uint32_t>(i), chunk.data());
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// The bytes stay within 0x40 to 0x7F, so the sync pattern of a data sector cannot turn up in them.
Bytes audio_sectors(std::size_t count, uint8_t seed)
{
    Bytes out(count * RAW);
    for (std::size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<uint8_t>(0x40 + ((i * 7 + seed) % 64)); /* never 0x00 or 0xFF */
    return out;
}

Bytes pattern(std::size_t n, uint8_t seed)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; i++)
        out[i] = static_cast<uint8_t>((i * 31 + (i >> 8) + seed) & 0xFF);
    return out;
}

// Pads the record to an even length: "DATA.BIN;1" needs 33 + 10 = 43 bytes and gets 44. The length
// is kept in one byte, so an identifier may have at most 221 characters.
Bytes dir_record(const std::string& identifier, uint32_t lba, uint32_t size_bytes, bool is_dir)
{
    std::size_t length = 33 + identifier.size();
    length += length & 1;
    Bytes r(length, 0);
    r[0] = static_cast<uint8_t>(length);
    put733(r.data() + 2, lba);
    put733(r.data() + 10, size_bytes);
    r[25] = is_dir ? 0x02 : 0x00;
    put723(r.data() + 28, 1);
    r[32] = static_cast<uint8_t>(identifier.size());
    std::memcpy(r.data() + 33, identifier.data(), identifier.size());
    return r;
}

// Changes only the root record inside the volume descriptor in sector 16, at offset 156. The
// directory sectors keep their own entries for the root, so the two can be made to differ.
void set_root(Bytes& volume, uint32_t lba, uint32_t size_bytes)
{
    uint8_t* root = volume.data() + 16 * USER + 156;
    put733(root + 2, lba);
    put733(root + 10, size_bytes);
}

Bytes build_iso(const std::string& volume_id, const std::vector<IsoFile>& files,
                std::size_t min_sectors)
{
    // lba and sectors hold placeholders until the sizing and layout loops below fill them in.
    struct Dir {
        std::string name;
        std::vector<std::size_t> files;
        uint32_t lba = 0;
        uint32_t sectors = 1;
    };
    std::vector<Dir> dirs(1); /* dirs[0] is the root */
    std::vector<std::string> leaf(files.size());
    for (std::size_t i = 0; i < files.size(); i++) {
        const std::string& p = files[i].path;
        // Only the first slash splits the path, so folders are one level deep.
        std::size_t slash = p.find('/');
        std::size_t d = 0;
        if (slash != std::string::npos) {
            const std::string dname = p.substr(0, slash);
            d = 0;
            for (std::size_t k = 1; k < dirs.size(); k++)
                if (dirs[k].name == dname)
                    d = k;
            // Index 0 doubles as "not found", because the search starts at 1 and leaves the root
            // out.
            if (d == 0) {
                dirs.push_back(Dir{dname, {}, 0, 1});
                d = dirs.size() - 1;
            }
            leaf[i] = p.substr(slash + 1);
        } else {
            leaf[i] = p;
        }
        dirs[d].files.push_back(i);
    }

    /* Sizes first (they depend on names only), then extents. */
    auto records_of = [&](std::size_t d, const std::vector<uint32_t>& file_lba) {
        std::vector<Bytes> recs;
        // The one-byte identifiers 0 and 1 stand for the directory itself and its parent. The
        // parent is the root for each directory here, the root included.
        recs.push_back(dir_record(std::string(1, '\0'), dirs[d].lba, dirs[d].sectors * USER, true));
        recs.push_back(dir_record(std::string(1, '\1'), dirs[0].lba, dirs[0].sectors * USER, true));
        if (d == 0)
            for (std::size_t k = 1; k < dirs.size(); k++)
                recs.push_back(dir_record(dirs[k].name, dirs[k].lba, dirs[k].sectors * USER, true));
        // The sizing pass hands in an empty file_lba and gets extent 0; that does not change the
        // length of a record.
        for (std::size_t i : dirs[d].files)
            recs.push_back(dir_record(leaf[i] + ";1", file_lba.empty() ? 0 : file_lba[i],
                                      static_cast<uint32_t>(files[i].data.size()), false));
        return recs;
    };
    for (std::size_t d = 0; d < dirs.size(); d++)
        dirs[d].sectors = static_cast<uint32_t>(pack_directory(records_of(d, {})).size() / USER);
    uint32_t next = ISO_ROOT_LBA;
    for (Dir& d : dirs) {
        d.lba = next;
        next += d.sectors;
    }
    std::vector<uint32_t> file_lba(files.size());
    for (std::size_t i = 0; i < files.size(); i++) {
        file_lba[i] = next;
        // An empty file still takes a sector, so no two files share an extent.
        next += static_cast<uint32_t>(std::max<std::size_t>(1, (files[i].data.size() + USER - 1) / USER));
    }
    // min_sectors can only pad the volume with zero sectors; it does not cut the contents short.
    const std::size_t total = std::max<std::size_t>(next, min_sectors);

    Bytes vol(total * USER, 0);
    uint8_t* pvd = vol.data() + 16 * USER;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 8, ' ', 32);
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, volume_id.data(), std::min<std::size_t>(32, volume_id.size()));
    put733(pvd + 80, static_cast<uint32_t>(total));
    put723(pvd + 120, 1);
    put723(pvd + 124, 1);
    put723(pvd + 128, USER);
    Bytes root_rec = dir_record(std::string(1, '\0'), dirs[0].lba, dirs[0].sectors * USER, true);
    // A record with a one-byte identifier is exactly 34 bytes, the room the descriptor has for it.
    std::memcpy(pvd + 156, root_rec.data(), 34);
    uint8_t* term = vol.data() + 17 * USER;
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;

    // Packs again, now with the real extents. The records are as long as in the sizing pass, so
    // each directory fills exactly the sectors set aside for it.
    for (std::size_t d = 0; d < dirs.size(); d++) {
        Bytes packed = pack_directory(records_of(d, file_lba));
        std::memcpy(vol.data() + dirs[d].lba * USER, packed.data(), packed.size());
    }
    for (std::size_t i = 0; i < files.size(); i++)
        if (!files[i].data.empty())
            std::memcpy(vol.data() + file_lba[i] * USER, files[i].data.data(), files[i].data.size());
    return vol;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so the name needs a writable string, which then
    // holds the real folder.
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvane-disc-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // program.
    std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const Bytes& bytes) const
{
    const std::filesystem::path p = dir_ / name;
    // Lets a name carry folders, such as "Sub/Game.BIN".
    std::filesystem::create_directories(p.parent_path());
    // An existing file is replaced, and the stream closes on return, so the caller can open the
    // path at once.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::filesystem::path TempDir::write_text(const std::string& name, const std::string& text) const
{
    // Goes through the binary writer, so line ends and zero bytes reach the disk as given.
    return write(name, Bytes(text.begin(), text.end()));
}

} // namespace disc_fixture
