// parity_trace_test.cpp: the parity trace (watched thread, watched words and
// their last writers, trigger freeze, transition collapse) and the device
// trace, with their commands.
#include "core/cycles.h"
#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "debug_commands_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The tests arm a trace, feed it made-up dispatches, yields, store notes or device events, and
// check the records read back or the JSON a command prints. Guest memory is the map s_words, which
// the parity trace sees only through read_word, so a test switches threads or changes a watched
// word by editing the map before the next record. The current thread is found by following word
// 0x108 to a process and that process's first word to its TCB. Trace state is global, so the
// fixture disarms, empties and unconfigures both traces around each test.
constexpr uint32_t kTcb = 0xA000E35Cu;
constexpr uint32_t kProcess = 0x80001000u;
constexpr uint32_t kTrigger = 0x800CD3F8u;

// Guest words as the trace reads them through its reader.
std::map<uint32_t, uint32_t> s_words;

// A word that was never set reads as 0, so tests list only the words they care about. Lookup is by
// exact address with no segment folding: 0x801FEB78 and 0x001FEB78 are different keys. The CPU
// argument is ignored, which is why callers can pass null.
uint32_t read_word(CPUState *, uint32_t address)
{
    const auto it = s_words.find(address);
    return it == s_words.end() ? 0 : it->second;
}

class ParityTrace : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        // The store test moves the cycle counter by hand, so its value is kept for TearDown.
        saved_cycles_ = psx_cycle_count;
        clear();
        // The chain for a running kTcb: 0x108 holds the process, the process holds the TCB, and
        // the TCB has its state word at offset 0 and its EPC at offset 136.
        s_words = {{0x108, kProcess}, {kProcess, kTcb}, {kTcb + 136, 0x80045000}, {kTcb, 0x4000}};
    }
    void TearDown() override
    {
        clear();
        s_words.clear();
        psx_cycle_count = saved_cycles_;
        DebugCommands::TearDown();
    }
    static void clear()
    {
        // Three calls are needed for each full clean-up of the parity trace, because a reset
        // empties and unfreezes the ring but leaves it armed.
        parity_trace_arm(0);
        parity_trace_reset();
        parity_trace_config(0, 0, 0, 0, nullptr, 0);
        device_trace_arm(0);
        device_trace_reset();
    }
    // Watches two words of the thread kTcb, trigger kTrigger, and arms.
    static void arm_two_watches()
    {
        const uint32_t watch[] = {0x801FEB78u, 0x8006D9ACu};
        // 136 and 0 are the offsets from the TCB at which the trace reads EPC and state, matching
        // the words placed in SetUp.
        parity_trace_config(kTcb, kTrigger, 136, 0, watch, 2);
        parity_trace_arm(1);
    }
    static void dispatch(uint32_t pc)
    {
        // The pc is passed twice, as the place and as the target of the dispatch; a trigger is a
        // dispatch whose pc is kTrigger.
        parity_trace_record(PARITY_KIND_DISPATCH, pc, 0x80010008, 0x801FFF00, pc, read_word, nullptr);
    }
    static std::vector<ParityRecord> records()
    {
        std::vector<ParityRecord> out(PARITY_TRACE_RECORDS);
        // The vector starts at the ring's full size so that the copy fits, then shrinks to the
        // number of records returned.
        out.resize(parity_trace_get(out.data(), PARITY_TRACE_RECORDS));
        return out;
    }
    static size_t count_of(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        // The search resumes after each match, so overlapping matches are not counted twice.
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            n++;
        return n;
    }

    uint64_t saved_cycles_ = 0;
};

TEST_F(ParityTrace, ADispatchWhileTheWatchedThreadRunsIsRecordedWithItsWords)
{
    arm_two_watches();
    s_words[0x801FEB78u] = 0x11;
    s_words[0x8006D9ACu] = 0x22;
    s_frame_count = 41;
    dispatch(0x80020000);
    // Changing this one word is a thread switch as far as the trace can tell, since the TCB is
    // looked up again for each record.
    s_words[kProcess] = 0xA000E400u; // another thread runs: nothing recorded
    dispatch(0x80020010);
    s_words[kProcess] = kTcb;
    s_words[0x108] = 0;              // no current process: TCB 0, not the watched one
    dispatch(0x80020020);

    const std::vector<ParityRecord> got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cur_tcb, kTcb);
    EXPECT_EQ(got[0].epc, 0x80045000u);
    EXPECT_EQ(got[0].state, 0x4000u);
    EXPECT_EQ(got[0].frame, 41u);
    EXPECT_EQ(got[0].w[0], 0x11u);
    EXPECT_EQ(got[0].w[1], 0x22u);
    // Only two words are watched; the unused slots stay 0 but are still printed in the reply
    // below.
    EXPECT_EQ(got[0].w[2], 0u);
    EXPECT_EQ(parity_trace_total(), 1u);

    const std::string reply = run(R"({"cmd":"parity_dump","id":5})");
    // The cycle is taken from the record because its value depends on the counter when the test
    // runs; the rest of the reply is fixed text.
    char cycle[32];
    std::snprintf(cycle, sizeof cycle, "%llu", (unsigned long long)got[0].cycle);
    EXPECT_EQ(reply, std::string("{\"id\":5,\"ok\":true,\"total\":1,\"armed\":1,\"frozen\":0,\"count\":1,"
                                 "\"entries\":[") +
                         "{\"seq\":0,\"frame\":41,\"cycle\":" + cycle +
                         ",\"reps\":1,\"kind\":\"dispatch\",\"cur_tcb\":\"0xA000E35C\",\"pc\":\"0x80020000\","
                         "\"ra\":\"0x80010008\",\"sp\":\"0x801FFF00\",\"epc\":\"0x80045000\",\"state\":\"0x00004000\","
                         "\"target\":\"0x80020000\",\"w\":[\"0x00000011\",\"0x00000022\",\"0x00000000\",\"0x00000000\","
                         "\"0x00000000\",\"0x00000000\"],\"wwpc\":[\"0x00000000\",\"0x00000000\",\"0x00000000\","
                         "\"0x00000000\",\"0x00000000\",\"0x00000000\"],\"wwcy\":[0,0,0,0,0,0],\"wwf\":[0,0,0,0,0,0],"
                         "\"wwt\":[\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\","
                         "\"0x00000000\"]}],\"emitted\":1}\n\n");
}

TEST_F(ParityTrace, TheTriggerIsRecordedAsTriggerAndFreezesTheRing)
{
    arm_two_watches();
    dispatch(0x80020000);
    // The trigger dispatch is itself recorded and then freezes the ring, so of the four records
    // offered only the first two are kept.
    dispatch(kTrigger);
    dispatch(0x80020000);
    parity_trace_record(PARITY_KIND_YIELD, 0x80030000, 0, 0, 0x80040000, read_word, nullptr);
    parity_trace_note_write(0x001FEB78, 4, 0x80050000); // frozen: no last-writer update either

    EXPECT_TRUE(parity_trace_is_frozen());
    const std::vector<ParityRecord> got = records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].kind, (uint32_t)PARITY_KIND_TRIGGER);
    EXPECT_EQ(got[1].target, kTrigger);
    EXPECT_STREQ(parity_kind_str(got[1].kind), "trigger");
    // A kind without a name prints as a question mark.
    EXPECT_STREQ(parity_kind_str(7), "?");

    parity_trace_reset(); // empties and unfreezes; still armed
    dispatch(0x80020000);
    EXPECT_EQ(records().size(), 1u);
    // A reset forgets the last writers as well, so the first record after it shows none.
    EXPECT_EQ(records()[0].wwpc[0], 0u);
}

TEST_F(ParityTrace, StoresOverlappingAWatchedWordNoteTheirWriter)
{
    arm_two_watches();
    s_frame_count = 7;
    dispatch(0x80020000); // sets the current TCB the store notes take
    struct StoreCase {
        uint32_t address, width;
        bool noted;
    };
    // The watched word covers 0x001FEB78 up to, but not including, 0x001FEB7C, and a store counts
    // if it shares at least one byte with that range. Stores arrive as RAM offsets while the watch
    // was given as 0x801FEB78, so the segment bits must not matter in the comparison.
    const StoreCase cases[] = {
        {0x001FEB7A, 2, true},  // the word's last two bytes (RAM offset of 0x801FEB78)
        {0x001FEB76, 2, false}, // ends exactly where the word begins
        {0x001FEB7C, 1, false}, // just past its end
        {0x001FEB7B, 0, true},  // width 0 counts as one byte
        {0x001FEB70, 16, true}, // covers it whole
    };
    uint32_t pc = 0x80060000;
    for (const StoreCase &c : cases) {
        SCOPED_TRACE(c.address);
        // Without this, the writer noted by one case would still show in the next, and the cases
        // that expect 0 would fail.
        parity_trace_reset();
        // This dispatch tells the trace which thread is running before the store; the one after
        // the store makes the record that carries the writer. That is why got[1] is checked.
        dispatch(0x80020000);
        // Since pc grows with each case, the cycle does too, and a stamp left over from an earlier
        // case cannot pass for the right one.
        psx_cycle_count = saved_cycles_ + 1000u + pc;
        // Read back through the same kind of call the rest of the code uses, not assumed to equal
        // the counter just set.
        const uint64_t at = psx_get_cycle_count();
        // The pc is raised before the call, so the first case stores from 0x80060001 and each case
        // has a writer of its own.
        parity_trace_note_write(c.address, c.width, ++pc);
        dispatch(0x80020004);
        const std::vector<ParityRecord> got = records();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].wwpc[0], c.noted ? pc : 0u);
        EXPECT_EQ(got[1].wwf[0], c.noted ? 7u : 0u);
        EXPECT_EQ(got[1].wwt[0], c.noted ? kTcb : 0u);
        EXPECT_EQ(got[1].wwcy[0], c.noted ? at : 0u);
        EXPECT_EQ(got[1].wwpc[1], 0u) << "the other word was not stored to";
    }
}

TEST_F(ParityTrace, TransitionsCollapseRunsOfEqualDispatches)
{
    arm_two_watches();
    // The five program counters and targets differ, from 0x80020000 to 0x80020010, yet the run
    // still collapses because neither is part of the comparison.
    for (int i = 0; i < 5; i++)
        dispatch(0x80020000 + 4u * (uint32_t)i); // equal in kind, EPC, state and words
    parity_trace_record(PARITY_KIND_YIELD, 0x80030000, 0, 0, 0x80040000, read_word, nullptr);

    const std::string collapsed = run(R"({"cmd":"parity_dump","transitions":1,"id":2})");
    EXPECT_EQ(count_of(collapsed, "{\"seq\":"), 2u) << collapsed;
    EXPECT_NE(collapsed.find("{\"seq\":4,\"frame\":"), std::string::npos) << "the run's last record stands for it";
    EXPECT_NE(collapsed.find("\"reps\":5,\"kind\":\"dispatch\""), std::string::npos) << collapsed;
    EXPECT_NE(collapsed.find("\"reps\":1,\"kind\":\"yield\""), std::string::npos) << collapsed;
    // count gives the records looked at and emitted the entries printed: six records become one
    // run of five dispatches and one yield.
    EXPECT_NE(collapsed.find("\"count\":6,"), std::string::npos);
    EXPECT_NE(collapsed.find("\"emitted\":2}"), std::string::npos);

    const std::string plain = run(R"({"cmd":"parity_dump","id":3})");
    EXPECT_EQ(count_of(plain, "\"reps\":1,"), 6u);

    // A changed watched word ends a run.
    s_words[0x8006D9ACu] = 9;
    dispatch(0x80020100);
    dispatch(0x80020104);
    // count limits the records before they are collapsed. The newest three are the yield and two
    // dispatches with the changed word, giving runs of 1 and 2.
    const std::string changed = run(R"({"cmd":"parity_dump","transitions":1,"count":3,"id":4})");
    EXPECT_NE(changed.find("\"count\":3,"), std::string::npos);
    EXPECT_NE(changed.find("\"reps\":1,\"kind\":\"yield\""), std::string::npos) << changed;
    EXPECT_NE(changed.find("\"reps\":2,\"kind\":\"dispatch\""), std::string::npos) << changed;
}

TEST_F(ParityTrace, ParityCtlResetsFirstThenArmsOnlyOnZeroOrOne)
{
    arm_two_watches();
    // Leaves the ring frozen with one record, so the first request, which asks for no change, has
    // something to report.
    dispatch(kTrigger);
    EXPECT_EQ(run(R"({"cmd":"parity_ctl","id":1})"), "{\"id\":1,\"ok\":true,\"armed\":1,\"frozen\":1,\"total\":1}\n\n");
    EXPECT_EQ(run(R"({"cmd":"parity_ctl","reset":1,"id":2})"),
              "{\"id\":2,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n");
    // An arm value other than 0 or 1 is ignored, not treated as true: the trace stays armed here
    // because it already was.
    EXPECT_EQ(run(R"({"cmd":"parity_ctl","arm":2,"id":3})"),
              "{\"id\":3,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n");
    EXPECT_EQ(run(R"({"cmd":"parity_ctl","arm":0,"id":4})"),
              "{\"id\":4,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}\n\n");
    dispatch(0x80020000);
    EXPECT_EQ(parity_trace_total(), 0u) << "disarmed: nothing recorded";
    EXPECT_EQ(run(R"({"cmd":"parity_ctl","arm":1,"id":5})"),
              "{\"id\":5,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n");
}

TEST_F(ParityTrace, WithoutAWatchedThreadEveryThreadIsFollowed)
{
    const uint32_t watch[] = {0x80001200u, 0x80001204u, 0, 0x8000120Cu, 0x80001210u, 0x80001214u, 0x80001218u};
    // A thread of 0 means no thread filter.
    parity_trace_config(0, 0, 136, 0, watch, 7); // seven: the first six are kept
    parity_trace_arm(1);
    // Each word holds the low half of its own address, so a value in the wrong slot is visible at
    // once.
    for (uint32_t a : watch)
        s_words[a] = a & 0xFFFF;
    // This thread's TCB has no words in the map, so its EPC and state read as 0 below, although
    // the record itself is still made.
    s_words[kProcess] = 0xA000E400u;
    dispatch(0x80020000);
    const std::vector<ParityRecord> got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cur_tcb, 0xA000E400u);
    EXPECT_EQ(got[0].epc, 0u);
    EXPECT_EQ(got[0].state, 0u);
    // The zero address keeps its slot, so 0x120C stays in the fourth place and is not moved up.
    // The seventh address, 0x80001218, has no slot.
    const uint32_t want_w[] = {0x1200, 0x1204, 0, 0x120C, 0x1210, 0x1214}; // an address of 0 watches nothing
    for (int i = 0; i < PARITY_TRACE_WATCH_MAX; i++)
        EXPECT_EQ(got[0].w[i], want_w[i]) << i;
    parity_trace_record(PARITY_KIND_DISPATCH, 0x80020000, 0, 0, 0x80020000, nullptr, nullptr);
    EXPECT_EQ(parity_trace_total(), 1u) << "no reader: nothing recorded";
}

TEST_F(ParityTrace, DevtraceDumpFiltersBySourceAndCycleWindow)
{
    device_trace_arm(1);
    // Taken before the first event, so no event has an earlier cycle and a window starting here
    // includes all four.
    const uint64_t base = psx_get_cycle_count();
    device_trace_note(2, 7);  // CD-ROM
    device_trace_note(0, 0);  // vblank
    device_trace_note(2, 8);
    device_trace_note(12, 1); // an unnamed line
    EXPECT_EQ(device_trace_total(), 4u);

    const std::string cd = run(R"({"cmd":"devtrace_dump","src":2,"id":1})");
    EXPECT_EQ(count_of(cd, "{\"seq\":"), 2u) << cd;
    EXPECT_NE(cd.find("\"srcn\":2,\"src\":\"cdrom\",\"detail\":7}"), std::string::npos) << cd;
    EXPECT_NE(cd.find("\"srcn\":2,\"src\":\"cdrom\",\"detail\":8}"), std::string::npos) << cd;
    // The source filter changes only what is printed: total and count still cover all four events,
    // while emitted drops to 2.
    EXPECT_NE(cd.find("\"total\":4,\"armed\":1,\"count\":4,\"events\":["), std::string::npos) << cd;
    EXPECT_NE(cd.find("],\"emitted\":2}\n"), std::string::npos) << cd;

    const std::string all = run(R"({"cmd":"devtrace_dump","id":2})");
    EXPECT_NE(all.find("\"srcn\":12,\"src\":\"?\""), std::string::npos) << all;
    EXPECT_NE(all.find("\"srcn\":0,\"src\":\"vblank\""), std::string::npos) << all;

    char line[160];
    // Cycle bounds travel as strings and may be decimal, as here, or hexadecimal with 0x, as in
    // the next request.
    std::snprintf(line, sizeof line, R"({"cmd":"devtrace_dump","cyc_lo":"%llu","cyc_hi":"%llu","id":3})",
                  (unsigned long long)base, (unsigned long long)base);
    EXPECT_EQ(count_of(run(line), "{\"seq\":"), 0u) << "an empty window lists nothing";
    std::snprintf(line, sizeof line, R"({"cmd":"devtrace_dump","cyc_lo":"0x%llX","count":2,"id":4})",
                  (unsigned long long)base);
    const std::string newest = run(line);
    EXPECT_NE(newest.find("\"count\":2,"), std::string::npos) << newest;
    EXPECT_EQ(count_of(newest, "{\"seq\":"), 2u) << newest;
    // count takes the newest records, so of sequence numbers 0 to 3 the last two remain.
    EXPECT_NE(newest.find("{\"seq\":3,"), std::string::npos) << newest;

    EXPECT_EQ(run(R"({"cmd":"devtrace_ctl","reset":1,"arm":0,"id":5})"),
              "{\"id\":5,\"ok\":true,\"armed\":0,\"total\":0}\n\n");
    device_trace_note(2, 1);
    EXPECT_EQ(device_trace_total(), 0u) << "disarmed";
}

TEST_F(ParityTrace, TheDeviceRingKeepsItsNewestRecordsOldestFirst)
{
    device_trace_arm(1);
    // Five events more than the ring holds, so the oldest five are overwritten. Sequence numbers
    // keep counting past the ring's size, and since detail repeats the loop index, a record's
    // number and content can be checked against each other.
    for (uint32_t i = 0; i < DEVICE_TRACE_RECORDS + 5; i++)
        device_trace_note(1, (int32_t)i);
    DeviceTraceRecord out[3];
    ASSERT_EQ(device_trace_get(out, 3), 3u);
    EXPECT_EQ(out[0].seq, DEVICE_TRACE_RECORDS + 2);
    EXPECT_EQ(out[2].seq, DEVICE_TRACE_RECORDS + 4);
    EXPECT_EQ(out[2].detail, DEVICE_TRACE_RECORDS + 4);
    EXPECT_STREQ(device_source_str(1), "gpu");
}

TEST_F(ParityTrace, EmptyRingsDumpEmptyLists)
{
    // The fixture leaves both traces disarmed and empty; the dumps still answer ok, with an empty
    // list and not an error.
    EXPECT_EQ(run(R"({"cmd":"parity_dump","id":1})"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"armed\":0,\"frozen\":0,\"count\":0,\"entries\":[],"
              "\"emitted\":0}\n\n");
    EXPECT_EQ(run(R"({"cmd":"devtrace_dump","id":2})"),
              "{\"id\":2,\"ok\":true,\"total\":0,\"armed\":0,\"count\":0,\"events\":[],\"emitted\":0}\n\n");
}

} // namespace
