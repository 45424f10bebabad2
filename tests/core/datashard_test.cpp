// Data shards, with the entry points called directly: what a recording
// notes through the bus hooks, the shard and its file, a replay, and the
// causes that poison a recording.
#include "core/checksum.h"
#include "core/datashard.h"
#include "core/exception_peer_hooks.h"
#include "core/memory.h"
#include "machine_fixture.h"
#include "temp_cwd.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kKey = 0x80031230u;
constexpr uint32_t kIn = 0x80040000u;
constexpr uint32_t kOut = 0x80041000u;
constexpr uint32_t kScratch = 0x1F800010u;
constexpr uint32_t kSp = 0x801FFE00u;
constexpr uint32_t kRa = 0x80012340u;

// Each test starts with empty shard state, recording allowed, and the registers of a guest call in
// place: R29 stack pointer, R31 return address, R4 and R5 arguments. The shard state is global, so
// TearDown clears it before the machine goes away.
class DataShardTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // Reset comes before enabling and after the base SetUp, so the counters start at zero on a
        // machine that is already in place.
        ds_reset();
        ds_set_enabled(1);
        cpu.gpr[29] = kSp;
        cpu.gpr[31] = kRa;
        cpu.gpr[4] = kIn;
        cpu.gpr[5] = 5;
        poke(kIn, 0x11223344u);
        poke(kOut, 0);
        poke(kOut + 4, 0);
    }
    void TearDown() override
    {
        ds_reset();
        // Cleared here as well, so that a test that ends inside a simulated transfer cannot make
        // the next test's stores count as DMA.
        g_dma_exec_depth = 0;
        MachineTest::TearDown();
    }

    static std::string stats()
    {
        char buf[1024];
        ds_stats_json(buf, sizeof buf);
        return buf;
    }
    // A plain substring search, so the punctuation matters: the comma in "captures_ok":1, keeps
    // the text from also matching 10 or 12.
    static bool has(const char *member) { return stats().find(member) != std::string::npos; }

    // The guest call: reads its input word, writes two output words, reads
    // one of them back, touches the scratchpad and leaves a result in R2.
    void call_body()
    {
        // With 0x11223344 as input, the call stores 0x11223345 and 0xCAFE, writes 10 bytes in all
        // (4 + 4 + 2) and leaves 0x11223344 ^ 0xFF = 0x112233BB in R2. The tests below expect
        // these numbers.
        uint32_t v = psx_read_word(kIn);
        psx_write_word(kOut, v + 1);
        psx_write_word(kOut + 4, 0xCAFEu);
        psx_read_word(kOut + 4); // written first: not an input
        psx_write_half(kScratch, 0x5555);
        cpu.gpr[2] = v ^ 0xFFu;
        // Time is added straight to the count, which gives the recording a known cost of 5000
        // cycles to store and later credit.
        psx_cycle_count += 5000;
    }
};

TEST_F(DataShardTest, WithRecordingOffTheHooksTouchNothing)
{
    // Recording is enabled by SetUp, but no call has been entered, so there is no recording for
    // the notes to belong to. The second half then shows that a disabled module does not arm one
    // either.
    ds_note_read(kIn, 4);
    ds_note_write(kOut, 4);
    ds_note_dma_write();
    ds_note_thread_switch();
    ds_note_mmio();
    EXPECT_TRUE(has("\"recording\":0,")) << stats();
    EXPECT_TRUE(has("\"captures_poisoned\":0,")) << stats();
    EXPECT_TRUE(has("\"poison_mmio\":0,\"poison_dma\":0,\"poison_thread\":0")) << stats();
    ds_set_enabled(0);
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    EXPECT_EQ(g_ds_recording, 0) << "disabled: nothing is armed";
}

TEST_F(DataShardTest, ACleanCallBecomesAShardAndAFile)
{
    // Declared before ds_init because the shard folder is given relative to the current directory.
    // The files then land in the temporary one.
    TempCwd cwd;
    ds_init(".", "SLUS-01234 (v1.1)");
    EXPECT_STREQ(ds_shard_folder(), "./SLUS-01234__v1_1_/datashards");
    // A result of 0 tells the caller to run the body itself, and here it also arms a recording. A
    // result of 1 means the call has already been answered.
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    EXPECT_EQ(g_ds_recording, 1);
    call_body();
    psx_datashard_ret(&cpu);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_TRUE(has("\"captures_armed\":1,\"captures_ok\":1,\"captures_poisoned\":0,")) << stats();
    EXPECT_EQ(ds_shard_count_for_key(kKey), 1u);

    auto files = std::vector<std::filesystem::path>(
        std::filesystem::directory_iterator("SLUS-01234__v1_1_/datashards"), {});
    ASSERT_EQ(files.size(), 1u);
    std::ifstream f(files[0], std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    // Reads little-endian words. The top byte is made unsigned before the shift, since a byte of
    // 0x80 or more shifted by 24 would not fit an int.
    auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; };
    // The fixed part is 124 bytes; the range tables and their data follow it. The assertion stops
    // the test before a short file is read out of bounds here.
    ASSERT_GE(b.size(), 124u);
    EXPECT_EQ(u32(0), 0x31534450u);
    EXPECT_EQ(u32(4), kKey);
    EXPECT_EQ(u32(8), 5000u) << "the call's guest cycles";
    EXPECT_EQ(u32(16), 1u) << "one read range: the input word";
    EXPECT_EQ(u32(20), 2u) << "write ranges: the two words, the scratchpad half";
    EXPECT_EQ(u32(24), 4u);
    EXPECT_EQ(u32(28), 10u);
    EXPECT_EQ(u32(32), kIn);
    EXPECT_EQ(u32(48 + 4), 0x112233BBu) << "R2 at return";
    // The mask drops the segment bits and keeps the offset within 2 MB of RAM, so 0x80040000 is
    // stored as 0x40000.
    EXPECT_EQ(u32(124), kIn & 0x1FFFFFu);
    EXPECT_EQ(u32(128), 4u);
    EXPECT_EQ(u32(132), 0x11223344u) << "the input as first read";
    EXPECT_EQ(u32(136), kOut & 0x1FFFFFu);
    // The two output words are adjacent and merge into one range of 8 bytes, which is why the
    // write count above is 2 and not 3.
    EXPECT_EQ(u32(140), 8u);
    // RAM takes positions 0 to 0x1FFFFF, so scratchpad offset 0x10 becomes 0x200000 + 0x10.
    EXPECT_EQ(u32(144), 0x200010u) << "scratchpad positions follow RAM's";
    EXPECT_EQ(u32(148), 2u);
    // Adds up to 162: the fixed part, one read range (8) with its 4 bytes, two write ranges (16)
    // with their 10 bytes.
    EXPECT_EQ(b.size(), 124u + 8 + 4 + 16 + 10);
    // rfind with start 0 can only match at the very beginning, so this checks that the file name
    // starts with the key.
    EXPECT_EQ(files[0].filename().string().rfind("80031230_", 0), 0u);
}

TEST_F(DataShardTest, AMatchingCallIsAnsweredFromTheShard)
{
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    call_body();
    psx_datashard_ret(&cpu);

    // The outputs and R2 are wiped, so the values found afterwards can only come from the replay,
    // since call_body() is not run again.
    poke(kOut, 0);
    poke(kOut + 4, 0);
    psx_write_half(kScratch, 0);
    cpu.gpr[2] = 0;
    uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    EXPECT_EQ(ram(kOut), 0x11223345u);
    EXPECT_EQ(ram(kOut + 4), 0xCAFEu);
    EXPECT_EQ(psx_read_half(kScratch), 0x5555u);
    EXPECT_EQ(cpu.gpr[2], 0x112233BBu);
    // The replay also does the guest's return: it leaves the program counter at the address in
    // R31.
    EXPECT_EQ(cpu.pc, kRa);
    // Only a lower bound on the counter; the exact credit of 5000 is checked through the
    // statistics below.
    EXPECT_GE(psx_get_cycle_count() - before, 5000u);
    EXPECT_TRUE(has("\"replays\":1,")) << stats();
    EXPECT_TRUE(has("\"bytes_replayed\":10,\"cyc_credited\":5000,")) << stats();

    poke(kIn, 0x99);
    // The key and arguments still match, so the shard is considered and then refused because its
    // recorded input differs from memory. The refused call is run and recorded like a first one.
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0) << "the input changed";
    EXPECT_TRUE(has("\"verify_fail\":1,")) << stats();
    cpu.gpr[5] = 6;
    // The input is put back to its first value, so the coming refusal can only be due to R5 being
    // 6 instead of 5.
    poke(kIn, 0x11223344u);
    psx_datashard_ret(&cpu); // closes the recording the miss armed
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0) << "other arguments";
}

// A byte the call reads is an input and a byte it stores an output, as for
// words: the replay writes the byte, and a changed input byte refuses it.
TEST_F(DataShardTest, BytesAreInputsAndOutputsLikeWords)
{
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    // Guest memory is little-endian: 0x11223344 lies as 44 33 22 11, so offset 1 holds 0x33.
    const uint32_t in = psx_read_byte(kIn + 1); // 0x33
    psx_write_byte(kOut + 2, in + 1);
    cpu.gpr[2] = in;
    psx_datashard_ret(&cpu);
    ASSERT_EQ(ds_shard_count_for_key(kKey), 1u);

    poke(kOut, 0);
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    // Byte 2 of the word covers bits 16 to 23, so 0x33 + 1 = 0x34 appears as 0x00340000. The other
    // three bytes stay at the poked zero because only the written byte is replayed.
    EXPECT_EQ(ram(kOut), 0x00340000u) << "the stored byte, replayed";
    EXPECT_TRUE(has("\"bytes_replayed\":1,")) << stats();

    poke(kIn, 0x11227744u); // only the byte the call read differs
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0) << "a changed input byte";
    EXPECT_TRUE(has("\"verify_fail\":1,")) << stats();
}

// Whatever stands at a shard's file name is replaced by the whole file, never
// written into: here a FIFO, which a plain open would have fed instead.
TEST_F(DataShardTest, AShardFileReplacesWhatStoodAtItsName)
{
    TempCwd cwd;
    ds_init(".", "GAME");
    std::filesystem::create_directories("GAME/datashards");
    // The input word as it lies in memory. A shard file is named after the key and the CRC-32 of
    // the input bytes, so the test can work out the name before the recording exists.
    const uint8_t input[4] = {0x44, 0x33, 0x22, 0x11};
    char name[64];
    std::snprintf(name, sizeof name, "GAME/datashards/%08X_%08X.dss", kKey, crc32_compute(input, 4));
    ASSERT_EQ(mkfifo(name, 0600), 0);
    const int reader = open(name, O_RDWR | O_NONBLOCK); // so an open for writing never waits
    ASSERT_GE(reader, 0);

    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    call_body();
    psx_datashard_ret(&cpu);
    close(reader);

    // The FIFO is gone: the name now leads to an ordinary file, and the size below shows that the
    // whole shard is in it.
    EXPECT_TRUE(std::filesystem::is_regular_file(name));
    EXPECT_EQ(std::filesystem::file_size(name), 124u + 8 + 4 + 16 + 10);
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator("GAME/datashards"), {}).size(),
              1u)
        << "no temporary file is left beside it";
}

TEST_F(DataShardTest, PoisonedRecordingsStoreNoShard)
{
    struct Case {
        const char *cause;
        // A plain function pointer; the lambdas below capture nothing, so they convert to it and
        // get the CPU state as an argument.
        void (*during)(CPUState &);
        const char *member;
    };
    const Case cases[] = {
        {"a store inside a DMA transfer",
         [](CPUState &) {
             // A depth above 0 marks the store as made by a transfer rather than by the guest
             // call. It returns to 0 at once, so only this one store counts as DMA.
             g_dma_exec_depth = 1;
             psx_write_word(kOut, 1);
             g_dma_exec_depth = 0;
         },
         "\"poison_dma\":1"},
        {"device I/O", [](CPUState &) { psx_read_word(0x1F801814u); }, "\"poison_mmio\":1"},
        {"a thread switch", [](CPUState &) { ds_note_thread_switch(); }, "\"poison_thread\":1"},
        {"the same call entered again",
         [](CPUState &c) {
             c.gpr[29] -= 64; // deeper, so the inner return does not close it
             // The key matches the recording that is still open, so that recording is given up as
             // stale. The stack pointer is restored afterwards for the outer call.
             psx_datashard_enter(&c, kKey);
             c.gpr[29] += 64;
         },
         "\"poison_stale\":1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cause);
        // The framework calls these only around the whole test. Running them for each case returns
        // the counters to zero, so every case can expect exactly 1, and the framework's own
        // TearDown still pairs with the last SetUp.
        TearDown();
        SetUp();
        ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
        c.during(cpu);
        EXPECT_TRUE(has(c.member)) << stats();
        // The poisoning is counted as soon as it happens, before the call returns. The return then
        // closes the recording without storing a shard.
        EXPECT_TRUE(has("\"captures_poisoned\":1,")) << stats();
        EXPECT_TRUE(has("\"last_poison_key\":\"0x80031230\"")) << stats();
        // Made a std::string so that the texts are compared; two char pointers would compare by
        // address.
        if (std::string(c.cause) != "the same call entered again") {
            psx_datashard_ret(&cpu);
            EXPECT_EQ(ds_shard_count_for_key(kKey), 0u);
            EXPECT_TRUE(has("\"captures_ok\":0,")) << stats();
        }
    }
}

TEST_F(DataShardTest, ANestedCallWithAnotherKeyIsIgnoredAndRomReadsDoNotPoison)
{
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    // One recording is open at a time. An inner call with another key is not armed and its work
    // counts as part of the outer call, so captures_armed stays at 1.
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey + 0x100), 0);
    // This address lies in the BIOS ROM, whose contents do not change, so reading it does not tie
    // the result to device state.
    psx_read_word(0xBFC00000u);
    call_body();
    psx_datashard_ret(&cpu);
    EXPECT_EQ(ds_shard_count_for_key(kKey), 1u);
    EXPECT_TRUE(has("\"captures_armed\":1,")) << stats();
}

TEST_F(DataShardTest, TheGameIdBecomesOneSafePathComponent)
{
    struct Case {
        const char *id;
        std::string folder;
    };
    // Letters, digits, '-' and '_' survive and other characters become '_', so the six characters
    // of "../../" cannot leave the cache folder. An empty id gets a name of its own, and the
    // 70-character one is cut to 63.
    const Case cases[] = {
        {"", "/cache/UNKNOWN/datashards"},
        {"../../etc", "/cache/______etc/datashards"},
        {"A-b_9", "/cache/A-b_9/datashards"},
        {"0123456789012345678901234567890123456789012345678901234567890123456789",
         "/cache/012345678901234567890123456789012345678901234567890123456789012/datashards"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ds_init("/cache", c.id);
        EXPECT_EQ(ds_shard_folder(), c.folder);
    }
}

} // namespace
