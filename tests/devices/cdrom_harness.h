/* cdrom_harness.h: drives the CD-ROM controller through its ports the way a
** guest does, with the guest cycle counter moved by the test, and records
** the CD audio the controller hands to the SPU. */
#ifndef KORVANE_TESTS_DEVICES_CDROM_HARNESS_H
#define KORVANE_TESTS_DEVICES_CDROM_HARNESS_H

#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"

#include "core/dma.h"
#include "core/interrupts.h"
#include "dispatch/guest_interface.h"

#include "disc_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cdrom_harness {

using disc_fixture::Bytes;

/* Every spu_cd_audio_push call, as the wrapper saw it (cdrom_audio_test.cpp). */
struct CdAudioLog {
    std::vector<int> pushes;        /* frame count of each call */
    std::vector<int16_t> frames;    /* all frames, interleaved */
    void clear()
    {
        pushes.clear();
        frames.clear();
    }
};
CdAudioLog& cd_audio_log();

/* Disc position helpers: Setloc parameters for an LBA. */
inline uint8_t bcd(uint32_t v)
{
    return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

inline std::vector<uint8_t> msf_params(uint32_t lba)
{
    uint32_t a = lba + 150;
    return {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)};
}

/* A raw Mode 2 image of an ISO volume holding DATA.BIN (file_sectors long). */
inline Bytes data_disc(std::size_t total_sectors = 64, std::size_t file_bytes = 5 * 2048)
{
    return disc_fixture::to_mode2_image(
        disc_fixture::build_iso("CDTEST", {{"DATA.BIN", disc_fixture::pattern(file_bytes, 9)}}, total_sectors));
}

class CdromTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cdrom_shutdown();
        saved_cycle_ = psx_cycle_count;
        psx_cycle_count = 1000000;
        i_stat = 0;
        i_mask = 0;
        cd_audio_log().clear();
    }

    void TearDown() override
    {
        cdrom_shutdown();
        dma_init();
        psx_cycle_count = saved_cycle_;
        i_stat = 0;
        cd_audio_log().clear();
    }

    void mount(const Bytes& image, const std::string& name = "disc.bin")
    {
        cdrom_init(dir_.write(name, image).c_str());
        ASSERT_EQ(cdrom_has_disc(), 1);
    }
    void mount_path(const std::filesystem::path& path)
    {
        cdrom_init(path.c_str());
        ASSERT_EQ(cdrom_has_disc(), 1);
    }

    static void index(uint8_t i) { cdrom_write(0x1F801800u, i); }

    static void cmd(uint8_t code, const std::vector<uint8_t>& params = {})
    {
        index(0);
        for (uint8_t p : params)
            cdrom_write(0x1F801802u, p);
        cdrom_write(0x1F801801u, code);
    }

    static int flag()
    {
        index(1);
        return static_cast<int>(cdrom_read(0x1F801803u) & 7);
    }

    static void ack()
    {
        index(1);
        cdrom_write(0x1F801803u, 0x1F);
    }

    static std::vector<uint8_t> response()
    {
        std::vector<uint8_t> out;
        while (cdrom_read(0x1F801800u) & 0x20)
            out.push_back(static_cast<uint8_t>(cdrom_read(0x1F801801u)));
        return out;
    }

    /* Takes the flagged response and acknowledges it. */
    static std::vector<uint8_t> take()
    {
        std::vector<uint8_t> r = response();
        ack();
        return r;
    }

    static void set_request(uint8_t v)
    {
        index(0);
        cdrom_write(0x1F801803u, v);
    }

    static void advance(uint32_t n)
    {
        psx_cycle_count += n;
        cdrom_advance(n);
    }

    /* Steps the way the device scheduler does (never past the controller's
    ** next event, at most 16,384 cycles) until an interrupt is flagged;
    ** returns the cycles taken, or UINT64_MAX after limit cycles. */
    static uint64_t run_until_flag(uint64_t limit = 200000000)
    {
        uint64_t elapsed = 0;
        while (elapsed < limit) {
            if (g_cdrom.irq_flag)
                return elapsed;
            uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
            uint64_t step = d == 0 ? 1 : d;
            if (step > 16384)
                step = 16384;
            if (step > limit - elapsed)
                step = limit - elapsed;
            advance(static_cast<uint32_t>(step));
            elapsed += step;
        }
        return g_cdrom.irq_flag ? elapsed : UINT64_MAX;
    }

    static void run_for(uint64_t cycles)
    {
        while (cycles) {
            uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
            uint64_t step = d == 0 ? 1 : d;
            if (step > 16384)
                step = 16384;
            if (step > cycles)
                step = cycles;
            advance(static_cast<uint32_t>(step));
            cycles -= step;
        }
    }

    /* Command whose first response is taken and acknowledged. */
    static std::vector<uint8_t> exec(uint8_t code, const std::vector<uint8_t>& params = {})
    {
        cmd(code, params);
        EXPECT_NE(flag(), 0) << "command " << int(code) << " answered nothing";
        return take();
    }

    disc_fixture::TempDir dir_;

private:
    uint64_t saved_cycle_ = 0;
};

} // namespace cdrom_harness

#endif
