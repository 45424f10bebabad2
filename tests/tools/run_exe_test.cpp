// The guest-program runner loads a PS-X EXE, interprets it and reports the
// guest's registers and memory.
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct RunResult {
    int status = -1;
    std::vector<std::string> lines;
    std::map<std::string, std::string> values; // "r2" -> "0x..."
    std::vector<std::vector<uint8_t>> dumps;
};

// Runs the tool in dir (the current folder when empty) with env ("NAME=value
// ...") in front; standard error is dropped unless stderr_too, which mixes it
// into the lines. A run that ignores its instruction limit is ended by
// timeout (status 124) rather than hanging the test.
RunResult run(const std::string &args, const std::string &dir = "", bool stderr_too = false,
              const std::string &env = "")
{
    RunResult r;
    std::string cmd = env + " timeout 300 " + std::string(KORVANE_RUN_EXE) + " " + args +
                      (stderr_too ? " 2>&1" : " 2>/dev/null");
    if (!dir.empty())
        cmd = "cd '" + dir + "' && " + cmd;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char line[65536];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        r.lines.push_back(s);
        if (s.rfind("dump ", 0) == 0) {
            std::string hex = s.substr(s.rfind(' ') + 1);
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            r.dumps.push_back(bytes);
        } else if (size_t eq = s.find('='); eq != std::string::npos && s.find(' ') == std::string::npos) {
            r.values[s.substr(0, eq)] = s.substr(eq + 1);
        }
    }
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs the tool on one file with its output in dir/out.txt; returns its exit
// status and leaves its peak resident size in kib.
int run_for_peak_memory(const std::string &file, const std::string &dir, long &kib)
{
    const std::string log = dir + "/out.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr))
            _exit(126);
        execl(KORVANE_RUN_EXE, KORVANE_RUN_EXE, file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return -1;
    kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t le32(const std::vector<uint8_t> &b)
{
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

TEST(RunExe, CrcOfAnUnalignedBufferEqualsTheHostCrc)
{
    RunResult r = run(std::string("--dump 0x80180000:4 --dump 0x80181000:4096 ") + KORVANE_GUEST_CRC_UNALIGNED_EXE);
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0].rfind("exit reason=jump-to-zero instructions=", 0), 0u) << r.lines[0];
    ASSERT_EQ(r.dumps.size(), 2u);
    ASSERT_EQ(r.dumps[1].size(), 4096u);

    // The buffer the guest built with MULT and DIV, regenerated on the host.
    std::vector<uint8_t> expected;
    int32_t x = 0x12345678;
    for (int i = 0; i < 4096; i++) {
        x = static_cast<int32_t>((static_cast<int64_t>(x) * 1103515245) >> 8) + 12345;
        expected.push_back(static_cast<uint8_t>((x / 7) ^ (x % 7)));
    }
    EXPECT_EQ(r.dumps[1], expected);
    EXPECT_EQ(le32(r.dumps[0]), crc32_compute(expected.data(), expected.size()));
}

TEST(RunExe, PrintsEveryRegisterAndTheFinalPc)
{
    RunResult r = run(KORVANE_GUEST_ARITH_EXE);
    ASSERT_EQ(r.status, 0);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(r.values.count("r" + std::to_string(i)), 1u) << i;
    EXPECT_EQ(r.values["r0"], "0x00000000");
    EXPECT_EQ(r.values["r2"], "0xcbf43926"); // main's result: CRC-32 of "123456789"
    EXPECT_EQ(r.values["pc"], "0x00000000");
    EXPECT_EQ(r.values.count("hi"), 1u);
    EXPECT_EQ(r.values.count("lo"), 1u);
}

TEST(RunExe, StopsAtTheInstructionLimitWithStatusTwo)
{
    RunResult r = run(std::string("--max-instructions 100 ") + KORVANE_GUEST_CRC_UNALIGNED_EXE);
    EXPECT_EQ(r.status, 2);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0].rfind("exit reason=instruction-limit instructions=10", 0), 0u) << r.lines[0];
    EXPECT_NE(r.values["pc"], "0x00000000");
}

// Guest code the core runs nested, a thread on its own fiber or the code
// after a SYSCALL the guest's handler continues, spends the same budget: a
// loop there that never ends stops at the limit with status 2.
TEST(RunExe, TheInstructionLimitHoldsInNestedRunsAndGuestThreadFibers)
{
    struct Case {
        const char *what;
        const char *env;
        const char *exe;
        const char *spinning; // the counter the endless loop raises
    } cases[] = {
        {"a guest thread on a fiber", "PSX_HLE_SCHEDULER=0", KORVANE_GUEST_THREAD_SPIN_EXE, "0x80180004:4"},
        {"after a continued SYSCALL", "", KORVANE_GUEST_SYSCALL_SPIN_EXE, "0x80180004:4"},
    };
    constexpr uint64_t kLimit = 200000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = run("--max-instructions " + std::to_string(kLimit) + " --dump " + c.spinning + " " + c.exe, "",
                          false, c.env);
        EXPECT_EQ(r.status, 2);
        ASSERT_FALSE(r.lines.empty());
        const std::string prefix = "exit reason=instruction-limit instructions=";
        ASSERT_EQ(r.lines[0].rfind(prefix, 0), 0u) << r.lines[0];
        const uint64_t ran = std::stoull(r.lines[0].substr(prefix.size()));
        EXPECT_GE(ran, kLimit);
        EXPECT_LT(ran, kLimit + 64) << "the runs around the spent one stop at once";
        ASSERT_EQ(r.dumps.size(), 1u);
        EXPECT_GT(le32(r.dumps[0]), 1000u) << "the endless loop did run";
    }
}

TEST(RunExe, RefusesBadArgumentsAndFilesWithStatusOne)
{
    EXPECT_EQ(run("").status, 1);
    EXPECT_EQ(run("/nonexistent.exe").status, 1);
    EXPECT_EQ(run(std::string("--dump 0x80000000 ") + KORVANE_GUEST_ARITH_EXE).status, 1);
    EXPECT_EQ(run(std::string("--max-instructions lots ") + KORVANE_GUEST_ARITH_EXE).status, 1);
    // A file that is not a PS-X EXE.
    EXPECT_EQ(run(std::string(KORVANE_TEST_SOURCE_DIR) + "/CMakeLists.txt").status, 1);
}

TEST(RunExe, AFolderInPlaceOfTheExeEndsWithAMessage)
{
    RunResult r = run(KORVANE_TEST_SOURCE_DIR, "", true);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], std::string("korvane-run-exe: ") + KORVANE_TEST_SOURCE_DIR + ": cannot read: it is a folder");
}

// A file larger than any PS-X EXE (the header plus 2 MiB of text) is refused
// from its size alone, before its bytes are read: here 1 GiB, sparse, behind
// a header that claims 2 MiB. A tool that read the file first would hold all
// of it in memory.
TEST(RunExe, RefusesAnOversizedFileBeforeReadingIt)
{
    char tmpl[] = "/tmp/korvane_run_exe_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/huge.exe";
    {
        std::ofstream f(path, std::ios::binary);
        std::vector<uint8_t> header(2048, 0);
        std::memcpy(header.data(), "PS-X EXE", 8);
        const uint32_t words[][2] = {{0x10, 0x80010000u}, {0x18, 0x80010000u}, {0x1C, 0x1F0000u}};
        for (const auto &w : words)
            for (int i = 0; i < 4; i++)
                header[w[0] + i] = static_cast<uint8_t>(w[1] >> (8 * i));
        f.write(reinterpret_cast<const char *>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    std::filesystem::resize_file(path, 1ull << 30);
    RunResult r = run("'" + path + "'", dir, true);
    EXPECT_EQ(r.status, 1);
    std::string text;
    for (const std::string &line : r.lines)
        text += line + "\n";
    EXPECT_NE(text.find("cannot read: larger than 2099200 bytes (1073741824)"), std::string::npos) << text;

    // Its peak memory beside a run of a small program's: nothing like the
    // gibibyte a read of the whole file would take.
    long small_kib = 0, huge_kib = 0;
    EXPECT_EQ(run_for_peak_memory(KORVANE_GUEST_ARITH_EXE, dir, small_kib), 0);
    EXPECT_EQ(run_for_peak_memory(path, dir, huge_kib), 1);
    EXPECT_LT(huge_kib, small_kib + 256L * 1024L) << "KiB resident: the file was read into memory";
    std::filesystem::remove_all(dir);
}

// A fatal halt ends the process from inside the run (here a SYSCALL with
// nothing at the vector); the run's end is printed all the same. The halt
// writes its reports into the current folder, so the tool runs in its own.
TEST(RunExe, AFatalHaltStillPrintsTheExitLineRegistersAndDumps)
{
    char tmpl[] = "/tmp/korvane_run_exe_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    RunResult r = run(std::string("--dump 0x80180000:4 ") + KORVANE_GUEST_SYSCALL_NO_HANDLER_EXE, dir);
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0].rfind("exit reason=fatal instructions=", 0), 0u) << r.lines[0];
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(r.values.count("r" + std::to_string(i)), 1u) << i;
    EXPECT_EQ(r.values["r4"], "0x00000009");  // the SYSCALL's number
    EXPECT_EQ(r.values["r16"], "0x00005eed"); // set just before it
    EXPECT_NE(r.values["pc"], "0x00000000");  // the SYSCALL's address
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(le32(r.dumps[0]), 0xC0FFEEu);
    EXPECT_TRUE(std::filesystem::exists(dir + "/psx_crash.txt"));
    std::filesystem::remove_all(dir);
}

TEST(RunExe, TheHelpTextSaysAProgramWithoutAHandlerRunsToTheLimitAfterAnException)
{
    RunResult r = run("", "", true);
    EXPECT_EQ(r.status, 1);
    std::string text;
    for (const std::string &line : r.lines)
        text += line + " ";
    EXPECT_NE(text.find("without one there loops until the instruction limit after an exception"), std::string::npos)
        << text;
    EXPECT_NE(text.find("0x80000080"), std::string::npos) << text;
}

} // namespace
