// The words the dirty-RAM loop plans a straight run up to: every kind of word
// that ends a run, and near misses that do not, alone at every place in runs
// of 1 to 13 words (the four-word steps and the words after them); then
// random runs against a plain word-by-word scan.
#include "dispatch/dirty_run_plan.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace mips;

namespace {

struct PlanWord {
    const char *name;
    uint32_t word;
    bool ends_run;
};

const PlanWord kWords[] = {
    {"bltz (REGIMM)", i_type(0x01, 4, 0x00, 8), true},
    {"bgezal (REGIMM)", i_type(0x01, 4, 0x11, 0xFFFF), true},
    {"j", j(0x80100040u), true},
    {"jal", jal(0x80100040u), true},
    {"beq", beq(1, 2, 4), true},
    {"bne", bne(1, 0, -3), true},
    {"blez", i_type(0x06, 3, 0, 2), true},
    {"bgtz", i_type(0x07, 3, 0, 2), true},
    {"jr", jr(31), true},
    {"jalr", jalr(31, 9), true},
    {"mtc0 sr", mtc0(8, 12), true},
    {"mtc0 cause", mtc0(8, 13), true},
    {"mtc0 epc", mtc0(8, 14), false},
    {"mtc0 bpc", mtc0(8, 3), false},
    {"mfc0 sr", mfc0(8, 12), false},
    {"syscall", syscall(), false},
    {"break", 0x0000000Du, false},
    {"SPECIAL function 10", 0x0000000Au, false},
    {"addi (op 8)", addi(1, 2, 3), false},
    {"lui", lui(8, 0x8010), false},
    {"cop2 move", 0x48000000u | 8u << 16, false},
    {"lw", lw(2, 29, 16), false},
    {"nop", NOP, false},
};

// The plain scan: the first word that ends a run, n when none.
uint32_t scan_word_by_word(const std::vector<uint32_t> &words, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (interp_is_control_transfer(words[i]) || dirty_run_is_mtc0_sr_cause(words[i]))
            return i;
    return n;
}

uint32_t first_stop(const std::vector<uint32_t> &words, uint32_t n)
{
    return dirty_run_first_stop(reinterpret_cast<const uint8_t *>(words.data()), n);
}

TEST(DirtyRunPlan, EachWordThatEndsARunIsFoundWhereverItStands)
{
    for (const PlanWord &w : kWords) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(interp_is_control_transfer(w.word) || dirty_run_is_mtc0_sr_cause(w.word), w.ends_run);
        for (uint32_t n = 1; n <= 13; n++)
            for (uint32_t at = 0; at < n; at++) {
                // Plain words around it; one past the run that would end it,
                // which must not be looked at.
                std::vector<uint32_t> words(n + 1, addiu(4, 4, 1));
                words[at] = w.word;
                words[n] = jr(31);
                EXPECT_EQ(first_stop(words, n), w.ends_run ? at : n) << n << " words, at " << at;
            }
    }
}

TEST(DirtyRunPlan, RandomRunsStopAtTheirFirstEndingWord)
{
    std::mt19937 rng(2026);
    for (int round = 0; round < 20000; round++) {
        const uint32_t n = rng() % 40;
        std::vector<uint32_t> words(n + 1);
        for (uint32_t &w : words) {
            // Mostly words of random opcode and fields; some of the table's.
            const uint32_t pick = rng() % 8;
            w = pick == 0 ? kWords[rng() % (sizeof kWords / sizeof kWords[0])].word ^ (rng() & 0x001F07C0u)
                          : static_cast<uint32_t>(rng());
        }
        ASSERT_EQ(first_stop(words, n), scan_word_by_word(words, n)) << "round " << round << ", " << n << " words";
    }
}

} // namespace
