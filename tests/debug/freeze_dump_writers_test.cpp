// freeze_dump_writers_test.cpp: the freeze dump's ring sections: their
// choice of entries, their text (python3's json reads it), and their answer
// when the file takes no more bytes.
#include "debug/crash_report_hooks.h"
#include "debug/dirty_ram_watch.h"
#include "debug/guest_thread_rings.h"
#include "debug/trace_store.h"
#include "debug_state_dir.h"
#include "python_json.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tests plant records in the rings, have a writer put one section into a file, and check the
// answer, the raw text or what Python's JSON parser makes of it. The fixture keeps a copy of the
// whole trace store, points it at vectors of its own and puts the copy back afterwards. Rings that
// are filled through append calls are emptied before and after instead. A writer takes a
// descriptor and a limit on the number of entries, and answers 1 for a complete array or 0 when it
// could not write one.
typedef int (*FreezeWriter)(int fd, uint32_t cap);

// The name serves as the section's key in the assembled dump and as the file name in the size
// limit test.
struct NamedWriter {
    const char *name;
    FreezeWriter write;
};

// The number of rows is repeated in two expectations, the "8 0" of the empty dump and the string
// of eight zeros, so a new writer changes both.
const NamedWriter k_writers[] = {
    {"wtrace_all", debug_server_freeze_dump_wtrace_all_json},
    {"wtrace", debug_server_freeze_dump_wtrace_json},
    {"frame_history", debug_server_freeze_dump_frame_history_json},
    {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json},
    {"thread_trace", debug_server_freeze_dump_thread_trace_json},
    {"restore_trace", debug_server_freeze_dump_restore_trace_json},
    {"fn_entry", debug_server_freeze_dump_fn_entry_json},
    {"dirty_block", debug_server_freeze_dump_dirty_block_json},
};

class FreezeDumpWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied before the pointers are cleared, since the copy is what TearDown puts back. It
        // holds the ring pointers, not the records behind them.
        saved_ = *debug_trace_store();
        DebugTraceStore *s = debug_trace_store();
        // A null ring must count as empty whatever its total says, as the totals are left alone
        // here.
        s->wtrace_all = nullptr;
        s->wtrace = nullptr;
        s->frame_history = nullptr;
        s->fn_entry = nullptr;
        // These three have storage outside the replaced pointers, so they are reset through their
        // own functions.
        thread_trace_clear();
        restore_trace_clear();
        dirty_ram_watch_reset();
    }
    void TearDown() override
    {
        *debug_trace_store() = saved_;
        thread_trace_clear();
        restore_trace_clear();
        dirty_ram_watch_reset();
    }

    // The writer's answer and what it wrote into a file of its own.
    struct Written {
        int result;
        // Writes without a name of their own share one file, so a test has to parse it before the
        // next write replaces it.
        std::filesystem::path file;
        std::string text;
    };
    Written write(FreezeWriter writer, uint32_t cap, const std::string &name = "section.json")
    {
        Written w;
        w.file = state_.dir() / name;
        // Truncation matters because a test may write the same file twice: a shorter second
        // section would otherwise keep the tail of the first.
        const int fd = open(w.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        w.result = writer(fd, cap);
        close(fd);
        w.text = DebugStateDir::read(w.file);
        return w;
    }

    DebugStateDir state_;
    // The vectors own the memory the store points to during a test. They must not be resized once
    // data() has been handed over, and the store is restored before they are destroyed.
    std::vector<WtraceAllRecord> wtrace_all_;
    std::vector<WtraceRecord> wtrace_;
    std::vector<FrameRecord> frames_;
    std::vector<FnEntryRecord> fn_entry_;

private:
    DebugTraceStore saved_;
};

TEST_F(FreezeDumpWriters, EmptyRingsGiveEmptyArraysAndTheDumpStaysJson)
{
    std::string dump = "{";
    for (const NamedWriter &w : k_writers) {
        SCOPED_TRACE(w.name);
        const Written out = write(w.write, 65536);
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.text, "[]");
        // The comma goes in front of every section but the first, when the text is still just the
        // opening brace.
        dump += std::string(dump.size() > 1 ? ",\n" : "") + "  \"" + w.name + "\":" + out.text;
    }
    dump += "}\n";
    const std::filesystem::path file = state_.dir() / "dump.json";
    std::ofstream(file) << dump;
    EXPECT_EQ(python3_json(file, "len(d), sum(len(v) for v in d.values())"), "8 0");

    // No file: nothing written.
    for (const NamedWriter &w : k_writers)
        EXPECT_EQ(w.write(-1, 10), 0) << w.name;
}

TEST_F(FreezeDumpWriters, AWrappedWriteRingGivesItsNewestRecordsOldestFirst)
{
    wtrace_.assign(TRACE_WTRACE_RECORDS, WtraceRecord{});
    // The sequence number decides the slot, so later rounds overwrite the oldest records and the
    // newest ones remain.
    for (uint64_t seq = 0; seq < 300000; seq++) {
        WtraceRecord &r = wtrace_[seq % TRACE_WTRACE_RECORDS];
        r.seq = seq;
        r.addr = (uint32_t)seq * 4u;
        r.width_bytes = 4;
    }
    DebugTraceStore *s = debug_trace_store();
    s->wtrace = wtrace_.data();
    s->wtrace_total = 300000;
    // The head is the slot the next record would take, which in a wrapped ring is also the oldest
    // one.
    s->wtrace_head = 300000 % TRACE_WTRACE_RECORDS;
    const Written out = write(debug_server_freeze_dump_wtrace_json, 65536);
    EXPECT_EQ(out.result, 1);
    // 300000 - 65536 = 234464 is the first number kept. The last address is 299999 x 4 = 1199996,
    // or 0x00124F7C. The final term proves there is no gap or step back where the ring wraps.
    EXPECT_EQ(python3_json(out.file, "len(d), d[0][\"seq\"], d[-1][\"seq\"], d[-1][\"addr\"], d[-1][\"w\"], "
                                     "all(b[\"seq\"] == a[\"seq\"] + 1 for a, b in zip(d, d[1:]))"),
              "65536 234464 299999 0x00124F7C 4 True");

    // Before the ring wraps the records run up to the total.
    wtrace_all_.assign(16, WtraceAllRecord{});
    for (uint32_t i = 0; i < 10; i++) {
        wtrace_all_[i].seq = i;
        wtrace_all_[i].new_value = 0xA0 + i;
    }
    s->wtrace_all = wtrace_all_.data();
    s->wtrace_all_total = 10;
    s->wtrace_all_head = 10;
    // A limit of 4 out of ten records keeps numbers 6 to 9, so the first new value is 0xA0 + 6 =
    // 0xA6.
    const Written all = write(debug_server_freeze_dump_wtrace_all_json, 4);
    EXPECT_EQ(python3_json(all.file, "[e[\"seq\"] for e in d], d[0][\"new\"]"), "[6, 7, 8, 9] 0x000000A6");
}

TEST_F(FreezeDumpWriters, FrameHistoryWritesOnlySlotsThatStillHoldTheirFrame)
{
    frames_.assign(TRACE_FRAME_HISTORY_RECORDS, FrameRecord{});
    for (uint32_t f = 4000; f < 40000; f++) {
        FrameRecord &r = frames_[f % TRACE_FRAME_HISTORY_RECORDS];
        r.frame = f;
        r.verify = -1;
        r.pad_buttons = 0xFFEF;
        std::snprintf(r.last_func, sizeof r.last_func, "fn_%u", f);
    }
    // The slot for frame 37000 now names another frame, as if it had not been refilled, and the
    // writer has to notice the mismatch.
    frames_[37000 % TRACE_FRAME_HISTORY_RECORDS].frame = 1000; // a stale slot
    // A name with every character that needs escaping, filling all 32 bytes.
    FrameRecord &odd = frames_[39999 % TRACE_FRAME_HISTORY_RECORDS];
    // Filled to the last byte with no terminator, so the writer must stop at the size of the
    // array.
    std::memset(odd.last_func, 'x', sizeof odd.last_func);
    // Copies exactly seven bytes; a string copy would add a terminator and cut the name short.
    std::memcpy(odd.last_func, "q\"b\\c\x01\xE9", 7);
    DebugTraceStore *s = debug_trace_store();
    s->frame_history = frames_.data();
    s->history_count = 40000;
    const Written out = write(debug_server_freeze_dump_frame_history_json, 3600);
    EXPECT_EQ(out.result, 1);
    // The limit covers frames 36400 to 39999. The stale one is dropped without an older frame
    // taking its place, hence 3599 entries that still begin at 36400.
    EXPECT_EQ(python3_json(out.file, "len(d), d[0][\"frame\"], d[-1][\"frame\"], 37000 in [e[\"frame\"] for e in d], "
                                     "d[0][\"verify\"], d[0][\"pad\"], d[0][\"last_func\"], len(d[-1][\"last_func\"])"),
              "3599 36400 39999 False -1 0xFFEF fn_36400 32");
    // Looks at the raw text, since a parser would undo the escapes and hide how they were written.
    EXPECT_NE(out.text.find("\"last_func\":\"q\\\"b\\\\c\\u0001\\u00E9xxxx"), std::string::npos);
}

TEST_F(FreezeDumpWriters, ThreadTraceKindsAreWrittenByName)
{
    ThreadTraceRecord r{};
    r.kind = 24;
    r.current_tcb = 0xA000E35C;
    r.in_exc = 1;
    // The sequence number is given by the append: the test never sets one, yet the records come
    // out as 1 and 2.
    thread_trace_append(&r);
    r.kind = 14;
    thread_trace_append(&r);
    r.kind = 8;
    thread_trace_append(&r);
    // A limit of 2 leaves out the oldest record, kind 24, so its name is checked directly below.
    const Written out = write(debug_server_freeze_dump_thread_trace_json, 2);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(python3_json(out.file, "[(e[\"seq\"], e[\"kind\"], e[\"name\"]) for e in d], d[0][\"current_tcb\"], "
                                     "d[0][\"in_exc\"]"),
              "[(1, 14, 'unknown'), (2, 8, 'switch_to')] 0xA000E35C 1");
    EXPECT_STREQ(thread_kind_name(24), "syscall3_enter_in_exc");
    EXPECT_STREQ(thread_kind_name(14), "unknown");

    RestoreTraceRecord e{};
    e.kind = 2;
    e.byte_seq = 77;
    restore_trace_append(&e);
    // The same variable is used again with only the kind changed, so both entries carry 77.
    e.kind = 9;
    restore_trace_append(&e);
    const Written restore = write(debug_server_freeze_dump_restore_trace_json, 65536);
    EXPECT_EQ(python3_json(restore.file, "[(e[\"seq\"], e[\"name\"], e[\"byte_seq\"]) for e in d]"),
              "[(0, 'rfe_escape', 77), (1, 'unknown', 77)]");
}

TEST_F(FreezeDumpWriters, FunctionEntriesAndTheBlockLogSkipRecordsOfAnotherSequence)
{
    fn_entry_.assign(TRACE_FN_ENTRY_RECORDS, FnEntryRecord{});
    for (uint64_t seq = 0; seq < 20; seq++) {
        fn_entry_[seq].seq = seq;
        fn_entry_[seq].func = 0x80010000u + (uint32_t)seq * 16u;
    }
    // The limit of 4 covers 16 to 19. Slot 18 claims to be number 5, so it is left out and nothing
    // older fills the gap.
    fn_entry_[18].seq = 5; // overwritten meanwhile
    DebugTraceStore *s = debug_trace_store();
    s->fn_entry = fn_entry_.data();
    s->fn_entry_total = 20;
    const Written out = write(debug_server_freeze_dump_fn_entry_json, 4);
    EXPECT_EQ(python3_json(out.file, "[e[\"seq\"] for e in d], d[-1][\"func\"]"), "[16, 17, 19] 0x80010130");

    DirtyRamWatch *dw = dirty_ram_watch();
    // Three blocks counted makes 2 the latest sequence number, and the record is written only if
    // it carries that number.
    dw->block_count = 3;
    dw->block.seq = 2;
    dw->block.target = 0x80040000;
    dw->block.sp = 0x801FFF00;
    const Written block = write(debug_server_freeze_dump_dirty_block_json, 262144);
    EXPECT_EQ(python3_json(block.file, "len(d), d[0][\"seq\"], d[0][\"target\"], d[0][\"sp\"]"),
              "1 2 0x80040000 0x801FFF00");
    EXPECT_EQ(write(debug_server_freeze_dump_dirty_block_json, 0).text, "[]") << "a limit of 0 writes nothing";
    dw->block.seq = 1; // not the latest: not written
    EXPECT_EQ(write(debug_server_freeze_dump_dirty_block_json, 10).text, "[]");
}

TEST_F(FreezeDumpWriters, EveryWriterAnswersZeroWhenTheFileTakesNoMoreBytes)
{
    // Gives one ring real content. The others are empty, but even "[]" is two bytes and so also
    // over the limit.
    ThreadTraceRecord r{};
    for (int i = 0; i < 50; i++)
        thread_trace_append(&r);
    const std::string dir = state_.dir().string();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A lowered hard limit cannot in general be raised again, so it is set in a child and the test
    // process keeps its own.
    const pid_t pid = fork();
    if (pid == 0) {
        // A file size limit of one byte; the signal it would raise ignored,
        // so the writes fail with EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit one = {1, 1};
        setrlimit(RLIMIT_FSIZE, &one);
        std::string answers;
        for (const NamedWriter &w : k_writers) {
            const std::string path = dir + "/" + w.name + ".json";
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // An x marks a file that could not be opened, so it cannot pass for a writer's 0.
            answers += fd < 0 ? 'x' : (char)('0' + w.write(fd, 65536));
            if (fd >= 0)
                close(fd);
        }
        (void)!::write(fds[1], answers.data(), answers.size());
        // Leaves without running destructors or exit handlers, which belong to the parent's test
        // run.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read would never see the end of
    // the pipe if the child died without answering.
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    int status = 0;
    // Waits for the child before its files are looked at.
    waitpid(pid, &status, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "00000000") << "one answer per writer, in table order";
    EXPECT_EQ(DebugStateDir::read(state_.dir() / "thread_trace.json"), "[") << "the one byte the file took";
}

// The watchdog's view: a section written on another thread while the
// emulation thread keeps appending is still a whole JSON array.
TEST_F(FreezeDumpWriters, ASectionWrittenWhileTheRingGrowsStaysJson)
{
    // The flag carries no data with it, so relaxed loads are enough; the join does the real
    // synchronising.
    std::atomic<bool> stop{false};
    std::thread recorder([&stop] {
        ThreadTraceRecord r{};
        for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); i++) {
            // Runs through kinds with and without a name, so both sorts of entry are written
            // during the race.
            r.kind = i % 40;
            r.frame = i;
            thread_trace_append(&r);
        }
    });
    int whole = 0;
    // Each round has a file name of its own, so all ten are still there for the script.
    for (int i = 0; i < 10; i++)
        whole += write(debug_server_freeze_dump_thread_trace_json, 2000, "sec" + std::to_string(i) + ".json").result;
    // Must come before the join, since the recorder loops until it sees the flag.
    stop = true;
    recorder.join();
    EXPECT_EQ(whole, 10);
    // The length is only bounded from above, because how many records an early round finds depends
    // on timing.
    const std::string script = "import glob,json,sys\n"
                               "d=[json.load(open(f)) for f in glob.glob(sys.argv[1]+\"/sec*.json\")]\n"
                               "print(len(d), all(len(s) <= 2000 for s in d),\n"
                               "      all(\"name\" in e for s in d for e in s))";
    EXPECT_EQ(python3_over(state_.dir(), script), "10 True True");
}

} // namespace
