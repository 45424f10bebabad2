// A process killed while it saves never leaves a torn card file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "sio_fixture.h"

using namespace sio_test;

namespace {

constexpr int kFramesUsed = 8;

// Write number n (from 1) fills frame n % 8 with n as 32 little-endian words.
void fill_frame(uint8_t *frame, uint32_t n)
{
    for (int i = 0; i < 128; i += 4)
        for (int b = 0; b < 4; b++)
            frame[i + b] = static_cast<uint8_t>(n >> (8 * b));
}

// Saves without end; tells the parent through ready_fd once its first save
// is on disk, so every kill lands among the writes however busy the machine.
[[noreturn]] void writer_child(const std::string &card, int ready_fd)
{
    MemcardSlotOptions opts = {card.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &opts);
    if (!memcard_is_present(0))
        _exit(3);
    uint8_t frame[128];
    for (uint32_t n = 1;; n++) {
        fill_frame(frame, n);
        memcard_write_sector(0, static_cast<int>(n % kFramesUsed), frame);
        memcard_flush(0);
        if (n == 1) {
            char one = 1;
            (void)!write(ready_fd, &one, 1);
        }
    }
}

// The file must be the image after some whole number k of writes: each used
// frame holds the last write to it that is not after k.
::testing::AssertionResult is_whole_image(const std::vector<uint8_t> &img)
{
    if (img.size() != 131072u)
        return ::testing::AssertionFailure() << "size " << img.size();
    uint32_t values[kFramesUsed];
    uint32_t k = 0;
    for (int f = 0; f < kFramesUsed; f++) {
        const uint8_t *p = &img[f * 128];
        values[f] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        for (int i = 4; i < 128; i++)
            if (p[i] != p[i % 4])
                return ::testing::AssertionFailure() << "frame " << f << " torn at byte " << i;
        k = std::max(k, values[f]);
    }
    for (int f = 0; f < kFramesUsed; f++) {
        uint32_t expect = k < uint32_t(f) ? 0 : k - ((k - f) % kFramesUsed);
        if (f == 0 && k < kFramesUsed)
            expect = 0;
        if (values[f] != expect)
            return ::testing::AssertionFailure() << "frame " << f << " holds " << values[f] << ", write " << k
                                                 << " implies " << expect;
    }
    for (size_t i = kFramesUsed * 128; i < img.size(); i++)
        if (img[i] != 0)
            return ::testing::AssertionFailure() << "byte " << i << " changed";
    return ::testing::AssertionSuccess();
}

TEST(MemcardCrash, KillDuringWritesNeverLeavesATornCard)
{
    SioTempDir dir;
    const std::string card = dir.file("card1.mcd");
    write_file(card, std::vector<uint8_t>(131072, 0));
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int writes_seen = 0;
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            writer_child(card, ready[1]);
        }
        close(ready[1]);
        char one = 0;
        ssize_t got = read(ready[0], &one, 1); // 0 bytes: the writer died before saving
        close(ready[0]);
        if (got == 1)
            usleep(static_cast<useconds_t>(delay_us(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << status;
        ASSERT_EQ(got, 1);
        std::vector<uint8_t> img = read_file(card);
        ASSERT_TRUE(is_whole_image(img));
        writes_seen += img[128] != 0 || img[256] != 0;
        write_file(card, std::vector<uint8_t>(131072, 0)); // next round starts from a blank card
    }
    EXPECT_EQ(writes_seen, 40) << "every round saved at least once before the kill";

    // The next start-up clears the temporary files killed writers left.
    MemcardSlotOptions opts = {card.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &opts);
    memcard_shutdown();
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"card1.mcd"});
}

} // namespace
