// sio_fixture.h: a clean controller port, card slots and interrupt
// controller for each test, plus helpers that drive the port the way the
// guest and the device scheduler do.
#ifndef KORVANE_TESTS_DEVICES_SIO_FIXTURE_H
#define KORVANE_TESTS_DEVICES_SIO_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/card_trace_hooks.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "dispatch/guest_interface.h"

namespace sio_test {

constexpr uint32_t kData = 0x1F801040u;
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kMode = 0x1F801048u;
constexpr uint32_t kCtrl = 0x1F80104Au;
constexpr uint32_t kBaud = 0x1F80104Eu;
constexpr uint16_t kTxEnable = 0x0001, kSelect = 0x0002, kAck = 0x0010, kIrqEnable = 0x1000, kPort2 = 0x2000;

struct Reply {
    uint8_t rx;
    bool acked;
};

// A temporary folder of the test's own, removed with everything in it.
class SioTempDir {
  public:
    SioTempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_sio_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~SioTempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void reset_world()
{
    unsetenv("PSX_CARD_UNSTICK");
    unsetenv("PSX_SIO_PAD_SYNC_RX");
    sio_reset_all();
    memcard_shutdown();
    card_read_summary_reset();
    card_data_writes_reset();
    i_stat = 0;
    i_mask = 0;
    psx_cycle_count = 0;
}

class SioFixture : public ::testing::Test {
  protected:
    void SetUp() override { reset_world(); }
    void TearDown() override { reset_world(); }

    // Moves guest time forward the way the device scheduler does: one event
    // per step, never past the next one.
    static void run(uint32_t cycles)
    {
        while (cycles > 0) {
            uint32_t d = sio_cycles_to_irq(0xFF);
            uint32_t s = d < cycles ? d : cycles;
            psx_cycle_count += s;
            sio_advance(s);
            cycles -= s;
        }
    }

    static void select(int port, bool irq = false)
    {
        uint16_t v = kTxEnable | kSelect | (port ? kPort2 : 0) | (irq ? kIrqEnable : 0);
        sio_write(kCtrl, v);
    }

    static void deselect() { sio_write(kCtrl, 0); }

    // One byte: shift, acknowledge window, then the guest's status and data
    // reads. acked says whether the device asked for another byte.
    static Reply xfer(uint8_t byte)
    {
        sio_write(kData, byte);
        run(1088 + 170);
        Reply r;
        r.acked = (sio_read(kStat) & 0x80) != 0;
        r.rx = static_cast<uint8_t>(sio_read(kData));
        sio_write(kCtrl, sio_peek_ctrl() | kAck);
        sio_write(kCtrl, sio_peek_ctrl() & ~kAck);
        return r;
    }

    static std::vector<Reply> transfer(int port, const std::vector<uint8_t> &bytes)
    {
        select(port);
        std::vector<Reply> out;
        for (uint8_t b : bytes)
            out.push_back(xfer(b));
        deselect();
        return out;
    }

    static std::vector<uint8_t> rx_of(const std::vector<Reply> &replies)
    {
        std::vector<uint8_t> v;
        for (const Reply &r : replies)
            v.push_back(r.rx);
        return v;
    }

    static void poke_ram_word(uint32_t address, uint32_t value)
    {
        uint8_t *ram = memory_get_ram_ptr();
        uint32_t o = address & 0x1FFFFCu;
        for (int i = 0; i < 4; i++)
            ram[o + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

}  // namespace sio_test

#endif
