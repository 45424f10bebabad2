// card_rings_test.cpp: the memory-card read summary, the card-data write
// catcher, their commands, and the card transaction and event-control-block
// snapshot objects.
#include "debug/card_data_writes.h"
#include "debug/card_json.h"
#include "debug/card_read_summary.h"
#include "debug_commands_fixture.h"
#include "debug_state_dir.h"
#include "python_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// The summary and the write catcher are global, so both are emptied before and after each test.
// The two debug globals that they copy into their records are saved and restored.
class CardRings : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        card_read_summary_reset();
        card_data_writes_reset();
        saved_func_ = g_debug_current_func_addr;
        saved_store_pc_ = g_debug_last_store_pc;
    }
    void TearDown() override
    {
        card_read_summary_reset();
        card_data_writes_reset();
        g_debug_current_func_addr = saved_func_;
        g_debug_last_store_pc = saved_store_pc_;
        // The base fixture is closed last, after the state built on top of it is gone.
        DebugCommands::TearDown();
    }

    // Counts matches that do not overlap. The searched text must not be empty, since the position
    // would then stop moving and the loop would not end.
    static size_t count_of(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            n++;
        return n;
    }

    // What an emitter appends inside a command, read back by python3's json:
    // `expression` over the object d.
    std::string emitted_json(void (*emit)(const void *), const void *arg, const std::string &expression)
    {
        // The emitter appends to the shared reply buffer, so the call has to stand between begin
        // and end, and the text is fetched after the reply is complete.
        debug_reply_begin();
        emit(arg);
        debug_reply_end(0);
        size_t n = 0;
        const char *text = debug_reply_text(&n);
        const std::filesystem::path file = state_.dir() / "object.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before python3 opens it.
        std::ofstream(file, std::ios::binary).write(text, (std::streamsize)n);
        return python3_json(file, expression);
    }

    DebugStateDir state_; // a folder for the emitted text

private:
    uint32_t saved_func_ = 0, saved_store_pc_ = 0;
};

TEST_F(CardRings, TheReadSummaryKeepsTheFirst32Reads)
{
    // The values wrap to 0 at index 96, but the reply shows just the first 16 bytes, A0 to AF.
    uint8_t data[128];
    for (int i = 0; i < 128; i++)
        data[i] = (uint8_t)(0xA0 + i);
    g_debug_current_func_addr = 0x80071234;
    g_debug_last_store_pc = 0x80071250;
    // The result packs the arguments from the top byte down: data index 0x80, checksum 0x6C,
    // command 0x52 and slot 0x01. The sector is not part of it.
    EXPECT_EQ(card_read_summary_record(1, 0x52, 0x3F, 0x6C, 128, data), 0x806C5201u);
    // Reads 1 to 31 fill the remaining places and return a non-zero word. Read 32 finds the
    // summary full and returns 0. These reads pass no data, which is listed as zero bytes.
    for (uint32_t i = 1; i < 33; i++)
        EXPECT_EQ(card_read_summary_record(0, 0x52, i, 0, 128, nullptr) == 0, i == 32) << "read " << i;

    const std::string reply = run(R"({"cmd":"card_read_summary","id":3})");
    EXPECT_EQ(reply.rfind("{\"id\":3,\"ok\":true,\"count\":32,\"cap\":32,\"entries\":[{\"seq\":0,\"cyc\":", 0), 0u)
        << reply;
    EXPECT_EQ(count_of(reply, "{\"seq\":"), 32u);
    // The sector is printed in decimal, so 0x3F appears as 63.
    EXPECT_NE(reply.find(",\"slot\":1,\"cmd\":\"0x52\",\"sector\":63,\"checksum\":\"0x6C\",\"data_idx\":128,"
                         "\"current_func\":\"0x80071234\",\"last_store_pc\":\"0x80071250\",\"dest_ram\":\"0x00000000\","
                         "\"data_peek\":\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"}"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("\"sector\":31,"), std::string::npos);
    EXPECT_EQ(reply.find("\"sector\":32,"), std::string::npos) << "the 33rd read is not kept";
    EXPECT_NE(reply.find("\"data_peek\":\"00000000000000000000000000000000\"}]}\n"), std::string::npos);

    // The entry that takes the destination has a zero peek, so it is one of the later reads and
    // not the first, whose peek begins with A0.
    card_read_summary_set_dest(0x80100000);
    EXPECT_NE(run(R"({"cmd":"card_read_summary"})").find("\"dest_ram\":\"0x80100000\",\"data_peek\":\"0000"),
              std::string::npos);
    EXPECT_EQ(run(R"({"cmd":"card_read_summary_reset","id":4})"), "{\"id\":4,\"ok\":true}\n\n");
    EXPECT_EQ(run(R"({"cmd":"card_read_summary","id":5})"),
              "{\"id\":5,\"ok\":true,\"count\":0,\"cap\":32,\"entries\":[]}\n");
    EXPECT_EQ(card_read_summary_record(0, 0x52, 0, 0, 0, nullptr), 0x00005200u) << "room again after the reset";
}

TEST_F(CardRings, TheCatcherTakesTheNextStoreOfTheArmedByteValue)
{
    g_debug_current_func_addr = 0x80030000;
    g_debug_last_store_pc = 0x80030010;
    // Arms for one store of this byte value. The state, index and slot given here are kept with
    // the record, while function and store address come from the debug globals.
    card_data_writes_arm(0x00, 10, 5, 1);
    EXPECT_EQ(card_data_writes_check(0x1F0000, 0x00, 1), 1) << "a 0x00 store matches by value alone";
    EXPECT_EQ(card_data_writes_check(0x1F0001, 0x00, 1), 0) << "disarmed by the match";

    card_data_writes_arm(0x5A, 11, 6, 0);
    // A store that does not match leaves the catcher armed for the next one.
    EXPECT_EQ(card_data_writes_check(0x1F0004, 0x5B, 1), 0);
    EXPECT_EQ(card_data_writes_check(0x1F0008, 0x12345A00, 4), 0) << "only the low byte counts";
    // The low byte 0x5A matches, and the record keeps the full word and its width.
    EXPECT_EQ(card_data_writes_check(0x1F000C, 0x1234565A, 4), 1);

    const std::string reply = run(R"({"cmd":"card_data_writes","count":10,"id":7})");
    // Five stores were checked, but just the two matches received a sequence number.
    EXPECT_EQ(reply.rfind("{\"id\":7,\"ok\":true,\"total_seq\":2,\"avail\":2,\"count\":2,\"entries\":[", 0), 0u)
        << reply;
    EXPECT_NE(reply.find("\"addr\":\"0x001F0000\",\"value\":\"0x00000000\",\"width\":1,\"mc_state\":10,\"mc_idx\":5,"
                         "\"slot\":1,\"store_pc\":\"0x80030010\",\"func\":\"0x80030000\"}"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("{\"seq\":1,\"cyc\":"), std::string::npos);
    EXPECT_NE(reply.find("\"addr\":\"0x001F000C\",\"value\":\"0x1234565A\",\"width\":4,\"mc_state\":11,\"mc_idx\":6,"
                         "\"slot\":0,"),
              std::string::npos)
        << reply;
}

TEST_F(CardRings, TheWriteRingListsItsNewestRecordsOldestFirst)
{
    // A match disarms the catcher, so it is armed again before each store.
    for (int i = 0; i < 3; i++) {
        card_data_writes_arm(i, 10, 0, 0);
        card_data_writes_check(0x100 + (uint32_t)i, (uint32_t)i, 1);
    }
    const std::string three = run(R"({"cmd":"card_data_writes","count":10})");
    EXPECT_NE(three.find("\"avail\":3,\"count\":3,"), std::string::npos) << three;
    EXPECT_EQ(count_of(three, "{\"seq\":"), 3u);

    // Continues to 4100 records in a ring of 4096, so the oldest four are overwritten. From i =
    // 256 on the armed value no longer fits a byte, and the total of 4100 shows that its low byte
    // is what gets compared.
    for (uint32_t i = 3; i < CARD_DATA_WRITES_RECORDS + 4; i++) {
        card_data_writes_arm((int32_t)i, 10, 0, 0);
        card_data_writes_check(i, i, 4);
    }
    const std::string two = run(R"({"cmd":"card_data_writes","count":2})");
    EXPECT_NE(two.find("\"total_seq\":4100,\"avail\":4096,\"count\":2,"), std::string::npos) << two;
    // Numbering starts at 0, so the newest two of 4100 are 4098 and 4099, with the older one
    // listed first.
    const size_t older = two.find("{\"seq\":4098,");
    ASSERT_NE(older, std::string::npos) << two;
    EXPECT_GT(two.find("{\"seq\":4099,"), older);
    EXPECT_EQ(count_of(two, "{\"seq\":"), 2u);

    EXPECT_EQ(run(R"({"cmd":"card_data_writes_reset","id":2})"), "{\"id\":2,\"ok\":true}\n\n");
    EXPECT_EQ(run(R"({"cmd":"card_data_writes","id":3})"),
              "{\"id\":3,\"ok\":true,\"total_seq\":0,\"avail\":0,\"count\":0,\"entries\":[]}\n");
    EXPECT_EQ(card_data_writes_check(0, 0, 1), 0) << "the reset disarms";
}

TEST_F(CardRings, ATransactionObjectKeepsAt256BytesEachWay)
{
    // A static object keeps its contents if the test is repeated, so it is cleared before use.
    static SioCardTxn txn;
    std::memset(&txn, 0, sizeof txn);
    txn.txn_seq = 12;
    txn.slot = 1;
    txn.cmd = 0x52;
    txn.sector = 0x003F;
    // More bytes than the arrays hold: both lists must stop at 256 while the byte count still says
    // 300.
    txn.bytes = 300;
    txn.end_reason = 1;
    for (int i = 0; i < 256; i++) {
        // The two arrays run in opposite directions, so tx[255] and rx[0] are both 0xFF and a swap
        // of the lists or a shifted index would show.
        txn.tx[i] = (uint8_t)i;
        txn.rx[i] = (uint8_t)(255 - i);
    }
    // Captures nothing, so it converts to the plain function pointer that emitted_json takes. The
    // second argument is the live flag.
    auto emit_live = [](const void *t) { emit_card_txn_json((const SioCardTxn *)t, 1); };
    EXPECT_EQ(emitted_json(emit_live, &txn,
                           "len(d[\"tx\"]), len(d[\"rx\"]), d[\"tx\"][255], d[\"rx\"][0], d[\"end_reason\"], "
                           "d[\"live\"], d[\"sector\"], d[\"bytes\"], d[\"cmd\"]"),
              "256 256 0xFF 0xFF success True 0x003F 300 0x52");

    // The arrays are still filled, so the empty lists show that the byte count decides the length.
    // Reason 9 has no name and prints as unknown.
    txn.bytes = 0;
    txn.end_reason = 9;
    auto emit_closed = [](const void *t) { emit_card_txn_json((const SioCardTxn *)t, 0); };
    EXPECT_EQ(emitted_json(emit_closed, &txn, "d[\"tx\"], d[\"rx\"], d[\"end_reason\"], d[\"live\"]"),
              "[] [] unknown False");
}

TEST_F(CardRings, ASnapshotObjectListsAtMost32Entries)
{
    static EvcbSnapshot snap;
    std::memset(&snap, 0, sizeof snap);
    snap.seq = 5;
    snap.is_exit = 1;
    // Above the limit of 32: the object reports the count as 40 but lists entries 0 to 31, the
    // last with class 0xF000001F.
    snap.entry_count = 40;
    snap.flag_755a = 0x755A;
    for (uint32_t i = 0; i < TRACE_EVCB_MAX_ENTRIES; i++)
        snap.entries[i].class_id = 0xF0000000u + i;
    auto emit = [](const void *s) { emit_evcb_snapshot_json((const EvcbSnapshot *)s); };
    EXPECT_EQ(emitted_json(emit, &snap,
                           "d[\"tag\"], d[\"entry_count\"], len(d[\"entries\"]), d[\"entries\"][31][\"i\"], "
                           "d[\"entries\"][31][\"class\"], d[\"flag_755A\"]"),
              "exit 40 32 31 0xF000001F 0x0000755A");
    // With the exit flag cleared the tag becomes entry, and a count of zero gives an empty list
    // although the entries are still filled.
    snap.is_exit = 0;
    snap.entry_count = 0;
    EXPECT_EQ(emitted_json(emit, &snap, "d[\"tag\"], d[\"entries\"]"), "entry []");
}

} // namespace
