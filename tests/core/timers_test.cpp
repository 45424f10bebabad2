// Root counters: counting per clock source, target, wrap, one-shot, toggle,
// the exact distance to the next interrupt, and the savestate section.
#include "core/interrupts.h"
#include "core/timers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the three root counters through their registers and timers_advance, then checks the
// result in i_stat, the fire counts, the registers or a snapshot. The counters and i_stat are
// global, so the fixture resets them before each test and table-driven tests do so again per case.
// A mode write zeroes the counter's value, so a chosen start value has to be written after the
// mode. Counter n raises I_STAT bit 4 + n.
constexpr uint32_t kBase = 0x1F801100;
constexpr uint32_t kAllCounters = 0x70; // I_MASK bits 4-6

// Each counter has a 16-byte block with value at 0, mode at 4 and target at 8; the target of
// counter 2 is at 0x1F801128.
uint32_t value_reg(int n) { return kBase + 0x10 * n; }
uint32_t mode_reg(int n) { return kBase + 0x10 * n + 4; }
uint32_t target_reg(int n) { return kBase + 0x10 * n + 8; }

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timers_init();
        interrupts_init();
        // Fire counts are diagnostics that outlive timers_init; other tests
        // fire the counters too.
        for (uint64_t &n : g_timer_irq_fired)
            n = 0;
    }
};

// Mode 0x0058 is reset at target (0x08), interrupt at target (0x10) and repeat (0x40). The period
// is exactly the target: 250 cycles are 100 + 100 + 50, so two firings and a value of 50. Both
// firings set the same I_STAT bit, which is why the fire count is needed to tell them apart.
TEST_F(TimersTest, ResetAtTargetRepeatingCounterFiresTwiceIn250Cycles)
{
    timers_write(target_reg(0), 100);
    timers_write(mode_reg(0), 0x0058);
    timers_advance(250);
    uint64_t fired = 0;
    timers_get_debug(0, nullptr, nullptr, nullptr, &fired);
    EXPECT_EQ(fired, 2u);
    EXPECT_EQ(timers_read(value_reg(0)), 50u);
    // Read once and kept, because reading the mode register clears its reached flags.
    uint32_t mode = timers_read(mode_reg(0));
    EXPECT_TRUE(mode & PSX_TMODE_HIT_TARGET);
    EXPECT_TRUE(mode & PSX_TMODE_IRQ_N); // pulse: the request line is back high
    EXPECT_EQ(i_stat, 1u << 4);
}

// The counter reaches 10 ten times in 100 cycles, but just the first one fires. With its interrupt
// bits gone nothing is due, which timers_cycles_to_irq reports as 0xFFFFFFFF even with all mask
// bits set.
TEST_F(TimersTest, OneShotCounterFiresOnceAndDropsItsInterruptBits)
{
    timers_write(target_reg(2), 10);
    timers_write(mode_reg(2), 0x0018); // reset at target, fire at target, no repeat
    timers_advance(100);
    uint64_t fired = 0;
    timers_get_debug(2, nullptr, nullptr, nullptr, &fired);
    EXPECT_EQ(fired, 1u);
    EXPECT_EQ(timers_read(mode_reg(2)) & (PSX_TMODE_IRQ_TARGET | PSX_TMODE_IRQ_WRAP), 0u);
    EXPECT_EQ(timers_cycles_to_irq(kAllCounters), 0xFFFFFFFFu);
}

// Each advance of 0x10000 is one full wrap. The first pulls the request line low and raises the
// interrupt, the second lets it go high without raising, the third raises again. i_stat is cleared
// in between because the bit stays set until then.
TEST_F(TimersTest, ToggleModeRaisesOnEverySecondWrap)
{
    timers_write(mode_reg(1), 0x00E0); // fire on wrap, repeat, toggle
    timers_advance(0x10000);
    EXPECT_EQ(i_stat, 1u << 5);
    EXPECT_EQ(timers_read(mode_reg(1)) & PSX_TMODE_IRQ_N, 0u);
    i_stat = 0;
    timers_advance(0x10000);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_TRUE(timers_read(mode_reg(1)) & PSX_TMODE_IRQ_N);
    i_stat = 0;
    timers_advance(0x10000);
    EXPECT_EQ(i_stat, 1u << 5);
}

// Standing on the target at the start is no hit; the counter has to arrive there. That happens on
// cycle 65536, when 0xFFFF becomes 0, which is also the wrap, so one step counts two firings.
TEST_F(TimersTest, TargetZeroFiresTargetAndWrapOnTheSameStep)
{
    timers_write(target_reg(0), 0);
    timers_write(mode_reg(0), 0x0070); // fire at target and wrap, repeat
    timers_advance(0xFFFF);
    uint64_t fired = 0;
    timers_get_debug(0, nullptr, nullptr, nullptr, &fired);
    EXPECT_EQ(fired, 0u);
    timers_advance(1);
    timers_get_debug(0, nullptr, nullptr, nullptr, &fired);
    EXPECT_EQ(fired, 2u);
    uint32_t mode = timers_read(mode_reg(0));
    EXPECT_TRUE(mode & PSX_TMODE_HIT_TARGET);
    EXPECT_TRUE(mode & PSX_TMODE_HIT_WRAP);
}

// One horizontal blank tick takes 2146 cycles: 2000 carried + 200 new = 2200, which gives one tick
// and leaves 54. The fraction is in no register, so it is planted and read through the snapshot;
// the first get fills the other fields so that the set changes nothing else.
TEST_F(TimersTest, HorizontalBlankClockCarriesTheFraction)
{
    timers_write(mode_reg(1), 0x0100);
    uint16_t v[3] = {}, t[3] = {};
    uint32_t m[3] = {}, tg[3] = {}, fr[3] = {};
    timers_get_snapshot(v, m, t, tg, fr);
    fr[1] = 2000;
    timers_set_snapshot(v, m, t, tg, fr);
    timers_advance(200);
    timers_get_snapshot(v, m, t, tg, fr);
    EXPECT_EQ(v[1], 1u);
    EXPECT_EQ(fr[1], 54u);
}

// Mode 0 enables no interrupt and no reset at target, so the counter passes 5 and runs on to the
// wrap; the flags are recorded all the same.
TEST_F(TimersTest, ModeReadReportsReachedFlagsOnce)
{
    timers_write(target_reg(2), 5);
    timers_write(mode_reg(2), 0x0000);
    timers_advance(0x10000);
    uint32_t first = timers_read(mode_reg(2));
    EXPECT_TRUE(first & PSX_TMODE_HIT_TARGET);
    EXPECT_TRUE(first & PSX_TMODE_HIT_WRAP);
    uint32_t second = timers_read(mode_reg(2));
    EXPECT_EQ(second & (PSX_TMODE_HIT_TARGET | PSX_TMODE_HIT_WRAP), 0u);
}

// 2146 * 3 + 7 is 6445 cycles. Counter 1 stands at 3 with fraction 7 before its second mode write
// clears both, while counter 0, on the dot clock, keeps 6445 / 5 = 1289.
TEST_F(TimersTest, ModeWriteClearsOnlyThatCounter)
{
    timers_write(mode_reg(0), 0x0100);
    timers_write(mode_reg(1), 0x0100);
    timers_advance(2146 * 3 + 7);
    timers_write(mode_reg(1), 0x0100);
    uint16_t v[3] = {}, t[3] = {};
    uint32_t m[3] = {}, tg[3] = {}, fr[3] = {};
    timers_get_snapshot(v, m, t, tg, fr);
    EXPECT_EQ(v[1], 0u);
    EXPECT_EQ(fr[1], 0u);
    EXPECT_EQ(v[0], (2146 * 3 + 7) / 5);
    EXPECT_EQ(fr[0], (2146u * 3 + 7) % 5);
    EXPECT_EQ(m[1], 0x0100u | PSX_TMODE_IRQ_N);
}

// Whatever reads a counter after an advance that fired nothing sees every
// cycle of that advance: its value, its clock fraction and the flags of the
// targets it passed.
TEST_F(TimersTest, ReadsAfterAnAdvanceThatFiredNothingSeeAllItsCycles)
{
    struct Case {
        const char *name;
        int counter;
        uint32_t mode;
        uint16_t target;
        uint32_t cycles;
        uint16_t value;
        uint32_t fraction;
        bool hit_target;
    };
    const Case cases[] = {
        {"c0 system clock", 0, 0x0000, 0, 1234, 1234, 0, false},
        {"c2 system clock / 8", 2, 0x0200, 0, 1001, 125, 1, false},
        {"c1 horizontal blank", 1, 0x0100, 0, 2146 * 2 + 5, 2, 5, false},
        {"c0 reset at target, no interrupt", 0, 0x0008, 10, 25, 5, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        timers_init();
        i_stat = 0;
        timers_write(target_reg(c.counter), c.target);
        timers_write(mode_reg(c.counter), c.mode);
        // A piece of 97 cycles is shorter than a horizontal blank tick and no multiple of 8, so a
        // fraction lost between calls would show in the value.
        for (uint32_t left = c.cycles; left > 0;) { // in uneven pieces, as the device service steps
            const uint32_t piece = left < 97 ? left : 97;
            timers_advance(piece);
            left -= piece;
        }
        // The debug query comes before any register read, so it has to account for the whole
        // advance by itself. The mode read comes last because it clears the flag it checks.
        uint16_t value = 0;
        timers_get_debug(c.counter, &value, nullptr, nullptr, nullptr);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(timers_read(value_reg(c.counter)), c.value);
        uint16_t v[3] = {}, t[3] = {};
        uint32_t m[3] = {}, tg[3] = {}, fr[3] = {};
        timers_get_snapshot(v, m, t, tg, fr);
        EXPECT_EQ(fr[c.counter], c.fraction);
        EXPECT_EQ((timers_read(mode_reg(c.counter)) & PSX_TMODE_HIT_TARGET) != 0, c.hit_target);
        EXPECT_EQ(i_stat, 0u);
    }
}

// A register write after an advance applies to the counter where that
// advance left it.
TEST_F(TimersTest, AWriteAfterAnAdvanceCountsFromWhereTheCounterStands)
{
    // After 40 cycles a target of 50 is 10 away; had the advance been lost it would be 50. With no
    // reset at target the counter runs on from 50 to 70, and writing 45 then leaves 5.
    timers_write(target_reg(1), 100);
    timers_write(mode_reg(1), 0x0050); // fire at target, repeat
    timers_advance(40);
    timers_write(target_reg(1), 50);
    EXPECT_EQ(timers_cycles_to_irq(kAllCounters), 10u);
    timers_advance(9);
    EXPECT_EQ(i_stat, 0u);
    timers_advance(1);
    EXPECT_EQ(i_stat, 1u << 5);
    i_stat = 0;
    timers_advance(20);
    timers_write(value_reg(1), 45); // from 20 past the target: 5 to go
    EXPECT_EQ(timers_cycles_to_irq(kAllCounters), 5u);
    timers_advance(5);
    EXPECT_EQ(i_stat, 1u << 5);
}

TEST_F(TimersTest, OtherOffsetsAndAddressesReadZeroAndIgnoreWrites)
{
    // 0xC is the unused word of counter 0's block, and 0x30 is where a fourth counter would start.
    timers_write(kBase + 0xC, 0x1234);
    timers_write(kBase + 0x30, 0x1234);
    EXPECT_EQ(timers_read(kBase + 0xC), 0u);
    EXPECT_EQ(timers_read(kBase + 0x30), 0u);
    EXPECT_EQ(timers_read(kBase - 4), 0u);
}

// Cycles to the next interrupt is exact for every clock source: advancing one
// cycle short fires nothing, the last cycle fires.
struct DistanceCase {
    const char *name;
    int counter;
    uint32_t mode;
    uint16_t target;
    uint16_t start;
    uint32_t expected;
};

// Expected is ticks to the nearer event times cycles per tick. From 0xFFFE the wrap is 2 ticks
// away, 16 cycles at 8 each, while target 0x100 is 258 ticks away. A target equal to the value is
// a whole period off, not zero.
const DistanceCase kDistances[] = {
    {"c0 sysclock target", 0, 0x0050, 100, 0, 100},
    {"c0 dotclock target", 0, 0x0150, 100, 0, 500},
    {"c1 sysclock wrap", 1, 0x0060, 0, 0xFFF0, 0x10},
    {"c1 hblank target", 1, 0x0150, 3, 1, 2 * 2146},
    {"c2 sysclock target", 2, 0x0050, 1000, 10, 990},
    {"c2 div8 target", 2, 0x0250, 100, 0, 800},
    {"c2 div8 wrap sooner than target", 2, 0x0270, 0x100, 0xFFFE, 16},
    {"c2 target equals value: full period", 2, 0x0050, 7, 7, 0x10000},
};

TEST_F(TimersTest, CyclesToIrqIsExactPerClockSourceAndMode)
{
    for (const DistanceCase &c : kDistances) {
        SCOPED_TRACE(c.name);
        timers_init();
        i_stat = 0;
        timers_write(mode_reg(c.counter), c.mode);
        timers_write(target_reg(c.counter), c.target);
        // Written last, since the mode write zeroes the value.
        timers_write(value_reg(c.counter), c.start);
        uint32_t d = timers_cycles_to_irq(kAllCounters);
        EXPECT_EQ(d, c.expected);
        timers_advance(d - 1);
        EXPECT_EQ(i_stat, 0u);
        timers_advance(1);
        EXPECT_EQ(i_stat, 1u << (4 + c.counter));
    }
}

// Two dot clock ticks take 10 cycles and 3 are already spent, so 7 remain.
TEST_F(TimersTest, CyclesToIrqSubtractsTheCarriedFraction)
{
    timers_write(mode_reg(0), 0x0150);
    timers_write(target_reg(0), 2);
    timers_advance(3); // fraction 3 of 5
    EXPECT_EQ(timers_cycles_to_irq(kAllCounters), 2u * 5 - 3);
}

// The argument has the layout of I_MASK: bit 5 belongs to counter 1, so it does not let counter 0
// through.
TEST_F(TimersTest, CyclesToIrqIgnoresCountersWhoseMaskBitIsClear)
{
    timers_write(mode_reg(0), 0x0050);
    timers_write(target_reg(0), 10);
    EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0xFFFFFFFFu);
    EXPECT_EQ(timers_cycles_to_irq(1u << 4), 10u);
}

TEST_F(TimersTest, SectionRoundTripsAndRefusesOtherSizes)
{
    timers_write(mode_reg(2), 0x0258);
    timers_write(target_reg(2), 300);
    timers_advance(1001);
    std::vector<uint8_t> buf(PSX_TIMERS_SECTION_BYTES);
    PstWriter w{buf.data(), buf.data() + buf.size(), 0};
    ASSERT_TRUE(timers_save_section(&w));
    EXPECT_EQ(w.size_bytes, PSX_TIMERS_SECTION_BYTES);
    uint32_t before = timers_read(value_reg(2));

    // Zeroes the counters, so that the refused load can be seen to change nothing and the good one
    // to restore everything.
    timers_init();
    EXPECT_FALSE(timers_load_section(buf.data(), buf.size() - 1));
    EXPECT_EQ(timers_read(value_reg(2)), 0u);
    ASSERT_TRUE(timers_load_section(buf.data(), buf.size()));
    EXPECT_EQ(timers_read(value_reg(2)), before);
    EXPECT_EQ(timers_read(target_reg(2)), 300u);
    // 1001 cycles at 8 per tick are 125 ticks and 1 over, so (300 - 125) * 8 - 1 = 1399. A
    // fraction missing from the section would give 1400.
    EXPECT_EQ(timers_cycles_to_irq(kAllCounters), (300u - before) * 8 - 1001 % 8);
}

/* A divided counter's fraction is always below its divisor: one far above it
** made a single cycle count hundreds of millions of ticks, and with a near
** target that many loop turns (a hang). Such a section is refused whole. */
TEST_F(TimersTest, SectionWithAFractionPastItsDivisorIsRefused)
{
    timers_write(mode_reg(0), 0x0108);   /* dot clock (/5), reset at target */
    timers_write(target_reg(0), 3);
    timers_write(mode_reg(2), 0x0200);   /* system clock / 8 */
    std::vector<uint8_t> good(PSX_TIMERS_SECTION_BYTES);
    PstWriter w{good.data(), good.data() + good.size(), 0};
    ASSERT_TRUE(timers_save_section(&w));
    // Byte 36: the fractions follow three 16-bit values, three 32-bit modes, three 16-bit targets
    // and three more 32-bit words, in the order of the snapshot arguments. A change to the section
    // layout has to move this offset too.
    const size_t fraction0 = 3 * 2 + 3 * 4 + 3 * 2 + 3 * 4;
    // Tries both sides of each limit: 4 and 5 for a divisor of 5, 7 and 8 for a divisor of 8.
    // Counter 1 is left on the system clock, undivided, so even a fraction of 1 is refused.
    struct Case {
        int counter;
        uint32_t fraction;
        bool taken;
    } cases[] = {{0, 4, true}, {0, 5, false}, {0, 0xFFFFFFFFu, false}, {1, 1, false}, {2, 7, true}, {2, 8, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << c.counter << " fraction " << c.fraction);
        // Starts from the good section and replaces one fraction, low byte first.
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; i++)
            b[fraction0 + 4 * c.counter + i] = (uint8_t)(c.fraction >> (8 * i));
        timers_init();
        EXPECT_EQ(timers_load_section(b.data(), b.size()), c.taken ? 1 : 0);
        EXPECT_EQ(timers_read(target_reg(0)), c.taken ? 3u : 0u) << "a refused section changes nothing";
    }
}

} // namespace
