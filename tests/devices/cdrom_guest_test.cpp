/* A guest EXE, run through the interpreter, finds DATA.BIN on a generated
** ISO9660 disc, reads it through the CD-ROM controller with DMA channel 3
** and computes its CRC-32. */
#include "cdrom_harness.h"

#include "core/memory.h"
#include "tools/guest_runner.h"

using namespace cdrom_harness;

namespace {

class CdromGuest : public CdromTest {};

uint32_t crc32_of(const Bytes& b)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : b) {
        crc ^= byte;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST_F(CdromGuest, ReadsAFileThroughTheControllerAndDma)
{
    const Bytes file = disc_fixture::pattern(3 * 2048 + 700, 42);
    Bytes image = disc_fixture::to_mode2_image(
        disc_fixture::build_iso("GUEST", {{"README.TXT", disc_fixture::pattern(100, 1)}, {"DATA.BIN", file}}, 40));

    GuestExe exe;
    std::string error;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_CD_READ_FILE_EXE, exe, error)) << error;
    static CPUState cpu;
    guest_exe_load(cpu, exe);
    mount(image);
    GuestRunResult r = guest_run(cpu, exe.entry, 400000000);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;

    EXPECT_EQ(psx_read_word(0x80180008u), 0u) << "guest error code";
    EXPECT_EQ(psx_read_word(0x8018000Cu), 2u + 4u) << "PVD, root directory, four file sectors";
    EXPECT_EQ(psx_read_word(0x80180004u), file.size());
    EXPECT_EQ(psx_read_word(0x80180000u), crc32_of(file));
}

} // namespace
