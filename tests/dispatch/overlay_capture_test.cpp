// Overlay capture: what a DMA over executed code preserves and clears, the
// capture file text, the content-addressed history, the addendum log and
// immutable copies, and a capture folder that refuses every write.
#include "overlay_capture_fixture.h"

#include "core/checksum.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/overlay_capture_internal.h"

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace mips;

namespace {

std::vector<uint8_t> base64_decode(const std::string &text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        // Padding ends the data; the fewer than eight bits still waiting are filler and are
        // dropped.
        if (c == '=')
            break;
        acc = acc << 6 | (uint32_t)value(c);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back((uint8_t)(acc >> bits));
        }
    }
    return out;
}

// Returns the text between the key's opening quote and the closing quote and comma, which are the
// two characters taken off the end. A line that does not start with the key, or is too short to
// hold those two characters, gives an empty string; the length test also keeps the subtraction in
// substr from wrapping.
std::string b64_of_line(const std::string &line)
{
    const std::string key = "    \"bytes_b64\": \"";
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 2)
        return "";
    return line.substr(key.size(), line.size() - key.size() - 2);
}

// The tests reach the capture code at two levels. Most go through the public calls: activate,
// run_code, then overlay_capture_before_dma or overlay_capture_write_json. Others call
// capture_write_and_commit directly with a page bitmap, the evidence bitmaps, RAM, a reason and a
// sequence number, which lets them choose pages and sequence freely without running guest code or
// activating capture. Results are then read back from the capture file, the ".d" history folder
// beside it, and the addendum log.
class OverlayCaptureTest : public OverlayCaptureFixture {};

TEST_F(OverlayCaptureTest, DmaOverExecutedCodePreservesThatPageAndItsExecutedNeighboursThenClearsOnlyOverwrittenPages)
{
    activate(capture_file());
    run_code(0x80100000u, {addiu(2, 0, 1), addiu(3, 0, 2)});
    run_code(0x80101000u, {addiu(4, 0, 3)});
    run_code(0x80103000u, {addiu(5, 0, 4)}); // two pages on: not a neighbour
    set_dispatch_bit(0x80100000u);
    set_dispatch_bit(0x80103000u);
    // 0x2004 bytes: the two executed pages, 0x100 and 0x101, plus four guard bytes. The copy is
    // made before the hook runs and before the later write to RAM, so it is the content the
    // capture has to show.
    std::vector<uint8_t> ram_before(memory_get_ram_ptr() + 0x100000, memory_get_ram_ptr() + 0x102004);
    // Only a change in these values matters, not what they are, so they are read just before the
    // hook.
    const uint64_t watch[3] = {g_interp_page_watch[0x100], g_interp_page_watch[0x101], g_interp_page_watch[0x103]};

    // 2048 bytes cover only the first half of page 0x100, yet evidence is kept and cleared by
    // whole pages.
    overlay_capture_before_dma(0x80100000u, 2048);
    // Only the overwritten page starts a new epoch, and the decoded blocks
    // hear of its cleared bits.
    EXPECT_NE(g_interp_page_watch[0x100], watch[0]);
    EXPECT_EQ(g_interp_page_watch[0x101], watch[1]);
    EXPECT_EQ(g_interp_page_watch[0x103], watch[2]);
    EXPECT_FALSE(exec_bit(0x80100000u));
    EXPECT_FALSE(exec_bit(0x80100004u));
    EXPECT_FALSE(dispatch_bit(0x80100000u));
    EXPECT_FALSE(page_bit(0x100));
    // The neighbour was saved along with page 0x100, but its code is not overwritten, so its
    // evidence must survive for later captures.
    EXPECT_TRUE(exec_bit(0x80101000u));
    EXPECT_TRUE(page_bit(0x101));
    EXPECT_TRUE(exec_bit(0x80103000u));
    EXPECT_TRUE(dispatch_bit(0x80103000u));
    // The guest keeps running while the writer works: RAM changes under it.
    psx_write_word(0x80100000u, 0xDEADBEEFu);

    // The file is written in the background; reading it before this wait could find it missing or
    // incomplete.
    overlay_capture_wait_pending();
    const std::string text = read_file(capture_file());
    const std::vector<std::string> lines = lines_of(text);
    // One window only: two brackets, two braces and nine fields make 13 lines. A separate window
    // for page 0x103 would add more. The assertion is fatal because the checks below index up to
    // lines[12].
    ASSERT_EQ(lines.size(), 13u) << text;
    EXPECT_EQ(lines[0], "[");
    EXPECT_EQ(lines[1], "  {");
    EXPECT_EQ(lines[2], "    \"schema\": \"korvane overlay capture v2\",");
    EXPECT_EQ(lines[3], "    \"load_addr\": \"0x80100000\",");
    // Two pages of 4096 bytes plus the 4 guard bytes.
    EXPECT_EQ(lines[4], "    \"size\": 8196,");
    EXPECT_EQ(lines[5], "    \"guard_bytes\": 4,");
    // Address 0x80100000 now holds 0xDEADBEEF in RAM, so a match proves that the bytes were copied
    // before overlay_capture_before_dma returned.
    EXPECT_EQ(base64_decode(b64_of_line(lines[6])), ram_before);
    // 0x80103000 was executed too, but its page is outside the window and must not be listed.
    EXPECT_EQ(lines[7], "    \"executed_pcs\": [\"0x80100000\", \"0x80100004\", \"0x80101000\"],");
    EXPECT_EQ(lines[8], "    \"dispatch_entry_pcs\": [\"0x80100000\"],");
    EXPECT_EQ(lines[9], "    \"function_entry_pcs\": [],");
    EXPECT_EQ(lines[10], "    \"seeds\": [\"0x80100000\"]");
    EXPECT_EQ(lines[11], "  }");
    EXPECT_EQ(lines[12], "]");
    EXPECT_EQ(text.back(), '\n');

    char name[64];
    // The history file is named after the capture file's signature, as 16 upper-case hex digits
    // padded with zeros.
    snprintf(name, sizeof name, "%016llX.json", (unsigned long long)capture_file_signature(capture_file().c_str()));
    const fs::path history = capture_file() + ".d";
    // Fatal, because the next line takes element 0.
    ASSERT_EQ(files_in(history).size(), 1u);
    EXPECT_EQ(files_in(history)[0].filename(), name);
    EXPECT_EQ(read_file(history / name), text);
    // The two entries are the capture file and its history folder.
    EXPECT_EQ(files_in(dir).size(), 2u) << "no temporary file is left behind";
}

// Only executed words in the pages being overwritten trigger a preserve. A dispatch bit in such a
// page is not enough, and neither is executed code next door; with no preserve, the bits stay set
// as well.
TEST_F(OverlayCaptureTest, DmaIntoPagesWithoutExecutedWordsWritesAndClearsNothing)
{
    activate(capture_file());
    run_code(0x80101000u, {addiu(4, 0, 3)}); // the neighbour page only
    set_dispatch_bit(0x80100010u);          // entered, never executed

    // 4096 bytes cover page 0x100 exactly and do not touch page 0x101, where the executed code is.
    overlay_capture_before_dma(0x80100000u, 4096);
    EXPECT_EQ(overlay_capture_preserve_pending(), 0u);
    EXPECT_TRUE(dispatch_bit(0x80100010u));
    EXPECT_TRUE(exec_bit(0x80101000u));
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(capture_file()));
    EXPECT_FALSE(fs::exists(capture_file() + ".d"));
}

// Does by hand what activate does, but leaves out fntrace_mark_game_started. The path is set and
// capture is enabled, so the missing game start is the only thing holding activation back.
TEST_F(OverlayCaptureTest, NothingIsPreservedUntilActiveAndActivationWaitsForTheGameStart)
{
    ASSERT_EQ(overlay_capture_set_path(capture_file().c_str()), 1);
    overlay_capture_set_enabled(1);
    run_code(0x80100000u, {addiu(2, 0, 1)});
    const uint8_t block[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    overlay_capture_on_dma(0x80120000u, sizeof block, block); // before the game started
    EXPECT_FALSE(overlay_capture_is_active());
    EXPECT_EQ(overlay_capture_count(), 0);
    overlay_capture_before_dma(0x80100000u, 2048);
    // The evidence is not lost while capture is inactive: the hook leaves the bit set.
    EXPECT_TRUE(exec_bit(0x80100000u));
    // An explicit write request must not create a file in this state either.
    overlay_capture_write_json();
    EXPECT_FALSE(fs::exists(capture_file()));
}

TEST_F(OverlayCaptureTest, DmaBlocksAreRecordedOnceAndReplacedWhenTheirBytesChange)
{
    activate(capture_file()); // one block at 0x80150000
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    overlay_capture_on_dma(0x80120000u, sizeof a, a);
    overlay_capture_on_dma(0x80120000u, sizeof a, a);
    // One block from activate and one from here; the second, identical delivery adds nothing.
    EXPECT_EQ(overlay_capture_count(), 2);
    // Only the last byte differs, 9 instead of 8. A block with the same address and size takes the
    // place of the old one, so the count stays at 2.
    overlay_capture_on_dma(0x80120000u, sizeof b, b);
    EXPECT_EQ(overlay_capture_count(), 2);

    // The region CRC sees the replaced bytes at their offset, zeros elsewhere,
    // and a block starting inside the region clipped at its end.
    std::vector<uint8_t> expect(16, 0);
    // The region starts at 0x8011FFFC, four bytes before the block, so the block fills offsets 4
    // to 11 and offsets 0 to 3 and 12 to 15 stay zero.
    std::copy(b, b + 8, expect.begin() + 4);
    EXPECT_EQ(overlay_capture_get_region_crc(0x8011FFFCu, 16), crc32_compute(expect.data(), expect.size()));
    // The region is 4 bytes and the block 8, so only the block's first four bytes count.
    std::vector<uint8_t> clipped(b, b + 4);
    EXPECT_EQ(overlay_capture_get_region_crc(0x80120000u, 4), crc32_compute(clipped.data(), clipped.size()));
}

TEST_F(OverlayCaptureTest, WindowsSplitAtTheOverlayFloorAndTheLastPageHasNoGuard)
{
    activate(capture_file());
    // Puts the floor exactly between pages 0x97 and 0x98. They are adjacent and would otherwise
    // share one window, as pages 0x100 and 0x101 do in the first test.
    g_overlay_region_floor = 0x98000u;
    set_exec_bit(0x80097FFCu);  // page 0x97, last page of the game's text
    set_exec_bit(0x80098000u);  // page 0x98, first overlay page
    set_exec_bit(0x801FFFFCu);  // last word of RAM
    set_dispatch_bit(0x80000100u); // low RAM, dispatch entry only
    // The page selection handed to the writer, one bit per page. Being selected is not enough: a
    // page also needs an executed or dispatched word to be written.
    uint32_t pages[PSX_PAGE_BITMAP_WORDS] = {0};
    for (uint32_t page : {0x0u, 0x97u, 0x98u, 0x1FFu, 0x50u}) // 0x50: no evidence, not written
        pages[page >> 5] |= 1u << (page & 31u);
    // A return value of 0 means that nothing was committed.
    ASSERT_NE(capture_write_and_commit(pages, g_dirty_ram_exec_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap,
                                       memory_get_ram_ptr(), "shutdown-or-manual", 1),
              0u);
    // Keeps only the three lines that describe each window's extent, so four windows give twelve
    // lines and the payload does not matter.
    std::vector<std::string> heads;
    for (const std::string &line : lines_of(read_file(capture_file())))
        if (line.find("load_addr") != std::string::npos || line.find("\"size\"") != std::string::npos ||
            line.find("guard_bytes") != std::string::npos)
            heads.push_back(line);
    // Windows come out in address order. Each is one page of 4096 bytes plus 4 guard bytes, except
    // the last: page 0x1FF ends at 0x200000, the end of RAM, so there is nothing after it to read
    // as a guard.
    const std::vector<std::string> expect = {
        "    \"load_addr\": \"0x80000000\",", "    \"size\": 4100,", "    \"guard_bytes\": 4,",
        "    \"load_addr\": \"0x80097000\",", "    \"size\": 4100,", "    \"guard_bytes\": 4,",
        "    \"load_addr\": \"0x80098000\",", "    \"size\": 4100,", "    \"guard_bytes\": 4,",
        "    \"load_addr\": \"0x801FF000\",", "    \"size\": 4096,", "    \"guard_bytes\": 0,",
    };
    EXPECT_EQ(heads, expect);
}

TEST_F(OverlayCaptureTest, IdenticalCapturesShareOneHistoryFileAndOneAddendumLine)
{
    activate(capture_file());
    // With no folder for immutable copies, the log uses the v1 form, which holds the capture
    // itself.
    overlay_capture_configure_history(1, nullptr, "SLUS-00001");
    run_code(0x80100000u, {addiu(2, 0, 1)});
    overlay_capture_write_json();
    // Nothing changed since the first write, so the text and its signature are the same, and
    // neither the history nor the log grows.
    overlay_capture_write_json();
    const fs::path history = capture_file() + ".d";
    // The log sits beside the capture file, with ".addendum.jsonl" in place of ".json".
    const fs::path addendum = dir / "overlay_captures.addendum.jsonl";
    EXPECT_EQ(files_in(history).size(), 1u);
    std::vector<std::string> lines = lines_of(read_file(addendum));
    ASSERT_EQ(lines.size(), 1u);

    // A v1 line carries the capture itself with whitespace outside strings gone.
    char signature[17];
    snprintf(signature, sizeof signature, "%016llX",
             (unsigned long long)capture_file_signature(capture_file().c_str()));
    // Stops at the session value, which the test does not predict; the search below picks up again
    // at the quote that closes it.
    const std::string head = "{\"schema\":\"korvane overlay capture addendum v1\",\"game\":\"SLUS-00001\",\"session\":\"";
    EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\",\"sequence\":1,\"reason\":\"shutdown-or-manual\",\"fnv64\":\"" + std::string(signature) +
                            "\",\"captures\":[{\"schema\":\"korvane overlay capture v2\",\"load_addr\":\"0x80100000\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"executed_pcs\":[\"0x80100000\"],"), std::string::npos);
    // Closes the capture, the captures array and the line's object, so no further field follows
    // the array.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "}]}");

    // One more executed address changes the capture text and therefore its signature, which brings
    // a second history file and a second log line.
    run_code(0x80100004u, {addiu(3, 0, 2)}); // new evidence: a second capture
    overlay_capture_write_json();
    EXPECT_EQ(files_in(history).size(), 2u);
    lines = lines_of(read_file(addendum));
    ASSERT_EQ(lines.size(), 2u);
    // The repeated write used up no sequence number in the log: the second line is 2, although
    // this was the third write.
    EXPECT_NE(lines[1].find("\"sequence\":2,"), std::string::npos);
}

// The store reads back only regular files: a FIFO where a history file of the
// same signature would be was opened for the comparison and waited on for
// ever. It is passed over like a different file of that name.
TEST_F(OverlayCaptureTest, AFifoInTheHistoryFolderIsPassedOverNotWaitedOn)
{
    activate(capture_file());
    overlay_capture_configure_history(1, nullptr, "SLUS-00001");
    run_code(0x80100000u, {addiu(2, 0, 1)});
    overlay_capture_write_json();
    const fs::path history = capture_file() + ".d";
    char name[32];
    // Kept without the extension, because the name is needed twice: with ".json" for the FIFO and
    // with "-1.json" for the file stored instead.
    snprintf(name, sizeof name, "%016llX", (unsigned long long)capture_file_signature(capture_file().c_str()));
    const fs::path stored = history / (std::string(name) + ".json");
    // The regular file has to go first, as mkfifo fails on a name that exists.
    ASSERT_TRUE(fs::remove(stored));
    ASSERT_EQ(::mkfifo(stored.c_str(), 0600), 0);

    // The evidence is unchanged, so the store arrives at the same signature and meets the FIFO
    // under its first choice of name. The capture then goes to the next name, with "-1" added. If
    // the store opened the FIFO for reading, this call would block, since nothing writes to it.
    overlay_capture_write_json();
    EXPECT_EQ(read_file(history / (std::string(name) + "-1.json")), read_file(capture_file()));
}

// The addendum log is appended to only as a regular file of its own: a link
// put at its name is not written through (the file it names stays as it
// was), and a FIFO there is neither written into nor waited on. Each is
// skipped with the log's failure line; the capture itself is still stored.
TEST_F(OverlayCaptureTest, AnAddendumLogThatIsALinkOrAFifoIsNotAppendedTo)
{
    // Both cases run in one test, so each round has to remove what it made before the next begins.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        const fs::path addendum = dir / "overlay_captures.addendum.jsonl";
        const fs::path theirs = dir / "theirs.jsonl";
        // The file is made in both rounds but is the link's target only in the first; its
        // unchanged content shows that nothing was written through the link.
        std::ofstream(theirs) << "a line of the player's\n";
        if (fifo)
            ASSERT_EQ(::mkfifo(addendum.c_str(), 0600), 0);
        else
            fs::create_symlink(theirs, addendum);
        activate(capture_file());
        overlay_capture_configure_history(1, nullptr, "SLUS-00001");
        run_code(0x80100000u, {addiu(2, 0, 1)});
        // Captures stderr around the write alone, so the failure line must come from this call.
        testing::internal::CaptureStderr();
        overlay_capture_write_json();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("korvane: failed to append overlay capture history " + addendum.string() + "\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(read_file(theirs), "a line of the player's\n");
        // The link or FIFO must still be there: the log may not replace it with a file of its own
        // either.
        EXPECT_EQ(fifo ? fs::is_fifo(addendum) : fs::is_symlink(addendum), true);
        EXPECT_NE(read_file(capture_file()).find("\"load_addr\": \"0x80100000\""), std::string::npos);
        overlay_capture_reset();
        // Removing a symbolic link deletes the link and not its target, so the target needs its
        // own removal on the next line.
        fs::remove(addendum);
        fs::remove(theirs);
        fs::remove(capture_file());
    }
}

TEST_F(OverlayCaptureTest, ImmutableCopyTakesTheCleanedGameIdAndTheAddendumPointsAtIt)
{
    activate(capture_file());
    const fs::path persist = dir / "persist";
    fs::create_directory(persist);
    // The space and the dot in the game id each become an underscore, so "a b.c" appears as
    // "a_b_c" in both the file name and the log.
    overlay_capture_configure_history(1, persist.c_str(), "a b.c");
    run_code(0x80100000u, {addiu(2, 0, 1)});
    overlay_capture_write_json();

    const std::vector<fs::path> copies = files_in(persist);
    ASSERT_EQ(copies.size(), 1u);
    const std::string name = copies[0].filename().string();
    char tail[32];
    // The end of the copy's name: the sequence number in four digits, then the signature. The
    // process id stands just before it, and the part between the game id and "-p" is left
    // unchecked.
    snprintf(tail, sizeof tail, "_0001_%016llX.json",
             (unsigned long long)capture_file_signature(capture_file().c_str()));
    EXPECT_EQ(name.rfind("a_b_c_", 0), 0u) << name;
    EXPECT_NE(name.find("-p" + std::to_string(getpid()) + tail), std::string::npos) << name;
    EXPECT_EQ(read_file(copies[0]), read_file(capture_file()));

    const std::vector<std::string> lines = lines_of(read_file(dir / "overlay_captures.addendum.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    // When an immutable copy exists, the line uses the v2 form and names that copy in its snapshot
    // field.
    EXPECT_EQ(lines[0].rfind("{\"schema\":\"korvane overlay capture addendum v2\",\"game\":\"a_b_c\",", 0), 0u);
    EXPECT_NE(lines[0].find(",\"snapshot\":\"" + copies[0].string() + "\"}"), std::string::npos) << lines[0];
}

// Captures may finish out of order, and the capture file must keep the one with the highest
// sequence. Number 7 is committed first and 3 second; the late one is still stored in the history,
// so its evidence is not lost.
TEST_F(OverlayCaptureTest, AnOlderSequenceReachesTheHistoryButNotTheCaptureFile)
{
    ASSERT_EQ(overlay_capture_set_path(capture_file().c_str()), 1);
    uint32_t pages[PSX_PAGE_BITMAP_WORDS] = {0};
    // Selects page 0x100, which is bit 0 of word 8.
    pages[0x100 >> 5] |= 1u << (0x100 & 31u);
    set_exec_bit(0x80100000u);
    ASSERT_NE(capture_write_and_commit(pages, g_dirty_ram_exec_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap,
                                       memory_get_ram_ptr(), "autocap", 7),
              0u);
    const std::string newer = read_file(capture_file());
    // Gives the second capture a different text. Without it both would have the same signature and
    // share one history file, and the count of 2 below would fail.
    set_exec_bit(0x80100008u);
    // Still returns non-zero: being too old for the capture file is not a failure.
    ASSERT_NE(capture_write_and_commit(pages, g_dirty_ram_exec_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap,
                                       memory_get_ram_ptr(), "preserve-outgoing", 3),
              0u);
    EXPECT_EQ(read_file(capture_file()), newer);
    EXPECT_EQ(files_in(capture_file() + ".d").size(), 2u);
    EXPECT_EQ(files_in(dir).size(), 2u) << "the older temporary file is deleted";
}

TEST_F(OverlayCaptureTest, HalfWrittenCapturesAKilledRunLeftAreClearedByTheNextCapture)
{
    ASSERT_EQ(overlay_capture_set_path(capture_file().c_str()), 1);
    // A leftover is recognised by its name: a dot, the capture file's name, ".tmp." and a
    // six-character suffix. It has to lie in the same folder as the capture file.
    const fs::path stale_capture = dir / ".overlay_captures.json.tmp.Ab3xYz";
    std::ofstream(stale_capture) << "[\n  {\n    \"schema\"";
    uint32_t pages[PSX_PAGE_BITMAP_WORDS] = {0};
    pages[0x100 >> 5] |= 1u << (0x100 & 31u);
    set_exec_bit(0x80100000u);
    ASSERT_NE(capture_write_and_commit(pages, g_dirty_ram_exec_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap,
                                       memory_get_ram_ptr(), "autocap", 1),
              0u);
    EXPECT_FALSE(fs::exists(stale_capture));
    EXPECT_EQ(files_in(dir).size(), 2u) << "the capture file and its history folder only";
}

// Checks both sides of the limit: 768 characters are refused and 767 accepted. A valid path is set
// first, so that the refusal can be seen to leave it in place.
TEST_F(OverlayCaptureTest, CapturePathOf768CharactersIsRefusedWithItsLength)
{
    ASSERT_EQ(overlay_capture_set_path(capture_file().c_str()), 1);
    const std::string long_path(768, 'a');
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_set_path(long_path.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("korvane: overlay capture path is too long (768 bytes)"), std::string::npos) << err;
    EXPECT_EQ(std::string(overlay_capture_path()), capture_file()) << "a refused path changes nothing";
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'b').c_str()), 1);
    // A null path is accepted and brings back the default name.
    EXPECT_EQ(overlay_capture_set_path(nullptr), 1);
    EXPECT_STREQ(overlay_capture_path(), "overlay_captures.json");
}

TEST_F(OverlayCaptureTest, AnUnwritableFolderKeepsTheGuestRunningAndThePreserveQueueBounded)
{
    // The capture folder is a regular file: every write fails, even as root.
    const fs::path blocker = dir / "not_a_folder";
    // Using a file as a folder makes every open below it fail whoever the user is, whereas root
    // could ignore missing write permission.
    std::ofstream(blocker) << "x";
    activate((blocker / "overlay_captures.json").string());
    testing::internal::CaptureStderr();
    // Forty rounds are enough to overfill the queue when no snapshot can be written out, and the
    // error line checked after the loop depends on that.
    for (int i = 0; i < 40; i++) {
        // Needed in every round, because the hook clears the executed bits; without fresh evidence
        // the next DMA would preserve nothing.
        run_code(0x80100000u, {addiu(2, 0, 1)});
        overlay_capture_before_dma(0x80100000u, 2048);
        EXPECT_FALSE(exec_bit(0x80100000u)) << "the epoch still ends";
        // Snapshots beyond the limit are dropped, so a disk that never accepts a write cannot make
        // memory use grow without end.
        EXPECT_LE(overlay_capture_preserve_pending(), OVERLAY_CAPTURE_PRESERVE_QUEUE_MAX + 1u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("korvane: ERROR: overlay preserve queue full; dropped outgoing snapshot"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "not_a_folder.d"));
}

} // namespace
