// The PNG writer's exact bytes, a round trip through an independent decoder,
// write failures, and the screenshot request slot with its path rules.
#include "frontend/host_video.h"
#include "frontend/png_writer.h"
#include "frontend/present_shot.h"

#include <SDL3/SDL.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stdlib.h>
#include <string>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Checks a PNG encoder byte by byte, and the one-slot screenshot request that ends in a PNG file.
// The writer tests encode pixels into memory through the helper below, split the result into
// chunks and look at the zlib stream inside. The screenshot tests run in a fresh temporary state
// folder: a request fills the slot, a take or an SDL capture empties it, and a counter with a
// success flag tells how that ended. The capture tests add a small software renderer showing one
// known colour.
std::vector<uint8_t> png_bytes(const std::vector<uint8_t> &rgb, unsigned w, unsigned h)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), w, h), 1);
    // The pointer and length from open_memstream are final only after fclose, so the copy waits
    // for it; the buffer is malloc memory and is freed here.
    fclose(f);
    std::vector<uint8_t> out(buf, buf + len);
    free(buf);
    return out;
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Walks the chunks, checking every CRC with zlib's crc32.
std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks(const std::vector<uint8_t> &png)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    // Skips the 8-byte signature. Length, type and CRC take 4 bytes each, so a chunk is 12 bytes
    // plus its data, and the loop needs at least 12 left.
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t len = be32(&png[at]);
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        std::vector<uint8_t> data(png.begin() + at + 8, png.begin() + at + 8 + len);
        uint32_t crc = crc32(0, &png[at + 4], 4);
        // IEND has no data, and zlib's crc32 given a null pointer answers its start value instead
        // of carrying the sum on, so an empty chunk must skip this call.
        if (len)
            crc = crc32(crc, data.data(), len);
        EXPECT_EQ(crc, be32(&png[at + 8 + len])) << type;
        out.emplace_back(type, data);
        at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    return out;
}

TEST(PngWriter, OnePixelImageBytes)
{
    std::vector<uint8_t> png = png_bytes({0x11, 0x22, 0x33}, 1, 1);
    auto c = chunks(png);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].first, "IHDR");
    EXPECT_EQ(c[1].first, "IDAT");
    // The 2-byte zlib header, a final stored block with length 4 and its complement 0xFFFB, then
    // filter byte 0 and the three colour bytes. With the 4-byte Adler-32 that makes 2 + 5 + 4 + 4
    // = 15, the sum starting at offset 11.
    const std::vector<uint8_t> idat = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x11, 0x22, 0x33};
    ASSERT_EQ(c[1].second.size(), 15u);
    EXPECT_TRUE(std::equal(idat.begin(), idat.end(), c[1].second.begin()));
    uLong adler = adler32(adler32(0, nullptr, 0), (const Bytef *)"\x00\x11\x22\x33", 4);
    EXPECT_EQ(be32(&c[1].second[11]), adler);
    const uint8_t tail[4] = {0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(tail, tail + 4, png.end() - 4));
}

TEST(PngWriter, LargeImageIsSplitIntoStoredBlocksAndDecodes)
{
    const unsigned w = 640, h = 480;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (uint8_t)(i * 7 + (i >> 9));
    std::vector<uint8_t> png = png_bytes(rgb, w, h);
    auto c = chunks(png);
    ASSERT_EQ(c.size(), 3u);
    const std::vector<uint8_t> &z = c[1].second;
    // Stored blocks follow the 2-byte zlib header, each with a 5-byte head: final flag,
    // little-endian length and its complement. A block holds at most 65535 bytes; 480 rows of 1 +
    // 1920 bytes make 922080, which is 14 full blocks (917490) and a last one of 4590.
    size_t at = 2, full = 0, last_len = 0;
    while (true) {
        uint8_t head = z[at];
        size_t len = z[at + 1] | z[at + 2] << 8;
        EXPECT_EQ((len ^ (z[at + 3] | z[at + 4] << 8)) & 0xFFFF, 0xFFFFu);
        at += 5 + len;
        if (head == 0x01) {
            last_len = len;
            break;
        }
        ASSERT_EQ(head, 0x00);
        EXPECT_EQ(len, 65535u);
        full++;
    }
    EXPECT_EQ(full, 14u);
    EXPECT_EQ(last_len, 4590u);
    EXPECT_EQ(at + 4, z.size());

    // zlib's inflate gives the scanlines back; stb_image gives the pixels.
    std::vector<uint8_t> raw((size_t)h * (w * 3 + 1));
    // uncompress reads the buffer size from raw_len and writes back the size it produced; it also
    // fails on a wrong Adler-32.
    uLongf raw_len = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_len, z.data(), z.size()), Z_OK);
    ASSERT_EQ(raw_len, raw.size());
    int dw = 0, dh = 0, ch = 0;
    unsigned char *dec = stbi_load_from_memory(png.data(), (int)png.size(), &dw, &dh, &ch, 3);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dw, (int)w);
    EXPECT_EQ(dh, (int)h);
    EXPECT_EQ(memcmp(dec, rgb.data(), rgb.size()), 0);
    stbi_image_free(dec);
}

// The file writer and the in-memory encoder give the same bytes; an empty
// picture still closes its stream with one final empty block.
TEST(PngWriter, EncodedBytesAreTheFilesBytes)
{
    std::vector<uint8_t> rgb(70 * 13 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (uint8_t)(i * 31 + 7);
    for (unsigned h : {13u, 0u}) {
        size_t n = 0;
        uint8_t *mem = png_encode_rgb(rgb.data(), 70, h, &n);
        ASSERT_NE(mem, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(mem, mem + n), png_bytes(rgb, 70, h)) << h;
        free(mem);
    }
    std::vector<uint8_t> empty = png_bytes({}, 0, 0);
    auto c = chunks(empty);
    ASSERT_EQ(c.size(), 3u);
    // Length 0 with complement 0xFFFF, then Adler-32 of no data, which is 1.
    const std::vector<uint8_t> idat = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(c[1].second, idat);
}

TEST(PngWriter, AFailedWriteIsReported)
{
    // /dev/full opens normally but refuses the bytes once stdio flushes them, so the failure comes
    // from writing and not from opening.
    FILE *f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> rgb(64 * 64 * 3, 0x80);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), 64, 64), 0);
    fclose(f);
}

class PresentShot : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real folder name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "korvane_shot_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        present_shot_reset();
        present_shot_set_state_dir(dir_.c_str());
    }
    void TearDown() override
    {
        present_shot_reset();
        g_headless = 0;
        g_vk_active = 0;
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(PresentShot, RefusesPathsThatLeaveTheScreenshotsFolder)
{
    const std::string long_name = std::string(512, 'a');
    // In order: empty, absolute, two that climb out, a dot component, an empty component, a
    // trailing slash, a control character, bytes that are not UTF-8, a cut two-byte sequence, and
    // 512 bytes, one over the limit.
    const char *refused[] = {"", "/tmp/x.png", "../x.png", "a/../../x.png", "a/./x.png", "a//x.png", "dir/",
                             "x\n.png", "\xFF\xFE.png", "a/\xC3.png", long_name.c_str()};
    for (const char *p : refused) {
        SCOPED_TRACE(p);
        EXPECT_EQ(present_shot_request(p), 0);
    }
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_seq(), 0u) << "refusals never move the counter";
    char buf[4096];
    EXPECT_EQ(present_shot_take(buf, sizeof(buf)), 0);

    EXPECT_EQ(present_shot_request(std::string(511, 'b').c_str()), 1);
    ASSERT_EQ(present_shot_take(buf, sizeof(buf)), 1);
    EXPECT_EQ(fs::path(buf), dir_ / "screenshots" / std::string(511, 'b'));
    EXPECT_EQ(present_shot_request("k\xC3\xA9p.png"), 1);
    ASSERT_EQ(present_shot_take(buf, sizeof(buf)), 1);
    EXPECT_EQ(fs::path(buf), dir_ / "screenshots" / "k\xC3\xA9p.png");
}

TEST_F(PresentShot, RefusedWhenHeadlessOnVulkanOrWithoutAFolder)
{
    g_headless = 1;
    EXPECT_EQ(present_shot_request("a.png"), 0);
    g_headless = 0;
    g_vk_active = 1;
    EXPECT_EQ(present_shot_request("a.png"), 0);
    g_vk_active = 0;
    present_shot_set_state_dir(nullptr);
    EXPECT_EQ(present_shot_request("a.png"), 0);
}

TEST_F(PresentShot, NewerRequestReplacesAPendingOneAndATooSmallBufferFails)
{
    ASSERT_EQ(present_shot_request("one.png"), 1);
    ASSERT_EQ(present_shot_request("two.png"), 1);
    char buf[8];
    unsigned seq = present_shot_seq();
    // The pending path does not fit 8 bytes. The failed take still empties the slot, moves the
    // counter by one and leaves the success flag at 0, so anyone watching the counter sees a
    // finished, failed shot.
    EXPECT_EQ(present_shot_take(buf, sizeof(buf)), 0) << "a cut path would name another file";
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    char big[4096];
    EXPECT_EQ(present_shot_take(big, sizeof(big)), 0) << "the slot was emptied";
}

class SoftwareCapture : public PresentShot {
protected:
    void SetUp() override
    {
        PresentShot::SetUp();
        ASSERT_TRUE(SDL_Init(0));
        target_ = SDL_CreateSurface(8, 4, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(target_, nullptr);
        r_ = SDL_CreateSoftwareRenderer(target_);
        ASSERT_NE(r_, nullptr);
        SDL_SetRenderDrawColor(r_, 0x12, 0x34, 0x56, 255);
        SDL_RenderClear(r_);
    }
    void TearDown() override
    {
        SDL_DestroyRenderer(r_);
        SDL_DestroySurface(target_);
        SDL_Quit();
        PresentShot::TearDown();
    }
    SDL_Surface *target_ = nullptr;
    SDL_Renderer *r_ = nullptr;
};

TEST_F(SoftwareCapture, WritesWhatTheRendererShows)
{
    ASSERT_EQ(present_shot_request("shots/frame.png"), 1);
    unsigned seq = present_shot_seq();
    // The capture takes the pending request itself and makes the missing folders; only the state
    // folder exists before it.
    present_shot_capture_sdl(r_);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    int w = 0, h = 0, ch = 0;
    std::string file = (dir_ / "screenshots" / "shots" / "frame.png").string();
    unsigned char *dec = stbi_load(file.c_str(), &w, &h, &ch, 3);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(dec[0], 0x12);
    EXPECT_EQ(dec[1], 0x34);
    EXPECT_EQ(dec[2], 0x56);
    stbi_image_free(dec);
}

TEST_F(SoftwareCapture, AFailedCaptureLeavesNoFileAndReportsFailure)
{
    // The write fails part-way (file size limit), as it would on a full disk.
    ASSERT_EQ(present_shot_request("x.png"), 1);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Left alone, SIGXFSZ would kill the child; ignored, the write returns an error instead.
        // In the stored layout above, 8x4 pixels need 8 + 25 + 123 + 12 = 168 bytes, past the 100
        // allowed. The limit is per process, so the parent keeps its own.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        unsigned seq = present_shot_seq();
        present_shot_capture_sdl(r_);
        bool ok = present_shot_seq() == seq + 1 && present_shot_ok() == 0 &&
                  !fs::exists(dir_ / "screenshots" / "x.png");
        // Ends the child without the rest of the test or the teardown, which would delete the
        // folder the parent still checks.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(dir_ / "screenshots" / "x.png"));
}

TEST_F(SoftwareCapture, AFinalSymbolicLinkIsNotFollowed)
{
    fs::create_directories(dir_ / "screenshots");
    fs::path victim = dir_ / "victim.txt";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the capture runs.
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir_ / "screenshots" / "link.png");
    ASSERT_EQ(present_shot_request("link.png"), 1);
    present_shot_capture_sdl(r_);
    EXPECT_EQ(present_shot_ok(), 0);
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

} // namespace
