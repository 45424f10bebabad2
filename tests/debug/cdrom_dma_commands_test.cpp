// Tests of the CD-ROM, DMA and loading commands over a disc the test makes
// (a cue sheet and its raw Mode 2 image), with the CD-ROM and DMA
// controllers driven through their registers on the memory bus.
#include "device_commands_fixture.h"
#include "disc_fixture.h"

#include "devices/cdrom_diag.h"
#include "frontend/frontend_settings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using disc_fixture::Bytes;

// The controller has four byte ports. The value last written to CD_INDEX picks what the other
// three mean, so each helper below selects its index before it touches them.
constexpr uint32_t CD_INDEX = 0x1F801800u, CD_1 = 0x1F801801u, CD_2 = 0x1F801802u, CD_3 = 0x1F801803u;
constexpr uint32_t DMA3_MADR = 0x1F8010B0u, DMA3_BCR = 0x1F8010B4u, DMA3_CHCR = 0x1F8010B8u;
constexpr uint32_t DPCR = 0x1F8010F0u;
// The literals "14" and 21 in the filter tests are tied to this value: 20 is 0x14, and a lower
// bound of 21 is the first LBA past it. Change them together.
constexpr int DATA_LBA = 20;

uint8_t bcd(uint32_t v)
{
    // Packs two decimal digits into one byte: 59 gives 5 * 16 + 9 = 0x59. Holds for 0 to 99 only.
    return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

std::vector<uint8_t> msf(uint32_t lba)
{
    // Disc time starts 150 sectors (two seconds) before LBA 0 and runs at 75 sectors a second,
    // 4500 a minute. LBA 20 becomes 170, which is 00:02:20, sent as the bytes 0x00, 0x02, 0x20.
    const uint32_t a = lba + 150;
    return {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)};
}

// Gives two lower-case digits a byte, high nibble first, to match the replies' hex text. A length
// of 0 gives an empty string without reading the pointer.
std::string hex_of(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

class CdromDmaCommands : public DeviceCommands {
protected:
    void SetUp() override
    {
        DeviceCommands::SetUp();
        i_mask = 0x0C; // CD-ROM and DMA lines, so the device service steps to their events
        // The image stays in memory as the reference: expected bytes are taken from it, never from
        // a reply.
        image_ = disc_fixture::to_mode2_image(disc_fixture::build_iso(
            "DBGTEST", {{"DATA.BIN", disc_fixture::pattern(16 * 2048, 5)}}, 64));
        dir_.write("disc.bin", image_);
        // The cue sheet names disc.bin, so the image is written first. Its only track starts at
        // 00:00:00, which puts LBA 0 at offset 0 of the image, as raw_sector assumes.
        cdrom_init(dir_.write_text("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                               "    INDEX 01 00:00:00\n")
                       .c_str());
        ASSERT_EQ(cdrom_has_disc(), 1);
    }

    // There is no bounds check, so the LBA must lie inside the image. The cast comes before the
    // multiplication so that the offset is computed as size_t.
    const uint8_t *raw_sector(int lba) const { return image_.data() + static_cast<size_t>(lba) * disc_fixture::RAW; }
    // Skips 12 sync bytes, 4 header bytes and 8 subheader bytes. For LBA 20 with 2352-byte sectors
    // that is offset 47040 + 24 = 47064.
    const uint8_t *user_data(int lba) const { return raw_sector(lba) + 24; }

    static void cd_command(uint8_t code, const std::vector<uint8_t> &params = {})
    {
        psx_write_byte(CD_INDEX, 0);
        for (uint8_t p : params)
            psx_write_byte(CD_2, p);
        // The command byte goes last because writing it starts the command with the parameters
        // queued so far.
        psx_write_byte(CD_1, code);
    }
    // Returns the pending interrupt's number from the low three bits, 0 when there is none. It
    // leaves index 1 selected, so a caller must select again before using another bank.
    static int cd_flag()
    {
        psx_write_byte(CD_INDEX, 1);
        return static_cast<int>(psx_read_byte(CD_3) & 7);
    }
    static void cd_ack()
    {
        psx_write_byte(CD_INDEX, 1);
        // Writing ones clears the matching flag bits; 0x1F covers all five. Until then the flag
        // would still read as pending and the next cd_take would return the same interrupt.
        psx_write_byte(CD_3, 0x1F);
        psx_write_byte(CD_INDEX, 0);
    }
    // Waits for an interrupt, drains its response and acknowledges it.
    static int cd_take()
    {
        int flag = 0;
        // The flag is tested before time passes, so an interrupt already pending costs no cycles.
        // The limit is 4000 * 4096, about 16.4 million cycles or half a second of guest time, so a
        // missing interrupt fails the test instead of hanging it.
        for (int i = 0; i < 4000 && (flag = cd_flag()) == 0; i++)
            pass_cycles(4096);
        // This has to be EXPECT: a fatal assertion needs a function that returns void. After a
        // timeout the function goes on and returns 0.
        EXPECT_NE(flag, 0) << "no interrupt";
        psx_write_byte(CD_INDEX, 0);
        // Bit 0x20 of the status says that response bytes are left. Each read of CD_1 removes one,
        // so none remains to be mistaken for part of the next response.
        while (psx_read_byte(CD_INDEX) & 0x20)
            psx_read_byte(CD_1);
        cd_ack();
        return flag;
    }
    // Takes exactly one interrupt and does not look at its number. If a command raises a second
    // one, that is left for the next cd_take.
    static void cd_exec(uint8_t code, const std::vector<uint8_t> &params = {})
    {
        cd_command(code, params);
        cd_take();
    }
    // Setloc and ReadN at lba; returns once `count` sectors were announced
    // (the last one stays in the buffer, the drive keeps reading).
    static void read_sectors(int lba, int count)
    {
        cd_exec(0x02, msf(lba));
        cd_exec(0x06);
        // Interrupt 1 announces a data sector. A failed ASSERT leaves only this helper, not the
        // test that called it.
        for (int i = 0; i < count; i++)
            ASSERT_EQ(cd_take(), 1);
    }
    // The guest asks for the buffered sector's bytes and takes `words`
    // words of it through DMA channel 3 into RAM at dest.
    static void dma_from_cdrom(uint32_t dest, uint32_t words)
    {
        // Bit 15 enables channel 3; the OR keeps the other channels' settings.
        psx_write_word(DPCR, psx_read_word(DPCR) | 0x8000u);
        psx_write_word(DMA3_MADR, dest);
        // One block of `words` words: 4 gives 0x00010004. The count must stay below 0x10000 or it
        // would spill into the block number.
        psx_write_word(DMA3_BCR, words | 0x10000u);
        // Sets the start and trigger bits (24 and 28). The direction bit stays 0, which means from
        // the device to RAM.
        psx_write_word(DMA3_CHCR, 0x11000000u);
        // The transfer needs guest time to finish: one cycle a word plus a margin of 64, so 68
        // cycles for 4 words.
        pass_cycles(words + 64);
    }

    disc_fixture::TempDir dir_;
    Bytes image_;
};

TEST_F(CdromDmaCommands, CommandHistoryListsTheNewestCommandFirst)
{
    cd_exec(0x01);
    read_sectors(DATA_LBA, 1);
    cd_exec(0x09); // Pause

    const JsonValue all = ask("{\"cmd\":\"cdrom_command_history\",\"id\":3}");
    EXPECT_EQ(all["id"].i(), 3);
    // One command from the first line, Setloc and ReadN from read_sectors, then Pause: four
    // entries, numbered 0 to 3.
    EXPECT_EQ(all["total"].u(), 4u);
    EXPECT_EQ(all["oldest"].u(), 0u);
    ASSERT_EQ(all["entries"].size(), 4u);
    const char *newest_first[] = {"0x09", "0x06", "0x02", "0x01"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(all["entries"][i]["cmd"].text, newest_first[i]) << i;
        EXPECT_EQ(all["entries"][i]["seq"].u(), 3 - i);
        EXPECT_EQ(all["entries"][i]["kind"].text, "exec");
    }
    const JsonValue &setloc = all["entries"][2];
    ASSERT_EQ(setloc["params"].size(), 3u);
    // The parameters are listed as the raw BCD bytes, so the frame byte 0x20 reads as 32 here, not
    // 20.
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(setloc["params"][i].u(), msf(DATA_LBA)[i]);
    EXPECT_EQ(all["emitted"].i(), 4);

    const JsonValue two = ask("{\"cmd\":\"cdrom_command_history\",\"count\":2}");
    ASSERT_EQ(two["entries"].size(), 2u);
    EXPECT_EQ(two["entries"][0]["cmd"].text, "0x09");
    EXPECT_EQ(two["entries"][1]["cmd"].text, "0x06");

    ask("{\"cmd\":\"cdrom_command_history_clear\"}");
    // A total of 0 also shows that asking for the history adds no entry to it.
    EXPECT_EQ(ask("{\"cmd\":\"cdrom_command_history\"}")["total"].u(), 0u);
}

TEST_F(CdromDmaCommands, SectorDumpHoldsTheLastSectorAndStopsAtItsEnd)
{
    read_sectors(DATA_LBA, 1);
    const JsonValue whole = ask("{\"cmd\":\"cdrom_sector_dump\",\"len\":2048}");
    EXPECT_EQ(whole["last"]["lba"].i(), DATA_LBA);
    EXPECT_EQ(whole["last"]["size"].i(), 2048);
    EXPECT_EQ(whole["current"]["size"].i(), 2048);
    EXPECT_EQ(whole["len"].i(), 2048);
    EXPECT_EQ(whole["hex"].text, hex_of(user_data(DATA_LBA), 2048));

    struct Row {
        const char *keys;
        int offset, len;
    };
    // Each row sends only the keys it names, so the others take their defaults. The third shows
    // how a cut works: 2048 - 2000 leaves 48 of the 100 bytes asked for.
    const Row rows[] = {
        {"", 0, 128},                              // the defaults
        {",\"offset\":2000,\"len\":100", 2000, 48}, // cut at the sector's end
        {",\"offset\":3000", 3000, 0},             // past the end: nothing
        {",\"offset\":-5,\"len\":4", 0, 4},        // a negative offset is 0
        {",\"len\":0", 0, 1},                      // len clamped up to 1
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.keys);
        const JsonValue v = ask(std::string("{\"cmd\":\"cdrom_sector_dump\"") + r.keys + "}");
        EXPECT_EQ(v["offset"].i(), r.offset);
        EXPECT_EQ(v["len"].i(), r.len);
        // For offset 3000 the pointer is past the user data but still inside the image, and with
        // length 0 nothing is read.
        EXPECT_EQ(v["hex"].text, hex_of(user_data(DATA_LBA) + r.offset, static_cast<size_t>(r.len)));
    }
}

TEST_F(CdromDmaCommands, WholeSectorDumpCopiesAtMost2340Bytes)
{
    cd_exec(0x0E, {0x20}); // Setmode: whole sectors
    read_sectors(DATA_LBA, 1);
    const JsonValue v = ask("{\"cmd\":\"cdrom_sector_dump\",\"len\":5000}");
    EXPECT_EQ(v["last"]["size"].i(), 2340);
    EXPECT_EQ(v["len"].i(), 2340);
    // Whole-sector mode leaves out only the 12 sync bytes: 2352 - 12 = 2340. The dump therefore
    // starts at the header, not at the user data.
    EXPECT_EQ(v["hex"].text, hex_of(raw_sector(DATA_LBA) + 12, 2340));
}

TEST_F(CdromDmaCommands, SectorHistoryListsNewestFirstAndFiltersByHexLba)
{
    read_sectors(DATA_LBA, 3);
    const JsonValue all = ask("{\"cmd\":\"cdrom_sector_history\"}");
    // The drive keeps reading after the third announcement, so more than three entries are
    // allowed. For the same reason the sequence numbers are checked against the total, and the LBA
    // is taken from each entry.
    ASSERT_GE(all["entries"].size(), 3u);
    const uint64_t total = all["total"].u();
    for (size_t i = 0; i < 3; i++) {
        const JsonValue &e = all["entries"][i];
        EXPECT_EQ(e["seq"].u(), total - 1 - i);
        const int lba = static_cast<int>(e["lba"].i());
        EXPECT_EQ(e["bytes_len"].i(), 128);
        EXPECT_EQ(e["hex"].text, hex_of(user_data(lba), 128));
        EXPECT_EQ(e["data_delivered"].i(), 1);
    }
    EXPECT_GT(all["entries"][0]["lba"].i(), all["entries"][1]["lba"].i());

    // "14" in quotes is hexadecimal: LBA 20, as is the bare number 20.
    for (const char *lba : {"\"14\"", "20", "\"0x14\""}) {
        SCOPED_TRACE(lba);
        const JsonValue one = ask(std::string("{\"cmd\":\"cdrom_sector_history\",\"lba\":") + lba + "}");
        // Exactly one entry, because LBA 20 was read once and the sectors after it are filtered
        // out.
        ASSERT_EQ(one["entries"].size(), 1u);
        EXPECT_EQ(one["entries"][0]["lba"].i(), DATA_LBA);
        EXPECT_EQ(one["emitted"].i(), 1);
    }
    ask("{\"cmd\":\"cdrom_sector_history_clear\"}");
    const JsonValue cleared = ask("{\"cmd\":\"cdrom_sector_history\"}");
    EXPECT_EQ(cleared["total"].u(), 0u);
    EXPECT_EQ(cleared["entries"].size(), 0u);
}

TEST_F(CdromDmaCommands, TraceDumpFiltersByFrameAndIsEmptyAfterItsClear)
{
    // Register accesses made before this point may be in the trace; without the clear the total of
    // 3 below would not hold.
    cdrom_debug_clear_trace();
    s_frame_count = 3;
    psx_write_byte(CD_INDEX, 1);
    s_frame_count = 7;
    psx_write_byte(CD_INDEX, 0);
    // The value read does not matter; the access is made for the trace entry it leaves.
    psx_read_byte(CD_INDEX);

    const JsonValue all = ask("{\"cmd\":\"cdrom_trace_dump\"}");
    EXPECT_EQ(all["total"].u(), 3u);
    ASSERT_EQ(all["entries"].size(), 3u);
    EXPECT_EQ(all["entries"][0]["kind"].text, "write"); // oldest first
    EXPECT_EQ(all["entries"][0]["addr"].text, "0x1F801800");
    EXPECT_EQ(all["entries"][0]["val"].u(), 1u);
    EXPECT_EQ(all["entries"][2]["kind"].text, "read");

    // One access was made in frame 3 and two in frame 7, so a lower bound of 5 keeps two and an
    // upper bound of 5 keeps one.
    const JsonValue late = ask("{\"cmd\":\"cdrom_trace_dump\",\"frame_lo\":5}");
    ASSERT_EQ(late["entries"].size(), 2u);
    EXPECT_EQ(late["entries"][0]["frame"].u(), 7u);
    EXPECT_EQ(ask("{\"cmd\":\"cdrom_trace_dump\",\"frame_hi\":5}")["entries"].size(), 1u);
    // A count keeps the newest entries even though the list runs oldest first, so a count of 1
    // gives the closing read and not the first write.
    EXPECT_EQ(ask("{\"cmd\":\"cdrom_trace_dump\",\"count\":1}")["entries"][0]["kind"].text, "read");

    ask("{\"cmd\":\"cdrom_trace_clear\"}");
    const JsonValue cleared = ask("{\"cmd\":\"cdrom_trace_dump\"}");
    EXPECT_EQ(cleared["total"].u(), 0u);
    EXPECT_EQ(cleared["oldest"].u(), 0u);
    EXPECT_EQ(cleared["entries"].size(), 0u);
    EXPECT_EQ(cleared["emitted"].i(), 0);
}

TEST_F(CdromDmaCommands, StateReportsTheControllerAndItsLastSector)
{
    // Double speed without the whole-sector bit 0x20, hence the sector size of 2048 below.
    cd_exec(0x0E, {0x80});
    read_sectors(DATA_LBA, 1);
    const JsonValue v = ask("{\"cmd\":\"cdrom_state\"}");
    EXPECT_EQ(v["has_disc"].i(), 1);
    EXPECT_EQ(v["mode"].text, "0x80");
    EXPECT_EQ(v["reading"].i(), 1);
    EXPECT_EQ(v["last_sector"]["lba"].i(), DATA_LBA);
    EXPECT_EQ(v["last_sector"]["size"].i(), 2048);
    EXPECT_EQ(v["sector_size"].i(), 2048);
    // The trace total is fetched after the reply was built, so the two agree only if answering the
    // command traces nothing.
    EXPECT_EQ(v["seq"].u(), cdrom_debug_get_trace(nullptr));
    EXPECT_EQ(v["read_msf"].size(), 3u);
}

TEST_F(CdromDmaCommands, KnobsChangeOnlyForTheirKeys)
{
    struct Row {
        const char *line;
        const char *key;
        int64_t expected;
    };
    // These are globals that outlive the test. The checks below are non-fatal, so the lines that
    // put the values back are reached even when a row fails.
    const int turbo_before = g_turbo_loads_enabled, sink_before = g_turbo_audio_sink_enabled;
    // The order of the rows matters: a row that sets nothing expects the value left by the row
    // before it. A rate of 10000 is clamped to 4096.
    const Row rows[] = {
        {"{\"cmd\":\"cdrom_instant_rate\",\"n\":7}", "instant_max_per_frame", 7},
        {"{\"cmd\":\"cdrom_instant_rate\",\"n\":0}", "instant_max_per_frame", 7}, // 0 reports, sets nothing
        {"{\"cmd\":\"cdrom_instant_rate\"}", "instant_max_per_frame", 7},
        {"{\"cmd\":\"cdrom_instant_rate\",\"n\":10000}", "instant_max_per_frame", 4096},
        {"{\"cmd\":\"turbo_loads\",\"n\":1}", "enabled", 1},
        {"{\"cmd\":\"turbo_loads\",\"n\":2}", "enabled", 1}, // only 0 or 1 set
        {"{\"cmd\":\"turbo_loads\",\"n\":0}", "enabled", 0},
        {"{\"cmd\":\"turbo_loads\",\"n\":-1}", "enabled", 0},
        {"{\"cmd\":\"turbo_audio_sink\",\"n\":1}", "enabled", 1},
        {"{\"cmd\":\"turbo_audio_sink\",\"n\":5}", "enabled", 1},
        {"{\"cmd\":\"turbo_audio_sink\",\"n\":0}", "enabled", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(ask(r.line)[r.key].i(), r.expected);
    }
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    g_turbo_loads_enabled = turbo_before;
    g_turbo_audio_sink_enabled = sink_before;
}

TEST_F(CdromDmaCommands, WarmRouteOffDisarmsAndDeactivates)
{
    // The sectors the route expects once LBA 30 has been sought; the 2 in the call below is the
    // length of this array.
    const int32_t route[] = {40, 41};
    cdrom_register_warm_route(30, route, 2, 8);
    cd_exec(0x02, msf(30)); // arms
    cd_exec(0x02, msf(40)); // the route's first target: active
    // An enable value of 2 changes nothing and only reports, so the reply shows the state that the
    // two Setlocs left.
    const JsonValue on = ask("{\"cmd\":\"warm_cd_route\",\"enable\":2}");
    EXPECT_EQ(on["enabled"].i(), 1);
    EXPECT_EQ(on["active"].i(), 1);
    EXPECT_EQ(on["active_route"].i(), 0);

    const JsonValue off = ask("{\"cmd\":\"warm_cd_route\",\"enable\":0}");
    EXPECT_EQ(off["enabled"].i(), 0);
    EXPECT_EQ(off["armed"].i(), 0);
    EXPECT_EQ(off["active"].i(), 0);
    // Route numbers start at 0, so -1 stands for no active route. Switching off keeps the
    // registration, which is why the route count stays 1.
    EXPECT_EQ(off["active_route"].i(), -1);
    EXPECT_EQ(off["routes"].i(), 1);
}

TEST_F(CdromDmaCommands, BurstsAreListedNewestFirst)
{
    cdrom_set_game_speed(0);
    cdrom_notify_game_started();
    // Each burst reads one sector more than the last (1, 2, 3), so the sector count tells which
    // burst an entry describes.
    int sectors = 1;
    for (uint64_t frame : {100u, 200u, 300u}) {
        s_frame_count = frame;
        read_sectors(DATA_LBA, sectors++);
        // Pause ends the burst, so the next read starts a new one.
        cd_exec(0x09);
    }
    const JsonValue v = ask("{\"cmd\":\"cdrom_bursts\",\"count\":2}");
    EXPECT_EQ(v["total"].u(), 3u);
    EXPECT_EQ(v["instant_max_per_frame"].i(), cdrom_get_instant_rate());
    ASSERT_EQ(v["bursts"].size(), 2u);
    EXPECT_EQ(v["bursts"][0]["start_frame"].u(), 300u);
    EXPECT_EQ(v["bursts"][0]["sectors"].u(), 3u);
    // The frame counter does not move during a burst, and a burst within a single frame counts as
    // 1.
    EXPECT_EQ(v["bursts"][0]["frames"].u(), 1u);
    EXPECT_EQ(v["bursts"][1]["start_frame"].u(), 200u);
    EXPECT_EQ(v["bursts"][1]["sectors"].u(), 2u);
}

TEST_F(CdromDmaCommands, CdromTransferHistoryWindowAndReadLog)
{
    read_sectors(DATA_LBA, 1);
    psx_write_byte(CD_INDEX, 0);
    psx_write_byte(CD_3, 0x80); // the guest wants the sector's bytes
    // Twelve transfers of 16 bytes take the first 192 bytes of the sector in order and lay them
    // end to end in RAM.
    for (uint32_t i = 0; i < 12; i++)
        dma_from_cdrom(0x80100000u + 16u * i, 4);

    const JsonValue last = ask("{\"cmd\":\"dma_cdrom_history\",\"newest\":1,\"count\":10}");
    EXPECT_EQ(last["total"].u(), 12u);
    ASSERT_EQ(last["entries"].size(), 10u);
    EXPECT_EQ(last["emitted"].i(), 10);
    for (uint32_t k = 0; k < 10; k++) {
        const JsonValue &e = last["entries"][k];
        const uint32_t i = k + 2; // the last ten of twelve, oldest first
        EXPECT_EQ(e["seq"].u(), i);
        // The log holds the physical address: the guest's 0x80100000 is recorded as 0x00100000.
        EXPECT_EQ(e["start_addr"].u(), 0x00100000u + 16u * i);
        EXPECT_EQ(e["moved_words"].u(), 4u);
        EXPECT_EQ(e["completed"].i(), 1);
        EXPECT_EQ(e["lba"].i(), DATA_LBA);
        // The read position carries on from one transfer to the next. Transfer 2, the first
        // listed, covers bytes 32 to 48.
        EXPECT_EQ(e["sector_read_pos_start"].u(), 16u * i);
        EXPECT_EQ(e["sector_read_pos_end"].u(), 16u * i + 16u);
        ASSERT_EQ(e["first_words"].size(), 4u);
        uint32_t word;
        std::memcpy(&word, user_data(DATA_LBA) + 16u * i, 4);
        EXPECT_EQ(e["first_words"][0].u(), word);
    }
    // Without the newest key the window starts at the oldest record, so the same count now begins
    // at 0.
    const JsonValue first = ask("{\"cmd\":\"dma_cdrom_history\",\"count\":10}");
    ASSERT_EQ(first["entries"].size(), 10u);
    EXPECT_EQ(first["entries"][0]["seq"].u(), 0u);

    const JsonValue log = ask("{\"cmd\":\"cd_read_log\",\"tail\":3}");
    EXPECT_EQ(log["total"].u(), 12u);
    EXPECT_EQ(log["count"].u(), 3u);
    ASSERT_EQ(log["entries"].size(), 3u);
    // The last three of twelve are transfers 9 to 11, and 16 * 9 = 0x90. The size below is in
    // bytes: 4 words are 16.
    EXPECT_EQ(log["entries"][0]["dest"].text, "0x00100090");
    EXPECT_EQ(log["entries"][2]["size"].u(), 16u);
    EXPECT_EQ(log["entries"][2]["lba"].i(), DATA_LBA);
    // With a tail of -1 the list is limited by max_entries alone: 5 of the 12.
    EXPECT_EQ(ask("{\"cmd\":\"cd_read_log\",\"tail\":-1,\"max_entries\":5}")["entries"].size(), 5u);
    EXPECT_EQ(ask("{\"cmd\":\"cd_read_log\",\"lba_lo\":21}")["entries"].size(), 0u);

    const JsonValue trace = ask("{\"cmd\":\"dma_trace_dump\",\"count\":2}");
    ASSERT_EQ(trace["entries"].size(), 2u);
    EXPECT_LT(trace["entries"][0]["seq"].u(), trace["entries"][1]["seq"].u()); // oldest of the window first
    EXPECT_EQ(trace["entries"][1]["kind"].text, "complete");
    EXPECT_EQ(trace["entries"][1]["ch"].i(), 3);
    ask("{\"cmd\":\"dma_trace_clear\"}");
    EXPECT_EQ(ask("{\"cmd\":\"dma_trace_dump\"}")["total"].u(), 0u);

    const JsonValue state = ask("{\"cmd\":\"dma_state\"}");
    ASSERT_EQ(state["channels"].size(), 7u);
    // The address register ends just past the last word written: 12 * 16 = 0xC0 above the start.
    EXPECT_EQ(state["channels"][3]["madr"].u(), 0x001000C0u);
    EXPECT_EQ(state["dpcr"].u() & 0x8000u, 0x8000u);
}

TEST_F(CdromDmaCommands, OverwritesAreZeroAndTimingResetsOnlyForOne)
{
    const JsonValue ow = ask("{\"cmd\":\"cd_overwrite\"}");
    EXPECT_EQ(ow["overwrites"].i(), 0);
    for (const char *k : {"first", "last"})
        for (const char *f : {"prev_int", "new_int", "frame"})
            EXPECT_EQ(ow[k][f].i(), 0) << k << f;

    read_sectors(DATA_LBA, 2);
    // Any reset value but 1 should only report, so 2 leaves both the counter and the entries
    // dumped next in place. The reset at the end already shows 0 in its own reply.
    EXPECT_EQ(ask("{\"cmd\":\"cdrom_timing\",\"reset\":2}")["data_sectors"].i(), 2);
    const JsonValue dump = ask("{\"cmd\":\"cdrom_timing_dump\"}");
    ASSERT_GE(dump["entries"].size(), 2u);
    EXPECT_EQ(dump["entries"][0]["lba"].i(), DATA_LBA);
    EXPECT_EQ(dump["entries"][0]["data"].i(), 1);
    EXPECT_EQ(ask("{\"cmd\":\"cdrom_timing_dump\",\"lba_lo\":21}")["entries"][0]["lba"].i(), DATA_LBA + 1);
    EXPECT_EQ(ask("{\"cmd\":\"cdrom_timing\",\"reset\":1}")["data_sectors"].i(), 0);
}

TEST_F(CdromDmaCommands, LoadTransitionsAndDataShards)
{
    for (int i = 0; i < 5; i++)
        load_transition_record(static_cast<uint32_t>(i), i & 1, 1, 0);
    const JsonValue v = ask("{\"cmd\":\"load_transitions\",\"count\":2}");
    EXPECT_EQ(v["total"].u(), 5u);
    ASSERT_EQ(v["edges"].size(), 2u);
    // Five records are numbered 0 to 4. A count of 2 keeps 3 and 4, the older one first.
    EXPECT_EQ(v["edges"][0]["seq"].u(), 3u);
    EXPECT_EQ(v["edges"][1]["load_run"].u(), 4u);
    EXPECT_EQ(v["edges"][1]["read"].u(), 0u);

    // Only the presence of the two keys is checked, not their values.
    const JsonValue ds = ask("{\"cmd\":\"data_shards\",\"enable\":3}");
    EXPECT_TRUE(ds.has("enabled"));
    EXPECT_TRUE(ds.has("poison_stale"));
}

} // namespace
