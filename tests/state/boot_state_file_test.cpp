// boot_state_file_test.cpp: containers on disc: the refusals of a file load,
// saves that a kill or a file-size limit cannot half-write, and the one-shot
// capture at game start.
#include "state_files.h"
#include "state_fixture.h"

#include "core/checksum.h"
#include "temp_cwd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

using BootStateFile = MachineState;

TEST_F(BootStateFile, FilesThatCannotHoldAContainerAreRefusedByName)
{
    TempCwd dir;
    write_file("short.pst", Bytes(35, 0));
    {
        int fd = ::open("sparse.pst", O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 67108865), 0); // sparse: nothing is written
        ::close(fd);
    }
    fs::create_directory("folder.pst");
    ASSERT_EQ(mkfifo("pipe.pst", 0644), 0);
    struct Case {
        const char *path;
        const char *line;
    };
    const Case cases[] = {
        {"short.pst", "boot_state: reject — bad size 35 for short.pst\n"},
        {"sparse.pst", "boot_state: reject — bad size 67108865 for sparse.pst\n"},
        {"none.pst", "boot_state: reject — missing none.pst\n"},
        {"folder.pst", "boot_state: reject — not a regular file folder.pst\n"},
        {"pipe.pst", "boot_state: reject — not a regular file pipe.pst\n"}, // never blocks
    };
    paint(101);
    const Bytes before = snapshot_with_cpu();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(boot_state_load(k.path, kBios, kEntry, &cpu), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.line);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load(nullptr, kBios, kEntry, &cpu), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot_state: reject — missing (null)\n");
    EXPECT_EQ(snapshot_with_cpu(), before);
}

// A process saves two states in turn over one file and is killed at random
// moments; whatever it was doing, the file loads whole as one of the two.
TEST_F(BootStateFile, SaveKilledAtAnyMomentLeavesOneWholeContainer)
{
    TempCwd dir;
    paint(111);
    const Bytes a = save_raw();
    const CPUState cpu_a = cpu;
    paint(112);
    const Bytes b = save_raw();
    const CPUState cpu_b = cpu;
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, "slot.pst"), 1);

    std::mt19937 rng(20240611u);
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int null_fd = ::open("/dev/null", O_WRONLY);
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
            CPUState c = cpu;
            for (int i = 0;; i++) {
                const Bytes &state = i % 2 ? b : a;
                boot_state_load_buffer(state.data(), state.size(), kBios, kEntry, &c);
                boot_state_save(&c, kBios, kEntry, "slot.pst");
            }
        }
        usleep(2000 + rng() % 60000);
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        paint(113);
        testing::internal::CaptureStdout();
        ASSERT_EQ(boot_state_load("slot.pst", kBios, kEntry, &cpu), 1);
        testing::internal::GetCapturedStdout();
        const Bytes now = save_raw();
        EXPECT_TRUE(now == a || now == b);
        EXPECT_TRUE(cpu.pc == cpu_a.pc || cpu.pc == cpu_b.pc);
    }
}

// A save that runs into the file-size limit fails, keeps the old file and
// leaves no temporary behind.
TEST_F(BootStateFile, SaveOverTheFileSizeLimitKeepsTheOldFile)
{
    TempCwd dir;
    paint(121);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, "slot.pst"), 1);
    const std::string old_sum = sha256_of(read_file("slot.pst"));
    paint(122);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead
        struct rlimit limit = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        int null_fd = ::open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        _exit(boot_state_save(&cpu, kBios, kEntry, "slot.pst") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save returned 0";
    EXPECT_EQ(sha256_of(read_file("slot.pst")), old_sum);
    EXPECT_EQ(folder_entries(dir.dir()), std::vector<std::string>{"slot.pst"}) << "no temporary remains";
}

TEST_F(BootStateFile, SaveIntoAMissingFolderFailsAndCreatesNothing)
{
    TempCwd dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, "no/such/folder/slot.pst"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(folder_entries(dir.dir()).empty());
}

TEST_F(BootStateFile, CaptureWritesOnceAndRefusesAPathItWouldCut)
{
    TempCwd dir;
    paint(131);
    const std::string long_path = std::string(508, 'a') + ".pst"; // 512 characters
    EXPECT_EQ(boot_state_set_capture(long_path.c_str(), kBios, kEntry), 0);
    boot_state_trigger_capture(&cpu);
    EXPECT_TRUE(folder_entries(dir.dir()).empty()) << "nothing armed, nothing written";

    const std::string path = "boot.pst";
    ASSERT_EQ(boot_state_set_capture(path.c_str(), kBios, kEntry), 1);
    const Bytes raw = save_raw();
    boot_state_trigger_capture(&cpu);
    ASSERT_TRUE(fs::exists(path));
    fs::remove(path);
    boot_state_trigger_capture(&cpu);
    EXPECT_FALSE(fs::exists(path)) << "a capture is one-shot";

    ASSERT_EQ(boot_state_set_capture(path.c_str(), kBios, kEntry), 1);
    boot_state_trigger_capture(&cpu);
    paint(132);
    testing::internal::CaptureStdout();
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &cpu), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(save_raw(), raw);
}
