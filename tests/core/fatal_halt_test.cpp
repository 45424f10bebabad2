// Fatal halt, run report, freeze dump and the signal handlers. Each case runs
// in a forked child inside its own temporary directory, and the files it
// leaves are read back through a strict JSON parser.
#include "core/fatal_halt.h"
#include "core/fatal_halt_internal.h"
#include "core/freeze_dump.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/hooks.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- A strict JSON reader (RFC 8259, UTF-8 checked) ---------------------------

struct JVal {
    // A default value is NUL, so a lookup that found nothing and an explicit null look the same by
    // kind.
    enum Kind { NUL, BOOL, NUM, STR, ARR, OBJ } kind = NUL;
    // Numbers keep the spelling they had in the file, so tests compare them as strings and lose no
    // precision. It stays empty for BOOL and NUL.
    std::string text; // string value or number text
    std::vector<JVal> items;
    // A vector rather than a map, because the report test checks the order in which the members
    // were written.
    std::vector<std::pair<std::string, JVal>> members;

    // An absent key gives a shared null value, so lookups can be chained: report["cpu"]["pc"].text
    // is just empty when cpu is null. If a key occurs twice, the first one wins.
    const JVal &operator[](const std::string &key) const
    {
        static const JVal missing;
        for (const auto &m : members)
            if (m.first == key)
                return m.second;
        return missing;
    }
    bool has(const std::string &key) const
    {
        for (const auto &m : members)
            if (m.first == key)
                return true;
        return false;
    }
};

// Recursive descent over the text. Each parsing method expects pos_ on the first character of its
// item and on success leaves it just past the last one. After a failure pos_ and the output are
// left half done, so callers give up at once.
class JsonReader {
public:
    explicit JsonReader(const std::string &s) : s_(s) {}
    bool parse(JVal &out)
    {
        ws();
        if (!value(out, 0))
            return false;
        ws();
        // Anything but whitespace after the top-level value fails, so two reports written one
        // after the other into a file would not pass.
        return pos_ == s_.size();
    }

private:
    // Held by reference, so the text must outlive the reader. In JsonReader(buf).parse(v) the
    // temporary string made from buf lasts until the end of that expression, which is long enough.
    const std::string &s_;
    size_t pos_ = 0;

    void ws()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            pos_++;
    }
    bool lit(const char *w)
    {
        size_t n = strlen(w);
        // A tail shorter than the word compares unequal, so a file cut off in the middle of "true"
        // fails here.
        if (s_.compare(pos_, n, w) != 0)
            return false;
        pos_ += n;
        return true;
    }
    bool value(JVal &v, int depth)
    {
        // Bounds the recursion: a value at depth 64 is still read, one at depth 65 is refused. The
        // end check also makes the read of s_[pos_] below valid.
        if (depth > 64 || pos_ >= s_.size())
            return false;
        char c = s_[pos_];
        if (c == '{')
            return object(v, depth);
        if (c == '[')
            return array(v, depth);
        if (c == '"') {
            v.kind = JVal::STR;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = JVal::BOOL;
            return lit(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.kind = JVal::NUL;
            return lit("null");
        }
        // Any other first character ends up here, and number() refuses it unless it is a minus
        // sign or a digit.
        return number(v);
    }
    bool number(JVal &v)
    {
        size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-')
            pos_++;
        if (pos_ >= s_.size() || !isdigit((unsigned char)s_[pos_]))
            return false;
        // A leading zero stands alone: for "012" only the 0 is consumed, and the caller then fails
        // on the 1, where it wants a comma, a bracket or the end.
        if (s_[pos_] == '0')
            pos_++;
        else
            while (pos_ < s_.size() && isdigit((unsigned char)s_[pos_]))
                pos_++;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            pos_++;
            if (pos_ >= s_.size() || !isdigit((unsigned char)s_[pos_]))
                return false;
            while (pos_ < s_.size() && isdigit((unsigned char)s_[pos_]))
                pos_++;
        }
        v.kind = JVal::NUM;
        v.text = s_.substr(start, pos_ - start);
        return true;
    }
    // Called with pos_ on the opening quote. Escaped quotes, backslashes and slashes are decoded
    // into out, while the other escapes stay there as written, so a test can see which escape the
    // writer chose.
    bool string(std::string &out)
    {
        pos_++; // opening quote
        while (pos_ < s_.size()) {
            unsigned char c = (unsigned char)s_[pos_];
            if (c == '"') {
                pos_++;
                return true;
            }
            // A raw control byte inside a string is invalid JSON, so a writer that lets a newline
            // through is caught here.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++pos_ >= s_.size())
                    return false;
                char e = s_[pos_++];
                if (e == 'u') {
                    if (pos_ + 4 > s_.size())
                        return false;
                    for (int i = 0; i < 4; i++)
                        if (!isxdigit((unsigned char)s_[pos_ + i]))
                            return false;
                    out += "\\u" + s_.substr(pos_, 4);
                    pos_ += 4;
                } else if (strchr("\"\\/bfnrt", e)) {
                    out += e == '"' || e == '\\' || e == '/' ? std::string(1, e) : std::string("\\") + e;
                } else {
                    return false;
                }
                continue;
            }
            // The lead byte gives the sequence length: 0xC3 gives 2, so 0xC3 0xA9 is taken as one
            // character. A stray continuation byte such as 0xA9, or 0xC0, 0xC1 and 0xF5 upwards,
            // gives 0 and fails.
            size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                                               : (c >= 0xF0 && c <= 0xF4)   ? 4
                                                                                            : 0;
            if (n == 0 || pos_ + n > s_.size())
                return false;
            for (size_t i = 1; i < n; i++)
                if (((unsigned char)s_[pos_ + i] & 0xC0) != 0x80)
                    return false;
            out += s_.substr(pos_, n);
            pos_ += n;
        }
        return false;
    }
    bool array(JVal &v, int depth)
    {
        v.kind = JVal::ARR;
        pos_++;
        ws();
        // The empty array is handled only here, before the loop. After a comma a value is
        // required, so "[1,]" fails when value() meets the bracket.
        if (pos_ < s_.size() && s_[pos_] == ']') {
            pos_++;
            return true;
        }
        for (;;) {
            JVal item;
            ws();
            if (!value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            ws();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                pos_++;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                pos_++;
                return true;
            }
            return false;
        }
    }
    bool object(JVal &v, int depth)
    {
        v.kind = JVal::OBJ;
        pos_++;
        ws();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            pos_++;
            return true;
        }
        for (;;) {
            ws();
            std::string key;
            // Keys must be quoted strings. This also rejects a trailing comma, since "{\"a\":1,}"
            // has a brace where the next key should start.
            if (pos_ >= s_.size() || s_[pos_] != '"' || !string(key))
                return false;
            ws();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                return false;
            pos_++;
            ws();
            JVal item;
            if (!value(item, depth + 1))
                return false;
            v.members.emplace_back(key, std::move(item));
            ws();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                pos_++;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                pos_++;
                return true;
            }
            return false;
        }
    }
};

// ---- Child processes in a temporary directory ------------------------------------

class FatalHaltTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "korvane_fatal_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own
        // terminating zero.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files have to go first.
        for (const auto &name : files())
            unlink((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
    }

    // Runs body in a forked child whose current directory is dir_; returns
    // the wait status. A body that returns ends the child with status 99.
    int run_child(const std::function<void()> &body)
    {
        // Output still buffered at the fork would be copied into the child and printed a second
        // time when the child exits through exit().
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // Status 98 marks a failed chdir. _exit keeps the child from running exit handlers
            // inherited from the test process, or going on with the remaining tests.
            if (chdir(dir_.c_str()) != 0)
                _exit(98);
            body();
            _exit(99);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    // Names come in readdir order, which is unspecified, so tests check the count before they look
    // at an entry. A directory that cannot be opened gives an empty list.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
    std::vector<std::string> freeze_dumps() const
    {
        std::vector<std::string> out;
        for (const auto &f : files())
            if (f.rfind("psx_freeze_dump_", 0) == 0)
                out.push_back(f);
        return out;
    }
    // A missing file reads as an empty string, which json() then reports as a parse failure.
    std::string read(const std::string &name) const
    {
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Parses a file that must be valid JSON.
    JVal json(const std::string &name) const
    {
        std::string text = read(name);
        JVal v;
        // EXPECT and not ASSERT, because an ASSERT can only return from a void function. The
        // caller therefore goes on with a partly filled value after a failure.
        EXPECT_TRUE(JsonReader(text).parse(v)) << name << ":\n" << text.substr(0, 2000);
        return v;
    }

    std::string dir_;
};

TEST_F(FatalHaltTest, FatalHaltExitsOneWithAParsableReportAndOneFreezeDump)
{
    int status = run_child([] { psx_fatal_halt("x"); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    JVal report = json(PSX_RUN_REPORT_FILE);
    EXPECT_EQ(report["reason"].text, "x");
    EXPECT_EQ(report["exit_origin"].text, "unknown");
    // No CPU was registered in this child. A missing member would also read as NUL; the ordered
    // key list below is what proves that cpu was written.
    EXPECT_EQ(report["cpu"].kind, JVal::NUL);
    EXPECT_EQ(report["ram_peeks"]["scratchpad"]["len"].text, "1024");
    EXPECT_EQ(report["ram_peeks"]["jal_target"]["len"].text, "0");
    // The form "1970-01-01T00:00:00Z" has 20 characters.
    EXPECT_EQ(report["timestamp"].text.size(), 20u);
    EXPECT_EQ(report["interp_block_store"]["hits"].text, "0");
    EXPECT_EQ(report["interp_block_store"]["reference_runs"].text, "0");
    const char *ordered[] = {"reason",         "exit_origin", "autocompile_degraded", "autocompile_degraded_reason",
                             "build",          "timestamp",   "frame",                "dispatch_depth",
                             "last_func_addr", "last_store_pc", "interp_unsupported", "interp_block_store", "cpu",
                             "ram_peeks",      "overlay_loader", "recursion_func",    "recent_fn",
                             "reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264",
                             "stack_profile",  "xprobe",         "ce_profile",
                             "dispatch_tail", "unknown_dispatch_tail", "dirty_block_tail"};
    // Has to be an ASSERT: with more members than expected, the loop below would index past the
    // end of ordered.
    ASSERT_EQ(report.members.size(), sizeof ordered / sizeof ordered[0]);
    for (size_t i = 0; i < report.members.size(); i++)
        EXPECT_EQ(report.members[i].first, ordered[i]);

    auto dumps = freeze_dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(dumps[0].find("psx_freeze_dump_psx-runtime_"), std::string::npos);
    EXPECT_NE(dumps[0].find("_0.json"), std::string::npos); // first dump: sequence 0
    JVal dump = json(dumps[0]);
    EXPECT_EQ(dump["wedge_kind"].text, "4");
    EXPECT_EQ(dump["wedge_kind_name"].text, "fatal");
    // Two hex digits per byte, so the 1024 bytes of the scratchpad make 2048 characters.
    EXPECT_EQ(dump["scratchpad"].text.size(), 2048u);
    EXPECT_EQ(dump["cpu"]["gpr"].items.size(), 32u);
    EXPECT_EQ(dump["wtrace_all"].kind, JVal::ARR);
    EXPECT_EQ(dump["caps"]["dirty_block"].text, "262144");
}

TEST_F(FatalHaltTest, ReasonsWithAnyBytesStayValidJson)
{
    const struct {
        const char *reason;
        const char *shown;
    } cases[] = {
        {"say \"hi\"\nnow", "say \"hi\"now"},
        {"back\\slash\ttab\x01", "back\\slashtab"},
        {"bad \xFF\xC3 utf8 \xC3\xA9", "bad \\ufffd\\ufffd utf8 \xC3\xA9"},
        {"", "(unknown)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        int status = run_child([&] { psx_fatal_halt(c.reason); });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(json(PSX_RUN_REPORT_FILE)["reason"].text, c.shown);
        // Running the fixture's own steps by hand gives each case a new directory, so a report
        // left by the previous case cannot be read by mistake. The last SetUp is matched by the
        // normal TearDown.
        TearDown();
        SetUp();
    }
    std::string long_reason(1000, 'r');
    run_child([&] { psx_fatal_halt(long_reason.c_str()); });
    // A long reason is cut to its first 383 characters, and the report around it must still parse.
    EXPECT_EQ(json(PSX_RUN_REPORT_FILE)["reason"].text, std::string(383, 'r'));
}

TEST_F(FatalHaltTest, FatalHaltSaysWhyOnStandardError)
{
    // EXPECT_EXIT runs the block in a child process, so the chdir does not move the test process.
    // The last argument is a regular expression matched against standard error, hence the escaped
    // parentheses.
    EXPECT_EXIT(
        {
            if (chdir(dir_.c_str()) == 0)
                psx_fatal_halt("GPU GP0 unknown command 0xE7 (word 0xE7000000)");
        },
        testing::ExitedWithCode(1), "korvane runtime: fatal: GPU GP0 unknown command 0xE7 \\(word 0xE7000000\\)");
}

TEST_F(FatalHaltTest, NullReasonBecomesFatal)
{
    run_child([] { psx_fatal_halt(nullptr); });
    // Null and empty are told apart: null gives "(fatal)", while the empty string in the cases
    // above gives "(unknown)".
    EXPECT_EQ(json(PSX_RUN_REPORT_FILE)["reason"].text, "(fatal)");
}

void second_halt_at_exit()
{
    psx_fatal_halt("second");
}

TEST_F(FatalHaltTest, ASecondHaltDuringExitKeepsTheFirstReport)
{
    int status = run_child([] {
        psx_crash_trace_install_handlers();
        // Functions registered with atexit run in reverse order, so this second halt comes before
        // any exit handler that the install call registered the same way.
        atexit(second_halt_at_exit);
        psx_fatal_halt("first");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(json(PSX_RUN_REPORT_FILE)["reason"].text, "first");
    EXPECT_EQ(freeze_dumps().size(), 1u);
}

TEST_F(FatalHaltTest, InterruptSignalPostsASoftExitThatEndsWithStatusZero)
{
    int status = run_child([] {
        psx_crash_trace_install_handlers();
        raise(SIGINT);
        // raise() returns only after the handler has run, so the request must be visible by now.
        // Status 97 separates a request that was not posted from a soft exit that failed.
        if (psx_soft_exit_pending() != SIGINT)
            _exit(97);
        psx_soft_exit_now();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    JVal report = json(PSX_RUN_REPORT_FILE);
    EXPECT_EQ(report["exit_origin"].text, "signal_sigint");
    EXPECT_EQ(report["reason"].text, "atexit");
    // A requested stop is not a crash: it leaves a run report but no freeze dump.
    EXPECT_TRUE(freeze_dumps().empty());
}

TEST_F(FatalHaltTest, TheInterruptCheckHonoursAPostedSoftExit)
{
    // The loop is bounded, so a soft exit that is never honoured shows up as status 99 from
    // run_child and not as a hang.
    int status = run_child([] {
        psx_crash_trace_install_handlers();
        CPUState cpu{};
        memory_install_accessors(&cpu);
        raise(SIGINT);
        // The guest keeps running; a safe point of the interrupt check ends it.
        for (int i = 0; i < 100000; i++)
            psx_check_interrupts_at(&cpu, 0x80010000u);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(json(PSX_RUN_REPORT_FILE)["exit_origin"].text, "signal_sigint");
}

TEST_F(FatalHaltTest, TerminateSignalTwiceStopsWithoutWaitingForTheLoop)
{
    int status = run_child([] {
        psx_crash_trace_install_handlers();
        raise(SIGTERM);
        raise(SIGTERM);
    });
    // If both signals were only noted, the body would return and the child would exit with 99. A
    // death by signal shows that the process was stopped without any soft exit call.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(FatalHaltTest, NormalExitWritesTheAtExitReport)
{
    int status = run_child([] {
        psx_crash_trace_install_handlers();
        psx_crash_trace_set_exit_origin("host_quit");
        // A null origin must not erase the one already set, so the report still says "host_quit".
        psx_crash_trace_set_exit_origin(nullptr);
        // exit() and not _exit(), because only exit() runs the atexit functions, and the report's
        // reason is expected to be "atexit".
        exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    JVal report = json(PSX_RUN_REPORT_FILE);
    EXPECT_EQ(report["reason"].text, "atexit");
    EXPECT_EQ(report["exit_origin"].text, "host_quit");
}

TEST_F(FatalHaltTest, CrashSignalReportsAndReraises)
{
    int status = run_child([] {
        psx_crash_trace_install_handlers();
        raise(SIGSEGV);
    });
    // The parent must still see a death by SIGSEGV, so the report has to be written before the
    // signal is allowed to end the process.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(json(PSX_RUN_REPORT_FILE)["reason"].text, "signal_11");
    EXPECT_EQ(freeze_dumps().size(), 1u);
}

TEST_F(FatalHaltTest, DumpBeforeACrashSignalLeavesExactlyOneFreezeDump)
{
    int status = run_child([] {
        psx_crash_trace_install_handlers();
        // Two triggers in one process, an explicit dump and then a crash signal. The second must
        // not add another freeze dump, yet the run report must still be written with the signal as
        // its reason.
        freeze_heartbeat_fatal_dump("first");
        raise(SIGABRT);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(freeze_dumps().size(), 1u);
    EXPECT_EQ(json(PSX_RUN_REPORT_FILE)["reason"].text, "signal_6");
}

TEST_F(FatalHaltTest, ReportShowsTheRegisteredCpuAndTheCallBeforeR31)
{
    int status = run_child([] {
        // Static storage keeps the registered pointer valid until the process ends, whoever reads
        // it on the way out.
        static CPUState cpu{};
        cpu.pc = 0x80012345;
        // JAL stores the address after its delay slot, 8 bytes past itself, so this value points
        // back to the call at 0x80001000.
        cpu.gpr[31] = 0x80001008;
        cpu.gpr[16] = 0x8;
        // Bit 0 is the interrupt enable shown as iec, and bit 10 is the mask bit shown as im2.
        cpu.cop0[PSX_COP0_SR] = 0x401;
        // The low 26 bits hold the target divided by 4, here 0x800, so the word is 0x0C000800. The
        // top four address bits are not in the instruction and have to come from the address of
        // the call.
        psx_write_word(0x80001000, (3u << 26) | ((0x80002000u >> 2) & 0x03FFFFFFu)); // JAL 0x80002000
        psx_write_word(0x80002000, 0xA1B2C3D4);
        debug_server_set_cpu(&cpu);
        psx_fatal_halt("with cpu");
    });
    ASSERT_TRUE(WIFEXITED(status));
    JVal report = json(PSX_RUN_REPORT_FILE);
    EXPECT_EQ(report["cpu"]["pc"].text, "0x80012345");
    EXPECT_EQ(report["cpu"]["iec"].text, "1");
    EXPECT_EQ(report["cpu"]["im2"].text, "1");
    EXPECT_EQ(report["cpu"]["gpr"].items.size(), 32u);
    EXPECT_EQ(report["cpu"]["gpr"].items[31].text, "0x80001008");
    const JVal &jal = report["ram_peeks"]["jal_target"];
    EXPECT_EQ(jal["addr"].text, "0x80002000");
    EXPECT_EQ(jal["len"].text, "64");
    // The peek lists bytes in memory order, and the word 0xA1B2C3D4 is stored little-endian.
    EXPECT_EQ(jal["hex"].text.substr(0, 8), "d4c3b2a1");
    // The ra peek starts 32 bytes before the register: 0x80001008 - 0x20 = 0x80000FE8.
    EXPECT_EQ(report["ram_peeks"]["ra"]["addr"].text, "0x80000FE8");
    EXPECT_EQ(report["ram_peeks"]["s0"]["addr"].text, "0x00000008"); // below 16: from R16 itself
}

TEST_F(FatalHaltTest, PeeksStopAtTheEndOfRamAndTheScratchpad)
{
    run_child([] {
        static CPUState cpu{};
        cpu.gpr[31] = 0x801FFFF0 + 32; // ra peek starts 16 bytes before the end of RAM
        cpu.gpr[16] = 0x1F8003F8 + 16; // s0 peek starts 8 bytes before the scratchpad's end
        debug_server_set_cpu(&cpu);
        psx_fatal_halt("edges");
    });
    JVal report = json(PSX_RUN_REPORT_FILE);
    // A peek that crosses the end is shortened, not dropped. From 0x801FFFF0 there are 16 bytes up
    // to 0x80200000, and from 0x1F8003F8 there are 8 up to 0x1F800400.
    EXPECT_EQ(report["ram_peeks"]["ra"]["len"].text, "16");
    EXPECT_EQ(report["ram_peeks"]["s0"]["len"].text, "8");
}

TEST_F(FatalHaltTest, CrashFileHoldsOneReasonLine)
{
    // _exit does not flush stdio buffers, so the line must already have reached the file when
    // psx_crash_file_write returns.
    run_child([] { _exit(psx_crash_file_write("trap at 0x80010000") ? 0 : 1); });
    EXPECT_EQ(read(PSX_CRASH_FILE), "trap at 0x80010000\n");
}

TEST(FreezeDumpPath, NamesCarryBackendTimeAndSequenceAndMustFit)
{
    char buf[128];
    ASSERT_TRUE(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 0));
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_0.json");
    // The full name has 45 characters, so with 20 bytes the call must fail; a truncated name would
    // be a wrong file.
    EXPECT_FALSE(freeze_dump_format_path(buf, 20, "psx-runtime", 1700000000, 0));
    EXPECT_FALSE(freeze_dump_format_path(nullptr, 128, "psx-runtime", 1, 0));
    EXPECT_FALSE(freeze_dump_format_path(buf, 128, nullptr, 1, 0));
    EXPECT_FALSE(freeze_dump_format_path(buf, 0, "x", 1, 0));
    // Each slash becomes an underscore while the dots stay, because without a slash ".." is just
    // part of a file name.
    ASSERT_TRUE(freeze_dump_format_path(buf, sizeof buf, "../up/x", 5, 2));
    EXPECT_STREQ(buf, "psx_freeze_dump_.._up_x_5_2.json"); // never leaves the current directory
    std::string long_name(200, 'n');
    EXPECT_FALSE(freeze_dump_format_path(buf, sizeof buf, long_name.c_str(), 1, 0));
}

TEST_F(FatalHaltTest, BackendNameIsCutToThirtyOneCharacters)
{
    run_child([] {
        freeze_heartbeat_start(std::string(40, 'b').c_str());
        // An empty name must leave the earlier one in place, as the file name checked below still
        // carries it.
        freeze_heartbeat_start("");
        freeze_heartbeat_fatal_dump("x");
        // Must not write a second file, which the count of one below checks.
        freeze_heartbeat_fatal_dump("again");
        _exit(0);
    });
    auto dumps = freeze_dumps();
    ASSERT_EQ(dumps.size(), 1u);
    // The underscore straight after the 31 letters shows that the 40-character name was cut at
    // exactly that length.
    EXPECT_EQ(dumps[0].rfind("psx_freeze_dump_" + std::string(31, 'b') + "_", 0), 0u);
}

TEST(CrashJson, AStringThatDoesNotFitIsDroppedWholeAndTheCloseStillFits)
{
    char buf[24];
    JsonOut o;
    jo_init(&o, buf, sizeof buf, 2);
    jo_raw(&o, "{\"r\":");
    jo_str(&o, "a reason far too long for this buffer", 100, JSON_CONTROL_DROP);
    // The text is left out as a whole but its quotes stay, and cut records the loss. With the key
    // before it and the brace after it the result is 8 characters that still parse.
    EXPECT_TRUE(o.cut);
    jo_close(&o, "}");
    EXPECT_STREQ(buf, "{\"r\":\"\"}");
    JVal v;
    EXPECT_TRUE(JsonReader(buf).parse(v));

    jo_init(&o, buf, sizeof buf, 0);
    // The division truncates toward zero and gives -9223372036854, which checks the sign and a
    // value well beyond 32 bits.
    jo_i64(&o, INT64_MIN / 1000000);
    jo_raw(&o, " ");
    jo_hex(&o, 0xABCD, 4);
    EXPECT_STREQ(buf, "-9223372036854 \"0xABCD\"");
}

TEST(CrashJson, UtcTimestampsAreFormattedByHand)
{
    // 20 characters and the terminating zero.
    char out[21];
    crash_format_utc(0, out);
    EXPECT_STREQ(out, "1970-01-01T00:00:00Z");
    // 2000 is divisible by 400, so it is a leap year although it ends a century. 86399 is the last
    // second of a day, so one second more would be 1 March.
    crash_format_utc(951782400 + 86399, out); // the leap day of 2000, last second
    EXPECT_STREQ(out, "2000-02-29T23:59:59Z");
    // 1798000000 is 20810 whole days and 16000 seconds, and 16000 seconds are 04:26:40.
    crash_format_utc(1798000000, out);
    EXPECT_STREQ(out, "2026-12-23T04:26:40Z");
}

// The policy keeps its state between calls and this test runs in the test process itself, so each
// step depends on the ones before it. observe asks whether a dump may be written, and
// record_result reports how it went; only a success uses up the allowance.
TEST(FreezeDumpPolicy, AllowsOneHardAndOneOtherDumpPerEpisode)
{
    EXPECT_TRUE(freeze_dump_policy_observe(PSX_WEDGE_HARD_FREEZE));
    freeze_dump_policy_record_result(PSX_WEDGE_HARD_FREEZE, 0); // failed: still allowed
    EXPECT_TRUE(freeze_dump_policy_observe(PSX_WEDGE_HARD_FREEZE));
    freeze_dump_policy_record_result(PSX_WEDGE_HARD_FREEZE, 1);
    EXPECT_FALSE(freeze_dump_policy_observe(PSX_WEDGE_HARD_FREEZE));
    EXPECT_TRUE(freeze_dump_policy_observe(PSX_WEDGE_SLOW_FRAMES));
    freeze_dump_policy_record_result(PSX_WEDGE_SLOW_FRAMES, 1);
    // Slow frames and spin freezes share the one non-hard allowance, so the slow-frames dump just
    // recorded also blocks this kind.
    EXPECT_FALSE(freeze_dump_policy_observe(PSX_WEDGE_SPIN_FREEZE));
    // Twenty observations without a wedge are enough to end the episode. The test does not pin
    // down the exact number needed.
    for (int i = 0; i < 20; i++)
        freeze_dump_policy_observe(0);
    EXPECT_TRUE(freeze_dump_policy_observe(PSX_WEDGE_HARD_FREEZE)); // a new episode
}

} // namespace
