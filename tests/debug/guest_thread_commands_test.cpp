// guest_thread_commands_test.cpp: the commands over the server's own guest
// thread rings (restore events, thread events, saved registers, probe
// hits): windows, filters, order, kind texts and clears. Nothing in the
// system appends to these rings, so each test fills them itself.
#include "debug/guest_thread_rings.h"
#include "debug_commands_fixture.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the debug commands that read and clear four rings: restore events, thread events, saved
// registers and probe hits. A test appends hand-made records through the rings' own functions,
// sends a JSON line with run, and compares the reply with sequence numbers worked out by hand. The
// rings are shared state reached through free functions, so the fixture empties all four before
// and after a test. Sequence numbers therefore start at 0 in each test, and the expected lists
// depend on that.
class GuestThreadCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the rings are emptied while it
        // is in place.
        DebugCommands::SetUp();
        clear_all();
    }
    void TearDown() override
    {
        clear_all();
        DebugCommands::TearDown();
    }
    static void clear_all()
    {
        restore_trace_clear();
        thread_trace_clear();
        sreg_trace_clear();
        probe_trace_clear();
    }

    // Thread events with the given (current, target) TCBs, kind 1, frame = index.
    static void add_thread_events(std::initializer_list<std::pair<uint32_t, uint32_t>> tcbs)
    {
        // Starting at the current total keeps frame equal to the sequence number across separate
        // calls. After three events the next one gets seq 3 and frame 3. The filter test relies on
        // this to use the two interchangeably.
        uint32_t frame = (uint32_t)thread_trace_total();
        for (const auto &p : tcbs) {
            // Value initialisation zeroes the fields not set here, which is why a reply can be
            // expected to show saved_sr and task_ptr as 0x00000000.
            ThreadTraceRecord r{};
            r.kind = 1;
            r.current_tcb = p.first;
            r.target_tcb = p.second;
            r.frame = frame++;
            thread_trace_append(&r);
        }
    }
    static void add_thread_events(int n)
    {
        // One call per event, with the current TCB cycling through three values 0xC0 apart and the
        // target fixed. For i = 4, 4 % 3 is 1, so the current TCB is 0x801000C0.
        for (int i = 0; i < n; i++)
            add_thread_events({{0x80100000u + 0xC0u * (uint32_t)(i % 3), 0x80100000u}});
    }
};

TEST_F(GuestThreadCommands, EmptyRingsAnswerTotalZeroAndNoEntries)
{
    // restore_trace_window needs its byte_seq even on an empty ring, since without it the command
    // answers with an error instead of a total.
    const char *const lines[] = {
        R"({"cmd":"restore_trace","id":1})",
        R"({"cmd":"restore_trace_window","byte_seq":0,"id":1})",
        R"({"cmd":"thread_trace","id":1})",
        R"({"cmd":"sreg_trace_dump","id":1})",
        R"({"cmd":"probe_trace","id":1})",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        const std::string reply = run(line);
        EXPECT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_value(reply, "total"), "0");
        EXPECT_EQ(reply_value(reply, "available"), "0");
        EXPECT_EQ(reply_array_length(reply, "entries"), 0) << reply;
    }
    // The find and stats replies have their own shapes, so they are compared whole. A search
    // without a match is still ok:true, with found false and no match_seq.
    EXPECT_EQ(run(R"({"cmd":"sreg_trace_find","id":4})"),
              "{\"id\":4,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n");
    EXPECT_EQ(run(R"({"cmd":"sreg_trace_stats","id":5})"),
              "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n");
}

TEST_F(GuestThreadCommands, KindTextsOfThreadAndRestoreEvents)
{
    // The same number goes into both rings, because each ring names kinds from its own table: 4 is
    // "invalid" for a thread event but "rfe_resume" for a restore event. The rows cover both sides
    // of the table ends and a gap.
    const struct {
        uint32_t kind;
        const char *thread_name;
        const char *restore_name;
    } rows[] = {
        {1, "save", "restore_escape"},
        {4, "invalid", "rfe_resume"},
        {5, "same", "unknown"},             // past the restore kinds
        {13, "fiber_dispatch_exit", "unknown"},
        {14, "unknown", "unknown"},         // a gap in the thread kinds
        {24, "syscall3_enter_in_exc", "unknown"},
        {26, "fiber_dispatch_exit_in_exc", "unknown"},
        {33, "deferred_switch_stale", "unknown"},
        {34, "unknown", "unknown"},
        {0, "unknown", "unknown"},
    };
    // One record per row goes into each ring, so entry i of either reply belongs to row i.
    for (const auto &row : rows) {
        ThreadTraceRecord t{};
        t.kind = row.kind;
        thread_trace_append(&t);
        RestoreTraceRecord r{};
        r.kind = row.kind;
        restore_trace_append(&r);
    }
    const std::string threads = run(R"({"cmd":"thread_trace","id":2})");
    const std::string restores = run(R"({"cmd":"restore_trace","id":3})");
    ASSERT_TRUE(reply_is_json(threads)) << threads;
    ASSERT_TRUE(reply_is_json(restores)) << restores;
    const std::vector<std::string> thread_names = reply_values(threads, "name");
    const std::vector<std::string> restore_names = reply_values(restores, "name");
    // Both sizes must be asserted rather than expected: the loop below indexes the vectors by row,
    // and a shorter one would be read past its end.
    ASSERT_EQ(thread_names.size(), std::size(rows));
    ASSERT_EQ(restore_names.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(rows[i].kind);
        EXPECT_EQ(thread_names[i], rows[i].thread_name);
        EXPECT_EQ(restore_names[i], rows[i].restore_name);
    }
}

TEST_F(GuestThreadCommands, ThreadTraceListsTheNewestCountOldestFirstOrReversedWithNewest)
{
    // Ten events give seq 0 to 9 with frames 0 to 9.
    add_thread_events(10);
    const std::string oldest_first = run(R"({"cmd":"thread_trace","count":4,"id":1})");
    const std::string newest_first = run(R"({"cmd":"thread_trace","count":4,"newest":1,"id":1})");
    ASSERT_TRUE(reply_is_json(oldest_first)) << oldest_first;
    // The newest four of ten are 6, 7, 8 and 9. With newest set the same four come back as 9, 8,
    // 7, 6, so the flag changes the order and not the choice here.
    EXPECT_EQ(reply_numbers(oldest_first, "seq"), seq_run(6, 4));
    EXPECT_EQ(reply_numbers(newest_first, "seq"), seq_run(9, 4, -1));
    EXPECT_EQ(reply_value(oldest_first, "emitted"), "4");
    // oldest_seq describes the ring and not the list: it is 0 although the first entry listed is
    // 6. In the same way total stays 10 while emitted is 4.
    EXPECT_EQ(reply_value(oldest_first, "oldest_seq"), "0");
    EXPECT_EQ(reply_value(oldest_first, "total"), "10");
    // Every field of the record, in its order, ends with the frame and the flag.
    EXPECT_NE(oldest_first.find("\"saved_sr\":\"0x00000000\",\"task_ptr\":\"0x00000000\""), std::string::npos);
    // Frame 6 belongs to the first listed entry, and the closing brace in the text pins in_exc as
    // the last field.
    EXPECT_NE(oldest_first.find("\"frame\":6,\"in_exc\":0}"), std::string::npos);

    // count 0: nothing, for every ring whose count may be 0.
    RestoreTraceRecord r{};
    // One record in each of these rings makes the total 1, so an empty list can only come from the
    // count of 0 and not from an empty ring.
    restore_trace_append(&r);
    ProbeTraceRecord p{};
    probe_trace_append(&p);
    const struct {
        const char *line;
        const char *total;
    } rows[] = {
        {R"({"cmd":"thread_trace","count":0,"id":1})", "10"},
        {R"({"cmd":"restore_trace","count":0})", "1"},
        {R"({"cmd":"probe_trace","count":0})", "1"},
    };
    for (const auto &row : rows) {
        const std::string reply = run(row.line);
        SCOPED_TRACE(reply);
        EXPECT_TRUE(reply_is_json(reply));
        EXPECT_EQ(reply_values(reply, "seq").size(), 0u);
        EXPECT_EQ(reply_value(reply, "total"), row.total);
    }
}

TEST_F(GuestThreadCommands, ThreadTraceFiltersByEitherTcbTheOwnSidesKindFrameAndSeq)
{
    const uint32_t A = 0x80100000u, B = 0x801000C0u, C = 0x80100180u;
    // A is the current TCB in 0 and 4 and the target in 2, so the either-side filter gives 0, 2, 4
    // and the one-sided filters split that set.
    add_thread_events({{A, B}, {B, C}, {C, A}, {B, B}, {A, C}}); // seq 0..4, frame = seq
    // The sixth event, seq 5, is the only one whose kind is not 1, so the kind filter has exactly
    // one match. Its frame is set by hand to keep frame equal to seq.
    ThreadTraceRecord k{};
    k.kind = 24;
    k.current_tcb = C;
    k.target_tcb = C;
    k.frame = 5;
    thread_trace_append(&k);

    // Filters combine: TCB C occurs in 1, 2, 4 and 5, and frame_lo 2 removes 1. A filter or seq_lo
    // also changes where a counted list starts: seq_lo 1 with count 2 gives 1 and 2, the first
    // matches from there, whereas a plain count takes the newest records. frame_hi is inclusive,
    // as frames 2 to 3 list both.
    const struct {
        const char *keys;
        std::vector<uint64_t> seqs;
    } rows[] = {
        {R"("tcb":"0x80100000")", {0, 2, 4}},         // current or target
        {R"("current_tcb":"0x80100000")", {0, 4}},
        {R"("target_tcb":"0x80100000")", {2}},
        {R"("tcb":2148532416)", {0, 1, 3}},           // a bare number is B
        {R"("kind":24)", {5}},
        {R"("frame_lo":2,"frame_hi":3)", {2, 3}},
        {R"("tcb":"0x80100180","frame_lo":"0x2")", {2, 4, 5}},
        {R"("seq_lo":3)", {3, 4, 5}},                 // no filter: from seq_lo on
        {R"("seq_lo":1,"count":2)", {1, 2}},
        {R"("tcb":"0x80100000","newest":1)", {4, 2, 0}},
        {R"("tcb":"0x80100000","count":2)", {0, 2}},  // at most count matches
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = run(std::string(R"({"cmd":"thread_trace",)") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_numbers(reply, "seq"), row.seqs);
        // emitted counts the entries actually listed after filtering, not the requested count.
        EXPECT_EQ(reply_value(reply, "emitted"), std::to_string(row.seqs.size()));
    }
}

TEST_F(GuestThreadCommands, AClearEmptiesOnlyItsOwnRing)
{
    // Frames are 0, 1 and 2, so slot 2 holds a nonzero frame before the clear. That is what makes
    // the later check for 0 in that slot meaningful.
    add_thread_events(3);
    RestoreTraceRecord r{};
    restore_trace_append(&r);
    EXPECT_EQ(run(R"({"cmd":"thread_trace_clear","id":8})"), "{\"id\":8,\"ok\":true}\n");
    EXPECT_EQ(thread_trace_total(), 0u);
    // The restore record must survive the thread clear; its own clear command then removes it.
    EXPECT_EQ(restore_trace_total(), 1u);
    EXPECT_EQ(thread_trace_slot(2)->frame, 0u) << "the records are zeroed too";
    EXPECT_EQ(run(R"({"cmd":"restore_trace_clear","id":9})"), "{\"id\":9,\"ok\":true}\n");
    EXPECT_EQ(restore_trace_total(), 0u);
}

TEST_F(GuestThreadCommands, RestoreTraceWindowSelectsByByteSequenceAroundTheGivenOne)
{
    // The byte sequences are uneven, so a window chosen by record position would give different
    // lists from one chosen by byte_seq.
    for (uint32_t b : {0u, 2u, 5u, 11u, 12u, 20u, 30u}) {
        RestoreTraceRecord r{};
        r.kind = 2;
        r.byte_seq = b;
        restore_trace_append(&r);
    }
    // Both ends of the window are inclusive. For 3 with before 8 the lower end would be -5 and
    // becomes 0, and the upper end is 3 + 16 = 19, which takes 12 and leaves out 20. For 11 with 1
    // on each side the range is 10 to 12. A negative before or after acts as 0.
    const struct {
        const char *keys;
        std::vector<uint64_t> byte_seqs;
    } rows[] = {
        {R"("byte_seq":3,"before":8)", {0, 2, 5, 11, 12}}, // lower bound stops at 0; after 16 by default
        {R"("byte_seq":12)", {5, 11, 12, 20}},             // [4, 28]
        {R"("byte_seq":12,"before":-3,"after":-1)", {12}}, // both negative: the byte itself
        {R"("byte_seq":11,"before":1,"after":1)", {11, 12}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = run(std::string(R"({"cmd":"restore_trace_window","id":3,)") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        // The reply repeats the requested byte_seq ahead of the entries under the same key, so the
        // collected numbers hold one more than the records. The first is dropped before comparing.
        EXPECT_EQ(reply_numbers(reply, "byte_seq").size(), row.byte_seqs.size() + 1); // the echo, then each record
        std::vector<uint64_t> got = reply_numbers(reply, "byte_seq");
        got.erase(got.begin());
        EXPECT_EQ(got, row.byte_seqs);
        EXPECT_EQ(reply_value(reply, "emitted"), std::to_string(row.byte_seqs.size()));
    }
    // A negative byte_seq gets the same answer as an absent one, and both lines carry id 4 so that
    // one expected text serves them.
    for (const char *line : {R"({"cmd":"restore_trace_window","id":4})", R"({"cmd":"restore_trace_window","byte_seq":-1,"id":4})"})
        EXPECT_EQ(run(line), "{\"id\":4,\"ok\":false,\"error\":\"missing byte_seq\"}\n") << line;
}

// s0 and s1 of 0 in a yield function: the search the tool is for.
SregTraceRecord sreg(uint32_t tcb, uint32_t func, uint32_t s0, uint32_t s1, uint32_t frame)
{
    SregTraceRecord r{};
    r.tcb = tcb;
    r.func = func;
    r.s0 = s0;
    r.s1 = s1;
    r.frame = frame;
    return r;
}

TEST_F(GuestThreadCommands, SregTraceFindMatchesOneRecordAndListsItsNeighbours)
{
    // With the default search a record in YIELD can match while one in OTHER cannot, even when its
    // s0 and s1 are both 0, as record 2 shows.
    const uint32_t T1 = 0x80100000u, T2 = 0x801000C0u, YIELD = 0x800223E0u, OTHER = 0x80030000u;
    const SregTraceRecord records[] = {
        sreg(T1, OTHER, 1, 1, 10),  // 0: no yield, registers set
        sreg(T1, YIELD, 0, 5, 11),  // 1: s0 zero but s1 not
        sreg(T2, OTHER, 0, 0, 12),  // 2
        sreg(T2, YIELD, 0, 0, 13),  // 3: the match with the defaults
        sreg(T1, YIELD, 0, 0, 14),  // 4
        sreg(T1, OTHER, 3, 3, 15),  // 5
    };
    for (const SregTraceRecord &r : records)
        sreg_trace_append(&r);

    // The defaults ask for a yield function with s0 and s1 both 0; yield_only 0 and zero 0 each
    // lift one condition. The window counts sequence numbers on either side of the match, not
    // listed entries: for the first thread the match is 4, window 3 reaches back to 1, and of 1 to
    // 5 only 1, 4 and 5 belong to that thread. With newest the search starts from the other end
    // and finds 4 before 3, but the neighbours are still listed in rising order.
    const struct {
        const char *keys;
        const char *match_seq; // "" when none is found
        std::vector<uint64_t> listed;
    } rows[] = {
        {R"("window":1)", "3", {2, 3, 4}},
        {R"("yield_only":0,"zero":0,"window":0)", "0", {0}},     // the oldest held record
        {R"("window":1,"newest":1)", "4", {3, 4, 5}},
        {R"("tcb":"0x80100000","window":3)", "4", {1, 4, 5}},    // only that thread around it
        {R"("tcb":"0x80100000","frame_hi":13)", "", {}},         // record 1 has s1 set
        {R"("zero":0,"tcb":"0x80100000","window":0)", "1", {1}},
        {R"("window":200)", "3", {0, 1, 2, 3, 4, 5}},            // window at most 80
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = run(std::string(R"({"cmd":"sreg_trace_find","id":6,)") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_value(reply, "found"), *row.match_seq ? "true" : "false");
        EXPECT_EQ(reply_value(reply, "match_seq"), row.match_seq);
        EXPECT_EQ(reply_numbers(reply, "seq"), row.listed);
    }
    // The default match is record 3, whose frame is 13; match_frame reports the record's frame and
    // not its sequence number.
    EXPECT_EQ(reply_value(run(R"({"cmd":"sreg_trace_find","window":0})"), "match_frame"), "13");
}

TEST_F(GuestThreadCommands, SregTraceDumpCountsFromOneAndFiltersByThreadFunctionAndFrame)
{
    // Even records belong to 0x80100000 and odd ones to 0x801000C0. Functions rise by 0x100 and
    // frames start at 100, so each filter cuts the list at a known record: frame 106 is seq 6.
    for (uint32_t i = 0; i < 8; i++) {
        const SregTraceRecord r = sreg(i % 2 ? 0x801000C0u : 0x80100000u, 0x80030000u + 0x100u * i, i, 0, 100 + i);
        sreg_trace_append(&r);
    }
    // func_hi is exclusive: 0x80030400 is the function of record 4, which is not listed, so the
    // range gives 2 and 3. With a filter, count takes the first matches, so the second thread
    // gives 1 and 3 and not 5 and 7; without one it takes the newest.
    const struct {
        const char *keys;
        std::vector<uint64_t> seqs;
    } rows[] = {
        {R"("count":0)", {7}},                               // 0 or less reads as 1
        {R"("count":3)", {5, 6, 7}},
        {R"("count":3,"newest":1)", {7, 6, 5}},
        {R"("tcb":"0x801000C0","count":2)", {1, 3}},         // filtering starts at the oldest
        {R"("func_lo":"0x80030200","func_hi":"0x80030400")", {2, 3}},
        {R"("frame_lo":106)", {6, 7}},
        {R"("seq_lo":6)", {6, 7}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = run(std::string(R"({"cmd":"sreg_trace_dump",)") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_numbers(reply, "seq"), row.seqs);
    }
    // The stats are read before the clear, while total and available both still show the eight
    // records.
    EXPECT_EQ(run(R"({"cmd":"sreg_trace_stats","id":2})"),
              "{\"id\":2,\"ok\":true,\"total\":8,\"available\":8,\"capacity\":262144}\n");
    EXPECT_EQ(run(R"({"cmd":"sreg_trace_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(sreg_trace_total(), 0u);
}

TEST_F(GuestThreadCommands, ProbeTraceSendsOneLinePerRecordAndEndsWithAnEmptyLine)
{
    for (uint32_t i = 0; i < 3; i++) {
        ProbeTraceRecord p{};
        p.pc = 0xBFC01000u + i;
        probe_trace_append(&p);
    }
    const std::string reply = run(R"({"cmd":"probe_trace","count":2,"id":7})");
    // The head line reports all three records although only two are requested, and it ends with a
    // newline of its own.
    EXPECT_EQ(reply.substr(0, reply.find('\n') + 1),
              "{\"id\":7,\"ok\":true,\"total\":3,\"available\":3,\"entries\":[\n");
    // Without this guard a reply shorter than four characters would make size() - 4 wrap around,
    // and substr would throw instead of the test failing plainly.
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n");
    size_t lines = 0;
    for (char c : reply)
        lines += c == '\n';
    EXPECT_EQ(lines, 5u); // head, two records, the tail and the empty line
    // Line breaks between the parts are plain whitespace to JSON, so the whole multi-line reply
    // must still read as one document.
    EXPECT_TRUE(reply_is_json(reply)) << reply;
    // Count 2 picks the newest two of three, oldest first, so the record at 0xBFC01000 is left
    // out.
    EXPECT_EQ(reply_values(reply, "pc"), (std::vector<std::string>{"0xBFC01001", "0xBFC01002"}));
    // The clear command for this ring is probe_clear, without "trace", unlike the commands of the
    // other rings.
    EXPECT_EQ(run(R"({"cmd":"probe_clear","id":1})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(probe_trace_total(), 0u);
}

} // namespace
