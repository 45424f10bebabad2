// A root counter programmed through the bus in straight-line code: the write
// itself must bring the device service point forward, because no further I/O
// access will come to refresh it before the counter's interrupt is due.
#include "core/cycles.h"
#include "machine_fixture.h"

namespace {

class TimerServicePointTest : public MachineTest {
protected:
    void TearDown() override
    {
        psx_irq_set_cause_ptr(nullptr);
        timers_init();
        interrupts_init();
        MachineTest::TearDown();
    }

    // Charges one cycle at a time, as interpreted code without I/O does, until
    // counter 0's interrupt is pending; returns the cycles that took (capped).
    static uint64_t cycles_until_counter0_fires(uint64_t cap)
    {
        uint64_t start = psx_cycle_count;
        while (!(i_stat & (1u << 4)) && psx_cycle_count - start < cap) {
            psx_cycle_count++;
            if (psx_cycle_count >= psx_next_service_cycle)
                psx_devices_service_to_now();
        }
        return psx_cycle_count - start;
    }
};

TEST_F(TimerServicePointTest, TheInterruptIsPendingAtTheTargetCycleWithNoIoAfterTheWrite)
{
    struct Case {
        uint16_t target;
        bool target_last; // the target write after the mode write (which zeroes the value)
    } cases[] = {{1, false}, {100, false}, {5000, true}, {16000, false}, {9999, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << (c.target_last ? ", written last" : ""));
        timers_init();
        i_stat = 0;
        i_mask = 1u << 4;
        poke(0x1F801104, 0);    // counter 0 stopped, value 0
        psx_cycle_count += 40000; // far from any earlier write
        psx_devices_service_to_now();
        if (c.target_last) {
            poke(0x1F801104, 0x0058); // reset at target, interrupt at target, repeat
            poke(0x1F801108, c.target);
        } else {
            poke(0x1F801108, c.target);
            poke(0x1F801104, 0x0058);
        }
        EXPECT_EQ(cycles_until_counter0_fires(1u << 20), c.target);
    }
}

} // namespace
