// New memory-card files: the device's layout, written whole, and never over a
// card that may hold saves unless the caller says the player agreed.
#include <signal.h>
#include <unistd.h>

#include <random>

#include "core/checksum.h"
#include "devices/memcard.h"
#include "launcher/memcard_format.h"
#include "launcher_fixture.h"
#include "temp_cwd.h"

using namespace launcher_test;

namespace {

std::vector<uint8_t> formatted_image()
{
    std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
    memcard_format(image.data());
    return image;
}

// A formatted card whose first block holds a save.
std::vector<uint8_t> card_with_a_save()
{
    std::vector<uint8_t> image = formatted_image();
    image[128] = 0x51; // directory entry 1: first block of a save
    for (size_t i = 8192; i < 16384; i++)
        image[i] = static_cast<uint8_t>(i);
    return image;
}

std::string sha256_hex(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    char text[65];
    psx_sha256_to_hex(digest, text);
    return text;
}

TEST(MemcardFormatFile, WritesTheDevicesFormattedLayout)
{
    TempCwd cwd;
    ASSERT_EQ(telvarui_memcard_format_file("card1.mcd", 0), 0);
    const std::vector<uint8_t> card = read_file("card1.mcd");
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_EQ(card[0], 'M');
    EXPECT_EQ(card[1], 'C');
    EXPECT_EQ(card[127], 0x0E);
    EXPECT_EQ(card[128], 0xA0);
    EXPECT_EQ(card[136], 0xFF);
    EXPECT_EQ(card[137], 0xFF);
    EXPECT_EQ(card[255], 0xA0);
    for (size_t i = 2048; i <= 2051; i++)
        EXPECT_EQ(card[i], 0xFF) << "byte " << i;
    EXPECT_EQ(card[2175], 0x00);
    EXPECT_TRUE(std::equal(card.begin() + 8064, card.begin() + 8192, card.begin())) << "frame 63 copies frame 0";
    EXPECT_TRUE(std::all_of(card.begin() + 8192, card.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(card, formatted_image());
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"card1.mcd"});
}

TEST(MemcardFormatFile, RefusesPathsItCannotWrite)
{
    TempCwd cwd;
    std::filesystem::create_directory("folder");
    struct Case {
        const char *path;
        int overwrite;
    } cases[] = {
        {"missing/card1.mcd", 0}, {"missing/card1.mcd", 1}, {"folder", 0}, {"folder", 1}, {"", 1}, {nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path ? c.path : "(null)") + (c.overwrite ? " overwrite" : ""));
        EXPECT_EQ(telvarui_memcard_format_file(c.path, c.overwrite), -1);
    }
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"folder"});
    EXPECT_TRUE(folder_names("folder").empty());
}

TEST(MemcardFormatFile, LeavesACardHoldingASaveUnlessAskedToReplaceIt)
{
    TempCwd cwd;
    const std::vector<uint8_t> saved = card_with_a_save();
    write_file("card1.mcd", saved);
    const std::string before = sha256_hex(read_file("card1.mcd"));

    EXPECT_EQ(telvarui_memcard_format_file("card1.mcd", 0), TELVARUI_MEMCARD_EXISTS);
    EXPECT_EQ(sha256_hex(read_file("card1.mcd")), before);

    // A file of any other content is not ours to judge either.
    write_file("notes.txt", {'h', 'i'});
    EXPECT_EQ(telvarui_memcard_format_file("notes.txt", 0), TELVARUI_MEMCARD_EXISTS);
    EXPECT_EQ(read_file("notes.txt"), (std::vector<uint8_t>{'h', 'i'}));

    EXPECT_EQ(telvarui_memcard_format_file("card1.mcd", 1), 0);
    EXPECT_EQ(read_file("card1.mcd"), formatted_image());
    EXPECT_EQ(folder_names("."), (std::vector<std::string>{"card1.mcd", "notes.txt"}));
}

TEST(MemcardFormatFile, FormatsAnExistingEmptyFile)
{
    TempCwd cwd;
    write_file("card2.mcd", {});
    EXPECT_EQ(telvarui_memcard_format_file("card2.mcd", 0), 0);
    EXPECT_EQ(read_file("card2.mcd"), formatted_image());
}

// A child replaces a card holding a save, again and again, until killed at a
// random moment: the file must then hold the old card or the new one whole.
// In odd rounds the kill waits until the first replacement is on disk, so
// the new card is seen however slow the disk is.
TEST(MemcardFormatFile, AKilledWriteLeavesTheOldCardOrTheNewOne)
{
    TempCwd cwd;
    const std::vector<uint8_t> saved = card_with_a_save();
    const std::vector<uint8_t> fresh = formatted_image();
    std::mt19937 rng(67);
    std::uniform_int_distribution<int> delay_us(0, 20000); // a write with its fsyncs takes some milliseconds
    int old_seen = 0;
    int new_seen = 0;
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE(round);
        write_file("card1.mcd", saved);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            char mark = 's'; // started
            (void)!write(ready[1], &mark, 1);
            telvarui_memcard_format_file("card1.mcd", 1);
            mark = 'w'; // the first card is written
            (void)!write(ready[1], &mark, 1);
            for (;;)
                telvarui_memcard_format_file("card1.mcd", 1);
        }
        close(ready[1]);
        char mark = 0;
        ASSERT_EQ(read(ready[0], &mark, 1), 1);
        if (round % 2) {
            ASSERT_EQ(read(ready[0], &mark, 1), 1);
        }
        close(ready[0]);
        usleep(static_cast<useconds_t>(delay_us(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::vector<uint8_t> card = read_file("card1.mcd");
        ASSERT_TRUE(card == saved || card == fresh) << "a mixed card of " << card.size() << " bytes";
        if (round % 2) {
            EXPECT_EQ(card, fresh);
        }
        old_seen += card == saved;
        new_seen += card == fresh;
    }
    // A killed write leaves its temporary file; the next write of the card
    // clears it.
    EXPECT_EQ(telvarui_memcard_format_file("card1.mcd", 1), 0);
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"card1.mcd"});
    RecordProperty("rounds_with_old_card", old_seen);
    RecordProperty("rounds_with_new_card", new_seen);
}

} // namespace
