// Mod archives: whole-file reads, the central-directory walk, entry names
// and entry data, over archives the zip tool makes and archives crafted
// where a field must hold what zip never writes.
#include "mods/mod_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/checksum.h"
#include "temp_cwd.h"
#include "zip_fixture.h"

using namespace KorvaneV4;
using namespace zip_fixture;
namespace fs = std::filesystem;

namespace {

// Reads and walks an archive file; the test fails where either refuses.
std::vector<ZipEntry> walk(const Bytes &archive)
{
    std::vector<ZipEntry> entries;
    std::string error;
    // EXPECT is used because gtest's fatal ASSERT macros need a void function. After a refusal the
    // caller still gets a vector, so tests that index into it first assert its size.
    EXPECT_TRUE(read_zip_directory(archive, entries, &error)) << error;
    return entries;
}

// Counterpart of walk for archives that are refused: returns the error text. The one entry put in
// beforehand shows, by the count, that a refused walk neither clears the caller's vector nor adds
// what it had already parsed.
std::string walk_error(const Bytes &archive)
{
    std::vector<ZipEntry> entries(1);  // must stay as it is
    std::string error;
    EXPECT_FALSE(read_zip_directory(archive, entries, &error));
    EXPECT_EQ(entries.size(), 1u);
    return error;
}

bool have_zip_tool()
{
    // The shell's exit status is zero when the tool is found. A failed std::system call gives -1,
    // which also counts as not found.
    return std::system("command -v zip >/dev/null 2>&1") == 0;
}

}  // namespace

// ---- read_file --------------------------------------------------------------

TEST(ModReadFile, ReadsWholeFilesAndNamesThePathItCannotOpen)
{
    // Comes before the writes because the files are named relative to the working directory, and
    // the expected error texts repeat those relative names.
    TempCwd cwd;
    write_bytes("data.bin", mixed_content(70000, 3));
    write_bytes("empty.bin", {});
    fs::create_directory("folder");

    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(read_file("data.bin", out, &error)) << error;
    EXPECT_EQ(out, mixed_content(70000, 3));
    // out still holds the 70000 bytes of the read before, so an empty result shows that a read
    // replaces the old content and does not append to it.
    ASSERT_TRUE(read_file("empty.bin", out, &error)) << error;
    EXPECT_TRUE(out.empty());

    // A marker value: the three refusals that follow have to leave it alone, which the last line
    // of the test checks once for all of them.
    out = {1, 2, 3};
    EXPECT_FALSE(read_file("missing.bin", out, &error));
    EXPECT_EQ(error, "cannot open missing.bin");
    EXPECT_FALSE(read_file("folder", out, &error));
    EXPECT_EQ(error, "cannot open folder");
    EXPECT_FALSE(read_file("missing.bin", out, nullptr));  // no text wanted, same answer
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ModReadFile, TakesExactlyTheLimitAndRefusesOneByteMore)
{
    TempCwd cwd;
    // Sparse files: no disk space, and reading the holes is cheap.
    for (uint64_t size : {kModReadFileLimitBytes, kModReadFileLimitBytes + 1}) {
        int fd = ::open("big.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Growing the file with ftruncate makes its size exactly the wanted one without writing
        // data. O_TRUNC above starts the second pass from an empty file again.
        ASSERT_EQ(::ftruncate(fd, (off_t)size), 0);
        ::close(fd);
        // Declared inside the loop so that the buffer of the first, full-size read is freed before
        // the second pass.
        std::vector<uint8_t> out;
        std::string error;
        bool ok = read_file("big.bin", out, &error);
        // The limit is inclusive: a file of exactly kModReadFileLimitBytes is read whole, and the
        // refusal starts one byte later.
        if (size == kModReadFileLimitBytes) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(out.size(), size);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "archive is too large");
        }
    }
}

TEST(ModReadFile, RefusesAFileThatYieldsFewerBytesThanItsSize)
{
    // sysfs attributes report 4096 bytes and hold a few: the read comes up
    // short, as it would for a file cut while it is read.
    const char *path = "/sys/devices/system/cpu/online";
    struct stat st;
    // A small size could be the real one, and then nothing would come up short. With eight CPUs
    // online the file holds "0-7" and a newline, 4 bytes against a reported 4096.
    if (::stat(path, &st) != 0 || st.st_size <= 64)
        GTEST_SKIP() << path << " is not there or reports its real size; no short file to read";
    std::vector<uint8_t> out{7};
    std::string error;
    EXPECT_FALSE(read_file(path, out, &error));
    // The open works here, so the text says "read" where a missing file or a folder gives "cannot
    // open".
    EXPECT_EQ(error, std::string("cannot read ") + path);
    EXPECT_EQ(out, std::vector<uint8_t>{7});
}

// ---- archives made by the zip tool -----------------------------------------

class ModArchiveZipTool : public ::testing::Test {
protected:
    // Gives the archives a large file, a nested folder, a tiny file and an empty one, so that
    // stored, deflated and folder entries all occur.
    void SetUp() override
    {
        // GTEST_FAIL is fatal, and gtest does not run the test body after a fatal failure in
        // SetUp. A missing tool therefore shows as a failure, not as a skipped test.
        if (!have_zip_tool())
            GTEST_FAIL() << "the zip tool is missing (tools/packages.txt lists it; ./korvane.sh install)";
        write_bytes("f.txt", mixed_content(150000, 1));
        fs::create_directories("assets/sub");
        write_bytes("assets/a.bin", mixed_content(3000, 2));
        write_bytes("assets/sub/b.txt", bytes_of("hello\n"));
        write_bytes("assets/empty.txt", {});
    }
    // A member is constructed before SetUp runs, so the source files and the archives land in this
    // directory.
    TempCwd cwd;
};

TEST_F(ModArchiveZipTool, EveryEntryEqualsItsSourceFile)
{
    struct Case {
        const char *command;
        const char *archive;
        uint16_t method;  // of every file entry with data
        bool streamed;    // written with a data descriptor (flag bit 3)
    };
    // The fourth command reads its data from a pipe but writes to a redirected file. zip can seek
    // back there and fill in the local header, so the flag stays clear; in the third command the
    // output is itself a pipe.
    const Case cases[] = {
        {"zip -q -0 a.zip f.txt", "a.zip", 0, false},
        {"zip -q -9 a.zip f.txt", "a.zip", 8, false},
        {"zip -q - f.txt | cat > a.zip", "a.zip", 8, true},
        {"cat f.txt | zip -q - - > a.zip", "a.zip", 8, false},  // entry "-", from standard input
        {"zip -q -r a.zip assets", "a.zip", 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // zip adds to an archive that already exists, so without this the entries of the previous
        // command would still be in it.
        fs::remove(c.archive);
        ASSERT_TRUE(run(c.command));
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(read_file(c.archive, archive, &error)) << error;
        // Offset 6 of the first local header holds the flags, and 8 is bit 3. This confirms that
        // zip really produced the layout the case is meant to cover.
        EXPECT_EQ((get16(archive, 6) & 8) != 0, c.streamed);

        std::vector<ZipEntry> entries = walk(archive);
        ASSERT_FALSE(entries.empty());
        bool saw_folder = false;
        for (const ZipEntry &e : entries) {
            SCOPED_TRACE(e.name);
            // Data from standard input is stored under the name "-", which is no file on disk; its
            // source is f.txt.
            fs::path source = e.name == "-" ? "f.txt" : e.name;
            // The marker byte has to disappear even for folders and empty files, where reading
            // succeeds with no data.
            std::vector<uint8_t> data{0xEE};
            ASSERT_TRUE(read_zip_entry(archive, e, data, &error)) << error;
            if (e.directory) {
                EXPECT_TRUE(fs::is_directory(source));
                EXPECT_TRUE(data.empty());
                saw_folder |= e.name == "assets/";
                continue;
            }
            Bytes expected = read_bytes(source);
            EXPECT_EQ(data, expected);
            EXPECT_EQ(e.crc32, crc32_compute(expected.data(), expected.size()));
            // Leaves out the empty file and the 6-byte b.txt, while the 3000-byte and 150000-byte
            // files are held to the expected method.
            if (expected.size() > 1000) {  // zip stores what Deflate cannot shrink
                EXPECT_EQ(e.method, c.method);
            }
        }
        // Only the recursive command contains "-r". The check proves that the folder branch ran
        // there, and that no "assets/" entry turned up in the other archives.
        EXPECT_EQ(saw_folder, std::string(c.command).find("-r") != std::string::npos);
    }
}

TEST_F(ModArchiveZipTool, RefusesEncryptionOtherMethodsAndZip64)
{
    struct Case {
        const char *command;
        const char *error;
    };
    const Case cases[] = {
        {"zip -q -P pw a.zip f.txt", "encrypted ZIP entries are not supported"},
        {"zip -q -Z bzip2 a.zip f.txt", "ZIP compression method is not supported"},
        {"zip -q -fz a.zip f.txt", "ZIP central directory is invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove("a.zip");
        ASSERT_TRUE(run(c.command));
        Bytes archive = read_bytes("a.zip");
        EXPECT_EQ(walk_error(archive), c.error);
    }
    // The last two refusals are for the reasons given, not some other field.
    ASSERT_TRUE(run("rm a.zip && zip -q -Z bzip2 a.zip f.txt"));
    // Offset 10 of a central header is the compression method, and 12 is the number of bzip2. The
    // archive is built anew because the loop left the one from -fz behind.
    EXPECT_EQ(get16(read_bytes("a.zip"), central_header_offset(read_bytes("a.zip"), 0) + 10), 12);
    ASSERT_TRUE(run("rm a.zip && zip -q -fz a.zip f.txt"));
    Bytes zip64 = read_bytes("a.zip");
    // Offset 16 of the end record is the directory's offset. All ones there means that the real
    // value stands in the ZIP64 record.
    EXPECT_EQ(get32(zip64, end_record_offset(zip64) + 16), 0xFFFFFFFFu);
}

// ---- the end record ---------------------------------------------------------

TEST(ModArchiveEndRecord, IsFoundBehindTheLongestCommentAndNotOneByteFurther)
{
    TempCwd cwd;
    // zip -z keeps only the start of a long comment; Python writes all of it.
    ASSERT_TRUE(run("python3 -c \"import zipfile\n"
                    "with zipfile.ZipFile('c.zip', 'w') as z:\n"
                    "    z.writestr('f.txt', b'behind a long comment')\n"
                    "    z.comment = b'#' * 65535\""));
    Bytes archive = read_bytes("c.zip");
    // 65535 is the most the 16-bit comment length can hold. With the 22 fixed bytes, the record
    // starts 65557 bytes before the end of the file.
    ASSERT_EQ(get16(archive, end_record_offset(archive) + 20), 65535);
    std::vector<ZipEntry> entries = walk(archive);
    ASSERT_EQ(entries.size(), 1u);
    std::vector<uint8_t> data;
    EXPECT_TRUE(read_zip_entry(archive, entries[0], data, nullptr));
    EXPECT_EQ(data, bytes_of("behind a long comment"));

    // The record itself is unchanged but now starts 65558 bytes before the end, one byte beyond
    // the farthest place a valid one can have.
    archive.push_back('#');
    EXPECT_EQ(walk_error(archive), "ZIP end record is missing");
}

TEST(ModArchiveEndRecord, RefusesShortFilesAndDirectoriesOutsideTheFile)
{
    Bytes empty_zip = build_zip({});
    EXPECT_TRUE(walk(empty_zip).empty());  // the installer reports the missing manifest
    // An end record alone takes 22 bytes, so 21 are too few for any archive. The 22 zero bytes
    // below are long enough but carry no signature, hence the different text.
    EXPECT_EQ(walk_error(Bytes(empty_zip.begin(), empty_zip.end() - 1)), "not a ZIP archive");
    EXPECT_EQ(walk_error(Bytes(22, 0)), "ZIP end record is missing");

    Bytes archive = build_zip({stored_entry("f.txt", bytes_of("data"))});
    size_t end = end_record_offset(archive);
    Bytes moved = archive;  // the directory now ends one byte past the file
    // Offset 12 is the directory's size and offset 16 its start. The new size makes start plus
    // size equal the file size plus one: in a 112-byte file with the directory at 39 it would be
    // 74, as 39 + 74 = 113.
    put32(moved, end + 12, (uint32_t)(moved.size() + 1 - get32(moved, end + 16)));
    EXPECT_EQ(walk_error(moved), "ZIP central directory is invalid");
}

// ---- the directory walk -----------------------------------------------------

TEST(ModArchiveDirectory, ReadsUpTo4096Entries)
{
    std::vector<CraftedEntry> entries;
    for (int i = 0; i < 4096; i++)
        entries.push_back(stored_entry("e" + std::to_string(i), {}));
    Bytes archive = build_zip(entries);
    std::vector<ZipEntry> walked = walk(archive);
    ASSERT_EQ(walked.size(), 4096u);
    EXPECT_EQ(walked[4095].name, "e4095");

    // Offset 10 is the total entry count. The text shows that the count itself is refused: a walk
    // that ran out of headers would say "ZIP entry record is invalid", as the test with one header
    // too many expects.
    put16(archive, end_record_offset(archive) + 10, 4097);
    EXPECT_EQ(walk_error(archive), "ZIP central directory is invalid");
}

TEST(ModArchiveDirectory, LimitsThePromisedSizesOfAllEntriesTogether)
{
    // Builds an entry that claims a size without carrying data, so the limit can be tested with
    // tiny archives.
    auto promising = [](const std::string &name, uint32_t size) {
        CraftedEntry e = stored_entry(name, {});
        e.uncompressed_size = size;  // no data: the walk reads none
        return e;
    };
    // 0x08000000 is 128 MiB, so two entries promise exactly 256 MiB, which is still accepted. One
    // byte more in the second entry is refused, although neither entry is over the limit alone.
    EXPECT_EQ(walk(build_zip({promising("a", 0x08000000), promising("b", 0x08000000)})).size(), 2u);
    EXPECT_EQ(walk_error(build_zip({promising("a", 0x08000000), promising("b", 0x08000001)})),
              "expanded archive exceeds the size limit");
    // Folders count too.
    EXPECT_EQ(walk_error(build_zip({promising("a", 0x08000000), promising("d/", 0x08000001)})),
              "expanded archive exceeds the size limit");
}

TEST(ModArchiveDirectory, RefusesHeadersOutsideTheFileOrWithoutTheirSignature)
{
    Bytes archive = build_zip({stored_entry("a.txt", bytes_of("one")), stored_entry("b.txt", bytes_of("two"))});
    size_t second = central_header_offset(archive, 1);

    Bytes bad_signature = archive;
    // The first header stays valid, so the walk has already parsed an entry when it fails;
    // walk_error checks that this entry does not reach the caller.
    bad_signature[second] ^= 1;
    EXPECT_EQ(walk_error(bad_signature), "ZIP entry record is invalid");

    Bytes one_more = archive;  // the third header would be the end record
    put16(one_more, end_record_offset(one_more) + 10, 3);
    EXPECT_EQ(walk_error(one_more), "ZIP entry record is invalid");

    Bytes long_comment = archive;
    // Offset 32 is the length of the entry's comment. 65535 bytes would run far past the end of
    // the file, and the walk reports that with the same text as a name that is cut off.
    put16(long_comment, second + 32, 0xFFFF);
    EXPECT_EQ(walk_error(long_comment), "ZIP entry name is truncated");
}

TEST(ModArchiveDirectory, RefusesAZipBombBeforeInflatingAnything)
{
    // One entry of 1 GiB of zeros in about 1 MiB: a full flush makes the
    // stream of each MiB of zeros independent of what came before, so one
    // such piece repeated 1024 times, then an empty final block, is the
    // whole stream.
    const Bytes zeros(1 << 20, 0);
    z_stream s = {};
    // Negative window bits give raw Deflate, the form ZIP stores; a positive value would add a
    // zlib header and trailer.
    ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // The spare bytes leave room for the flush marker, which comes on top of the compressed data.
    Bytes piece(deflateBound(&s, zeros.size()) + 16);
    s.next_in = const_cast<Bytef *>(zeros.data());
    s.avail_in = (uInt)zeros.size();
    s.next_out = piece.data();
    s.avail_out = (uInt)piece.size();
    // A flush ends on a byte boundary, which is what lets copies of the piece be joined by plain
    // appending. It returns Z_OK, not Z_STREAM_END, because no final block has been written.
    ASSERT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
    ASSERT_EQ(s.avail_in, 0u);
    piece.resize(s.total_out);
    deflateEnd(&s);

    CraftedEntry bomb;
    bomb.name = "zeros.bin";
    bomb.method = 8;
    for (int i = 0; i < 1024; i++)
        bomb.payload.insert(bomb.payload.end(), piece.begin(), piece.end());
    bomb.payload.push_back(0x03);  // final fixed block holding only its end code
    bomb.payload.push_back(0x00);
    uLong crc_mib = crc32(0, zeros.data(), (uInt)zeros.size());
    // Zero is the CRC of no data, the right start for combining. crc32_combine then works from the
    // CRCs and lengths alone, so the full GiB never has to exist in memory.
    uLong crc_all = 0;
    for (int i = 0; i < 1024; i++)
        crc_all = crc32_combine(crc_all, crc_mib, (z_off_t)zeros.size());
    bomb.crc32 = (uint32_t)crc_all;
    bomb.compressed_size = (uint32_t)bomb.payload.size();
    bomb.uncompressed_size = 1u << 30;
    ASSERT_LT(bomb.compressed_size, 1100000u);

    // The first piece with the final block after it is a real stream of 1 MiB of zeros.
    Bytes first(piece);
    first.push_back(0x03);
    first.push_back(0x00);
    std::vector<uint8_t> one_mib;
    // Shows that the hand-made ending is valid, so the large stream is a genuine one and not just
    // bytes with a big size written beside them.
    ASSERT_TRUE(inflate_deflate(first.data(), first.size(), 1 << 20, one_mib));
    ASSERT_EQ(one_mib, zeros);

    // Size and CRC are recorded truthfully, so the promised size is what remains to refuse: 1 GiB
    // is four times the 256 MiB that a whole archive may expand to.
    EXPECT_EQ(walk_error(build_zip({bomb})), "expanded archive exceeds the size limit");
}

// ---- entry names ------------------------------------------------------------

TEST(ModArchiveNames, SafeNamesStayBelowTheExtractionFolder)
{
    struct Case {
        std::string name;
        bool safe;
    };
    // A name has 1 to 512 bytes, no leading separator, no drive prefix and no control bytes, and
    // after normalising it still has to name something below the folder: "a/../b" leaves "b", but
    // "a/.." leaves nothing. The literal "a\x01" "b" is split because \x01b would be read as one
    // escape, and the string with a NUL needs its explicit length.
    const Case cases[] = {
        {"a", true},
        {"a/b", true},
        {"./a", true},
        {"a/../b", true},            // normalises to "b"
        {"C", true},                 // one byte: no drive letter
        {"a//b", true},
        {std::string(512, 'n'), true},
        {"/x", false},
        {"\\x", false},
        {"C:x", false},
        {"z:", false},
        {"..", false},
        {"../x", false},
        {"a/..", false},
        {"a/.", false},
        {"a/", false},               // a trailing separator leaves an empty element
        {"a/../..", false},
        {"", false},
        {"/", false},
        {std::string(513, 'n'), false},
        {std::string("a\0b", 3), false},  // the open would stop at the NUL
        {"a\x01" "b", false},
        {"a\x1f", false},
        {"a\x7f", false},
        {"\xC3\xA9t\xC3\xA9.txt", true},  // UTF-8 is fine
    };
    for (const Case &c : cases) {
        // Printing escapes the control bytes, and the cut keeps the 512-byte names out of the
        // trace.
        SCOPED_TRACE(testing::PrintToString(c.name.substr(0, 40)));
        EXPECT_EQ(safe_archive_name(c.name), c.safe);
    }
}

TEST(ModArchiveNames, TheWalkConvertsBackslashesAndTestsFoldersWithoutTheirSlash)
{
    struct Case {
        std::string stored;
        std::string name;  // after the walk; empty when refused
        bool directory;
    };
    // The folder name of 512 letters plus slash has 513 bytes and passes because the slash is not
    // counted. The same stripping turns "/" into an empty name and "assets/./" into "assets/.",
    // and both are refused.
    const Case cases[] = {
        {"dir\\sub\\file.txt", "dir/sub/file.txt", false},
        {"dir/sub/file.txt", "dir/sub/file.txt", false},
        {"assets/", "assets/", true},
        {std::string(512, 'd') + "/", std::string(512, 'd') + "/", true},
        {"/", "", false},
        {"..\\x", "", false},
        {"a\x01" "b", "", false},
        {"assets/./", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored.substr(0, 40)));
        Bytes archive = build_zip({stored_entry(c.stored, {})});
        if (c.name.empty()) {
            // The error text quotes the name after conversion, so a stored "..\x" is reported as
            // "../x".
            std::string converted = c.stored;
            std::replace(converted.begin(), converted.end(), '\\', '/');
            EXPECT_EQ(walk_error(archive), "unsafe ZIP path: " + converted);
            continue;
        }
        std::vector<ZipEntry> entries = walk(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, c.name);
        EXPECT_EQ(entries[0].directory, c.directory);
    }

    // A NUL patched into the stored name: the text names the whole name.
    Bytes archive = build_zip({stored_entry("abc.txt", bytes_of("x"))});
    // The name follows the 46 fixed bytes of the central header, so this overwrites the "b" of
    // "abc.txt". The local header keeps the old name.
    archive[central_header_offset(archive, 0) + 46 + 1] = 0;
    // The length is given because the literal contains a NUL: 17 bytes of text and 7 of name make
    // 24. A message cut at the NUL would not match.
    EXPECT_EQ(walk_error(archive), std::string("unsafe ZIP path: a\0c.txt", 24));
}

// ---- entry data -------------------------------------------------------------

TEST(ModArchiveEntry, ChecksLocalHeaderPayloadSizesAndChecksum)
{
    const Bytes text = mixed_content(4000, 5);
    struct Case {
        const char *what;
        bool deflated;
        // Receives the offsets of the central and the local header, so a case can damage either
        // one. The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        void (*mutate)(Bytes &archive, size_t central, size_t local);
        const char *error;
    };
    // Central fields used: CRC at 16, compressed size at 20, uncompressed size at 24, local header
    // offset at 42. In the local header the extra length is at 28 and the name starts at 30. An
    // offset of size minus 29 leaves 29 bytes for a 30-byte header, one too few. The flipped byte
    // is number 100 of the data, after 30 header bytes and 5 of name. Sizes of 3999 and 4001 both
    // fail, so inflating has to yield exactly the recorded 4000.
    const Case cases[] = {
        {"intact stored", false, [](Bytes &, size_t, size_t) {}, ""},
        {"intact deflated", true, [](Bytes &, size_t, size_t) {}, ""},
        {"broken local signature", false, [](Bytes &a, size_t, size_t l) { a[l + 3] ^= 0x40; },
         "ZIP local entry is invalid"},
        {"local header past the end", false,
         [](Bytes &a, size_t c, size_t) { put32(a, c + 42, (uint32_t)a.size() - 29); }, "ZIP local entry is invalid"},
        {"compressed size past the end", false,
         [](Bytes &a, size_t c, size_t) { put32(a, c + 20, (uint32_t)a.size()); }, "ZIP entry payload is invalid"},
        {"local extra field past the end", false,
         [](Bytes &a, size_t, size_t l) { put16(a, l + 28, 0xFFFF); }, "ZIP entry payload is invalid"},
        {"stored sizes differ, CRC matches the data", false,
         [](Bytes &a, size_t c, size_t) { put32(a, c + 24, get32(a, c + 24) + 1); },
         "stored ZIP entry has inconsistent size"},
        {"one flipped byte", false, [](Bytes &a, size_t, size_t l) { a[l + 30 + 5 + 100] ^= 1; },
         "ZIP entry checksum failed: f.txt"},
        {"recorded size one short", true, [](Bytes &a, size_t c, size_t) { put32(a, c + 24, get32(a, c + 24) - 1); },
         "cannot inflate ZIP entry: f.txt"},
        {"recorded size one long", true, [](Bytes &a, size_t c, size_t) { put32(a, c + 24, get32(a, c + 24) + 1); },
         "cannot inflate ZIP entry: f.txt"},
        {"recorded CRC wrong", true, [](Bytes &a, size_t c, size_t) { a[c + 16] ^= 0x80; },
         "ZIP entry checksum failed: f.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes archive = build_zip({c.deflated ? deflated_entry("f.txt", text) : stored_entry("f.txt", text)});
        c.mutate(archive, central_header_offset(archive, 0), 0);
        // The walk accepts every one of these damaged archives; the faults come to light when the
        // entry's data is read.
        std::vector<ZipEntry> entries = walk(archive);
        ASSERT_EQ(entries.size(), 1u);
        std::vector<uint8_t> out{1, 2};
        std::string error;
        bool ok = read_zip_entry(archive, entries[0], out, &error);
        // An empty expected text marks the cases that have to succeed.
        EXPECT_EQ(ok, c.error[0] == 0);
        if (ok) {
            EXPECT_EQ(out, text);
        } else {
            EXPECT_EQ(error, c.error);
            // A failed read leaves the caller's buffer as it was, even when the fault is found as
            // late as the checksum.
            EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
        }
    }
}

TEST(ModArchiveEntry, AnEmptyStoredFileNeedsNoDataAndHasCrcZero)
{
    // The empty entry is last, so its data would start at the directory.
    Bytes archive = build_zip({stored_entry("a.txt", bytes_of("a")), stored_entry("empty.txt", {})});
    std::vector<ZipEntry> entries = walk(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].crc32, 0u);
    std::vector<uint8_t> out{9};
    std::string error;
    // A range of zero bytes that begins where the directory begins still counts as inside the
    // file, and the old byte in out has to go.
    EXPECT_TRUE(read_zip_entry(archive, entries[1], out, &error)) << error;
    EXPECT_TRUE(out.empty());
}
