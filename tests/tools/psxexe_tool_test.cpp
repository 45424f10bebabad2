// psxexe_tool wrap turns an ELF into a PS-X EXE only when the console can
// load it: every segment in its 2 MiB of RAM and the text at most 2 MiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One loadable piece of the test ELF. The address serves as both virtual and physical address, and
// the size as both file and memory size, so there is no zero-filled tail.
struct Segment {
    uint32_t vaddr;
    uint32_t bytes;
};

// Writes low byte first whatever the host's byte order; the buffer must already reach past the
// field.
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A little-endian ELF32 with one PT_LOAD per segment (each filled with
// NOPs) and no sections.
std::vector<uint8_t> elf_with(const std::vector<Segment> &segments)
{
    // Sizes of the ELF32 file header and of one program header. Segment data follows the headers,
    // so it starts at 84 for one segment and at 116 for two.
    const size_t phoff = 52, phsize = 32;
    size_t data = phoff + phsize * segments.size();
    std::vector<uint8_t> b(data, 0);
    std::memcpy(b.data(), "\x7f" "ELF", 4);
    b[4] = 1; // ELFCLASS32
    b[5] = 1; // little-endian
    b[6] = 1;
    put16(b, 16, 2);  // ET_EXEC
    put16(b, 18, 8);  // EM_MIPS
    put32(b, 20, 1);
    // The entry point is the start of the first segment, so the order of the list matters.
    put32(b, 24, segments.empty() ? 0 : segments[0].vaddr);
    put32(b, 28, phoff);
    put16(b, 40, 52);
    put16(b, 42, phsize);
    put16(b, 44, static_cast<uint16_t>(segments.size()));
    put16(b, 46, 40);
    for (size_t i = 0; i < segments.size(); i++) {
        const size_t ph = phoff + phsize * i;
        put32(b, ph, 1); // PT_LOAD
        // The file offset is the buffer's size before this segment is appended, so the header has
        // to be filled in before the resize below. Two segments of 0x100 bytes land at 116 and
        // 372.
        put32(b, ph + 4, static_cast<uint32_t>(b.size()));
        put32(b, ph + 8, segments[i].vaddr);
        put32(b, ph + 12, segments[i].vaddr);
        put32(b, ph + 16, segments[i].bytes);
        put32(b, ph + 20, segments[i].bytes);
        b.resize(b.size() + segments[i].bytes, 0);
    }
    return b;
}

class PsxexeToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/korvane_psxexe_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs wrap on an ELF of these segments; returns the exit status and
    // leaves standard error in err.
    int wrap(const std::vector<Segment> &segments, std::string &err)
    {
        const std::vector<uint8_t> elf = elf_with(segments);
        // The temporary stream closes at the end of this statement, which puts the whole ELF on
        // disk before the tool starts.
        std::ofstream((dir_ / "in.elf").string(), std::ios::binary)
            .write(reinterpret_cast<const char *>(elf.data()), static_cast<std::streamsize>(elf.size()));
        const std::string cmd = std::string(KORVANE_PSXEXE_TOOL) + " wrap '" + (dir_ / "in.elf").string() + "' '" +
                                (dir_ / "out.exe").string() + "' 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        err.clear();
        char chunk[512];
        size_t n;
        // Reads until end of file before pclose, so a long message cannot block the tool on a full
        // pipe.
        while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
            err.append(chunk, n);
        const int st = pclose(p);
        // A run ended by a signal gives -1, which matches neither status the test expects.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    fs::path dir_;
};

TEST_F(PsxexeToolTest, RefusesSegmentsOutsideRamAndTextOverTwoMebibytes)
{
    // The rows probe both sides of the limit: 0xA01FFF00 plus 0x100 ends exactly at the end of
    // RAM, while 0x801FFF00 plus 0x104 runs four bytes over. In the last row each segment fits in
    // RAM, but from 0x00010000 to 0x80100100 the virtual addresses span far more than 2 MiB.
    struct Case {
        const char *what;
        std::vector<Segment> segments;
        const char *message; // nullptr: accepted
    } cases[] = {
        {"linked at the RAM's usual start", {{0x80010000u, 0x100}}, nullptr},
        {"in KSEG1 up to the last word", {{0xA01FFF00u, 0x100}}, nullptr},
        {"the toolchain's default link address", {{0x00400000u, 0x100}}, "outside the 2 MiB of guest RAM"},
        {"running past the end of RAM", {{0x801FFF00u, 0x104}}, "outside the 2 MiB of guest RAM"},
        {"in the scratchpad", {{0x1F800000u, 0x100}}, "outside the 2 MiB of guest RAM"},
        {"in KSEG2", {{0xC0010000u, 0x100}}, "outside the 2 MiB of guest RAM"},
        {"in RAM through two views", {{0x00010000u, 0x100}, {0x80100000u, 0x100}}, "is over 2 MiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's output, so the existence checks below speak for this run only.
        fs::remove(dir_ / "out.exe");
        std::string err;
        const int status = wrap(c.segments, err);
        if (!c.message) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_TRUE(fs::exists(dir_ / "out.exe"));
            // The largest file possible is the 2048-byte header plus 2 MiB of text.
            EXPECT_LE(fs::file_size(dir_ / "out.exe"), 2048u + 0x200000u);
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << "nothing is written";
    }
}

} // namespace
