// netplay_digest_test.cpp: the per-device digests move exactly when the
// state they cover moves, and use zlib's CRC-32.
#include "state_fixture.h"

#include "core/checksum.h"
#include "devices/sio_internal.h"
#include "state/netplay_digest.h"

#include <zlib.h>

#include <array>
#include <cstdlib>

namespace {

// Takes digests of a painted machine, changes one piece of state and checks which digests move and
// which hold. The two helpers return the core and controller digests as arrays, so tests can
// compare them part by part; in the core array, parts 0 to 4 cover separate state and part 5
// equals the combined digest. Checks that a value stays equal matter as much as those that it
// moves, since they show that a part doesn't pick up its neighbour's state. Changes accumulate
// within a test, so later comparisons use the latest snapshot.
std::array<uint32_t, NETPLAY_CORE_DIGEST_PARTS> core_parts(const CPUState &cpu)
{
    std::array<uint32_t, NETPLAY_CORE_DIGEST_PARTS> out{};
    netplay_core_digest_parts(&cpu, out.data());
    return out;
}

std::array<uint32_t, NETPLAY_SIO_DIGEST_PARTS> sio_parts()
{
    std::array<uint32_t, NETPLAY_SIO_DIGEST_PARTS> out{};
    netplay_sio_digest_parts(out.data());
    return out;
}

} // namespace

using NetplayDigest = MachineState;

TEST_F(NetplayDigest, OneRegisterMovesCorePartZeroAndTheCombinedValueOnly)
{
    paint(201);
    const auto before = core_parts(cpu);
    cpu.gpr[9] ^= 1;
    const auto after = core_parts(cpu);
    EXPECT_NE(after[0], before[0]);
    // The register belongs to part 0, so the other four separate parts must hold; part 5 combines
    // them and has to move.
    for (int i = 1; i <= 4; i++)
        EXPECT_EQ(after[i], before[i]) << "part " << i;
    EXPECT_NE(after[5], before[5]);
    EXPECT_EQ(netplay_core_digest(&cpu), after[5]);
    EXPECT_NE(netplay_master_digest(&cpu), 0u);
}

TEST_F(NetplayDigest, CorePartsCoverTheirOwnStateAndRamIsZlibsCrc)
{
    paint(202);
    auto parts = core_parts(cpu);
    EXPECT_EQ(parts[3], (uint32_t)crc32(0L, memory_get_ram_ptr(), PSX_RAM_SIZE));

    g_psx_icache_tv[17] ^= 4;
    // From here each snapshot is compared with the one just before it, so a difference can come
    // only from the single change between them.
    auto t = core_parts(cpu);
    EXPECT_NE(t[1], parts[1]) << "cache tags are timing state";
    EXPECT_EQ(t[0], parts[0]);

    timers_write(0x1F801118, 0x1234); // counter 1 target
    auto c = core_parts(cpu);
    EXPECT_NE(c[2], t[2]);
    EXPECT_EQ(c[1], t[1]);

    uint32_t words[16] = {1};
    dirty_ram_set_bitmap_words(words, 16);
    auto d = core_parts(cpu);
    EXPECT_NE(d[4], c[4]);
    EXPECT_EQ(d[3], c[3]);

    // Control registers outside status, cause and EPC are not covered.
    cpu.cop0[3] ^= 0xFF;
    EXPECT_EQ(core_parts(cpu)[0], d[0]);

    // Filled with ones so that the zeros expected for a null CPU must really have been written.
    uint32_t out[NETPLAY_CORE_DIGEST_PARTS] = {1, 1, 1, 1, 1, 1};
    netplay_core_digest_parts(nullptr, out);
    for (uint32_t v : out)
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST_F(NetplayDigest, SpuRamMovesSpuAndAuxUnlessRegistersOnly)
{
    paint(203);
    const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest(), regs = netplay_spu_regs_digest();
    spu_get_ram_ptr()[0x1000] ^= 0x55;
    EXPECT_NE(netplay_spu_digest(), spu);
    EXPECT_NE(netplay_aux_digest(), aux);
    EXPECT_EQ(netplay_spu_regs_digest(), regs);

    setenv("PSX_RB_SPU_DIG_REGS_ONLY", "1", 1);
    // The first digests under the switch run with stderr captured, which keeps anything they print
    // out of the test log.
    testing::internal::CaptureStderr();
    const uint32_t spu_r = netplay_spu_digest(), aux_r = netplay_aux_digest();
    testing::internal::GetCapturedStderr();
    spu_get_ram_ptr()[0x2000] ^= 0x55;
    EXPECT_EQ(netplay_spu_digest(), spu_r);
    EXPECT_EQ(netplay_aux_digest(), aux_r);
    unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
    // The full digest returns as soon as the variable is unset, so the switch isn't remembered
    // from the earlier call.
    EXPECT_NE(netplay_spu_digest(), spu_r);
}

TEST_F(NetplayDigest, RumbleMovesTheFifthControllerPartButNotTheComparableDigest)
{
    paint(204);
    const auto before = sio_parts();
    const uint32_t sio = netplay_sio_digest(), baseline = netplay_baseline_ext_digest();
    for (uint32_t v : before)
        EXPECT_NE(v, 0u);
    // Only part 4, the fifth, may see rumble. The comparable digests must ignore it, while the
    // baud change below has to reach both part 0 and the controller digest.
    g_pads[0].rumble_large = 0xC0;
    const auto after = sio_parts();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(after[i], before[i]) << "part " << i;
    EXPECT_NE(after[4], before[4]);
    EXPECT_EQ(netplay_sio_digest(), sio);
    EXPECT_EQ(netplay_baseline_ext_digest(), baseline);

    g_sio.baud ^= 0x10;
    EXPECT_NE(sio_parts()[0], after[0]);
    EXPECT_NE(netplay_sio_digest(), sio);
}

TEST_F(NetplayDigest, DeviceDigestsFollowTheirSections)
{
    paint(205);
    struct Probe {
        const char *what;
        uint32_t (*digest)(void);
    };
    const Probe probes[] = {{"cdrom", netplay_cdrom_digest}, {"av", netplay_av_digest},
                            {"mdec", netplay_mdec_digest},   {"spad", netplay_spad_digest},
                            {"dma", netplay_dma_digest}};
    uint32_t before[5];
    for (int i = 0; i < 5; i++)
        before[i] = probes[i].digest();
    gpu_get_vram()[1234] ^= 1;                  // av
    memory_get_scratchpad_ptr()[9] ^= 1;         // spad
    dma_write(0x1F801094u, 0x00010001u);         // dma: channel 1 BCR
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(probes[i].what);
        // Indices follow the probe table: 1 is av, 3 is spad and 4 is dma. Entries 0 and 2, cdrom
        // and mdec, were not touched and must keep their values, so reordering the table means
        // changing this line.
        const bool moved = i == 1 || i == 3 || i == 4;
        EXPECT_EQ(probes[i].digest() != before[i], moved);
    }
    // A single-section digest is zlib's CRC-32 of the section's bytes.
    Bytes dma(dma_snapshot_bytes());
    dma_snapshot_write(dma.data());
    EXPECT_EQ(netplay_dma_digest(), (uint32_t)crc32(0L, dma.data(), (uInt)dma.size()));
}
