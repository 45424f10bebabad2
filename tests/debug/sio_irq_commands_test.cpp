// Tests of the controller-port, memory-card, timer and interrupt commands:
// a pad and a formatted card the test makes answer on the port, which the
// test drives through its registers on the memory bus.
#include "device_commands_fixture.h"

#include "debug/trace_store.h"
#include "devices/sio_diag.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives the emulated controller port the way a guest would, byte by byte through its bus
// registers, then asks the debug server for its traces and state and checks the JSON replies. The
// fixture puts a formatted card and a pad on the first port, and its transfer helper produces the
// traffic that most trace tests count. Other tests write the interrupt mask, timers or guest RAM
// directly and check how the replies decode them. The interrupt mask, the frame count, the CPU
// pointer and the trace store are globals, so a test that points one of them at its own locals has
// to put it back before it returns.
constexpr uint32_t SIO_DATA = 0x1F801040u, SIO_STAT = 0x1F801044u, SIO_CTRL = 0x1F80104Au;
constexpr uint32_t I_MASK_REG = 0x1F801074u;
constexpr uint16_t TX_ENABLE = 0x0001, SELECT = 0x0002, ACK = 0x0010, ACK_IRQ = 0x1000;

// Gives each test its own temporary directory with one card image, so writes to the card cannot
// leak from one test to the next. The expected totals count exact bytes and records, so traffic
// added to SetUp would shift them.
class SioIrqCommands : public DeviceCommands {
protected:
    void SetUp() override
    {
        DeviceCommands::SetUp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_dbgsio_XXXXXX").string();
        // mkdtemp replaces the X characters inside tmpl itself, so dir_ may only be taken from
        // tmpl after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        card_path_ = (dir_ / "card1.mcd").string();
        // The image has to exist before the slots are set up below with its path.
        ASSERT_EQ(memcard_format_file(card_path_.c_str(), 1), 0);
        // The first pair describes slot 0 with the card's path, the second leaves slot 1 without a
        // file. Tests rely on that empty second slot for their error and "not present" cases.
        MemcardSlotOptions options = {card_path_.c_str(), 1, nullptr, 0};
        memcard_init_slots(dir_.c_str(), &options);
        sio_set_pad_connected(0, 1);
        // Assigned directly and not through the bus, so it leaves no record in the mask trace,
        // which TracesWithoutRecordsAnswerEmpty expects to be empty.
        i_mask = 0x80; // the port's line, so the device service steps to its events
    }
    void TearDown() override
    {
        DeviceCommands::TearDown(); // unbinds the cards first
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, so cleanup cannot
        // end the test run.
        std::filesystem::remove_all(dir_, ec);
    }

    // One exchange with the device on port 1: select with the acknowledge
    // interrupt on, one byte at a time, acknowledged as the guest does.
    static std::vector<uint8_t> transfer(const std::vector<uint8_t> &bytes)
    {
        psx_write_half(SIO_CTRL, TX_ENABLE | SELECT | ACK_IRQ);
        std::vector<uint8_t> rx;
        for (uint8_t b : bytes) {
            psx_write_byte(SIO_DATA, b);
            // The reply byte arrives in the same register the byte was sent through, so 1258
            // cycles must pass between the write and the read below.
            pass_cycles(1088 + 170);
            psx_read_half(SIO_STAT);
            rx.push_back(static_cast<uint8_t>(psx_read_byte(SIO_DATA)));
            // Raises and then drops only the acknowledge bit, keeping the other bits as read back:
            // 0x1003 is written as 0x1013 and then as 0x1003. Writing ACK alone would clear SELECT
            // and end the exchange after one byte.
            psx_write_half(SIO_CTRL, psx_read_half(SIO_CTRL) | ACK);
            psx_write_half(SIO_CTRL, psx_read_half(SIO_CTRL) & ~ACK);
        }
        // Dropping SELECT ends the exchange, and for a card this closes its transaction. A test
        // that needs a transaction left open cannot use this helper.
        psx_write_half(SIO_CTRL, 0);
        return rx;
    }
    // Sends five bytes; the byte trace and the tx_writes counter are checked against exactly that
    // number.
    static void poll_pad() { transfer({0x01, 0x42, 0x00, 0x00, 0x00}); }
    static void identify_card() { transfer({0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); }

    std::filesystem::path dir_;
    std::string card_path_;
};

TEST_F(SioIrqCommands, CardBufferDumpReadsTheCardImageAndRefusesBadKeys)
{
    const JsonValue first = ask("{\"cmd\":\"card_buffer_dump\",\"id\":4}");
    EXPECT_EQ(first["slot"].i(), 0);
    EXPECT_EQ(first["len"].i(), 256);
    EXPECT_EQ(first["hex"].text.substr(0, 4), "4d43"); // "MC"
    EXPECT_EQ(first["hex"].text.size(), 512u);

    // The image is 131072 bytes, so only 72 of the 256 requested remain from offset 131000. The
    // length is cut to what is left instead of being refused, and the hex text has two digits for
    // each byte.
    const JsonValue tail = ask("{\"cmd\":\"card_buffer_dump\",\"offset\":131000,\"len\":256}");
    EXPECT_EQ(tail["len"].i(), 72);
    EXPECT_EQ(tail["hex"].text.size(), 144u);

    struct Row {
        const char *keys, *error;
    };
    // The offset limit is inclusive: 131073 is refused as a bad offset, while 131072, the image
    // size itself, passes that check and fails only because no byte is left to read.
    const Row rows[] = {
        {"\"slot\":2", "bad slot"},
        {"\"slot\":-1", "bad slot"},
        {"\"offset\":-1", "bad offset"},
        {"\"offset\":131073", "bad offset"},
        {"\"len\":0", "bad len"},
        {"\"len\":-3", "bad len"},
        {"\"offset\":131072", "slot empty or read failed"},
        {"\"slot\":1", "slot empty or read failed"}, // no card in the second slot
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.keys);
        const JsonValue v = ask(std::string("{\"cmd\":\"card_buffer_dump\",\"id\":9,") + r.keys + "}");
        EXPECT_FALSE(v["ok"].flag);
        EXPECT_EQ(v["id"].i(), 9);
        EXPECT_EQ(v["error"].text, r.error);
    }
}

TEST_F(SioIrqCommands, McStatusShowsBothSlots)
{
    const JsonValue v = ask("{\"cmd\":\"mc_status\"}");
    EXPECT_TRUE(v["slot0"]["present"].flag);
    // The kind is checked as well as the flag, so that the reply must carry a JSON boolean and not
    // a number such as 0 or 1.
    EXPECT_EQ(v["slot0"]["present"].kind, JsonValue::BOOL);
    EXPECT_FALSE(v["slot0"]["dirty"].flag);
    EXPECT_EQ(v["slot0"]["path"].text, card_path_);
    EXPECT_EQ(v["slot0"]["magic"].text, "MC");
    // Uppercase digits here, while card_buffer_dump gives the same two bytes in lowercase.
    EXPECT_EQ(v["slot0"]["magic_hex"].text, "4D43");
    EXPECT_EQ(v["slot1"]["present"].kind, JsonValue::BOOL);
    EXPECT_FALSE(v["slot1"]["present"].flag);
}

TEST_F(SioIrqCommands, IrqDumpFiltersBySourceAndCountsWhatItLookedAt)
{
    identify_card();
    poll_pad();
    const JsonValue all = ask("{\"cmd\":\"sio_irq_dump\"}");
    const uint64_t total = all["total"].u();
    // More than four records also guarantees that entry 2, used as the window key further down,
    // exists.
    ASSERT_GT(total, 4u);
    EXPECT_EQ(all["shown"].u(), total);
    EXPECT_EQ(all["src_filter"].i(), -1);
    size_t cards = 0, pads = 0;
    // Everything that is not "card" is counted as a pad; the comparison with the src 2 dump then
    // fails if a third source appears.
    for (const JsonValue &e : all["entries"].items)
        (e["src"].text == "card" ? cards : pads)++;
    EXPECT_GT(cards, 0u);
    EXPECT_GT(pads, 0u);

    const JsonValue pad = ask("{\"cmd\":\"sio_irq_dump\",\"src\":2}");
    EXPECT_EQ(pad["shown"].u(), total); // records looked at, not listed
    EXPECT_EQ(pad["src_filter"].i(), 2);
    EXPECT_EQ(pad["entries"].size(), pads);
    EXPECT_EQ(pad["emitted"].u(), pads);
    for (const JsonValue &e : pad["entries"].items)
        EXPECT_EQ(e["src"].text, "pad");
    EXPECT_EQ(ask("{\"cmd\":\"sio_irq_dump\",\"src\":1}")["entries"].size(), cards);

    // The window holds the records whose byte sequence lies in [k - before, k + after].
    const uint64_t k = all["entries"][2]["byte_seq"].u();
    // With both margins at 0 the window is the key alone, so exactly one record must carry that
    // byte sequence. The available count still covers the whole trace.
    const JsonValue w = ask("{\"cmd\":\"sio_irq_window\",\"byte_seq\":" + std::to_string(k) +
                            ",\"before\":0,\"after\":0}");
    ASSERT_EQ(w["entries"].size(), 1u);
    EXPECT_EQ(w["entries"][0]["byte_seq"].u(), k);
    EXPECT_EQ(w["available"].u(), total);
    EXPECT_EQ(ask("{\"cmd\":\"sio_irq_window\"}")["error"].text, "missing byte_seq");
}

TEST_F(SioIrqCommands, ByteTraceListsEverythingItHoldsAndItsWindowStartsAtTheOldest)
{
    poll_pad();
    const JsonValue all = ask("{\"cmd\":\"sio_trace\",\"count\":1000}");
    EXPECT_EQ(all["total"].u(), 5u);
    EXPECT_EQ(all["count"].u(), 5u);
    ASSERT_EQ(all["entries"].size(), 5u);
    EXPECT_EQ(all["entries"][0]["tx"].text, "0x01");
    EXPECT_EQ(all["entries"][1]["tx"].text, "0x42");
    EXPECT_EQ(all["entries"][1]["rx"].text, "0x41"); // a digital pad's id
    // The pad poll sends 01 42 00 00 00, so a first entry of 0x00 shows that a count of 2 picks
    // the newest records; the oldest two would begin with 0x01.
    EXPECT_EQ(ask("{\"cmd\":\"sio_trace\",\"count\":2}")["entries"][0]["tx"].text, "0x00");

    // The window would start at 10 - 20, below zero, and must be held at sequence 0 instead of
    // wrapping to a huge unsigned number. The key itself may lie past the newest record, which is
    // 4.
    const JsonValue w = ask("{\"cmd\":\"sio_trace_window\",\"seq\":10,\"before\":20}");
    EXPECT_EQ(w["oldest"].u(), 0u);
    ASSERT_EQ(w["entries"].size(), 5u);
    EXPECT_EQ(w["entries"][0]["seq"].u(), 0u);
    EXPECT_EQ(w["emitted"].i(), 5);
    const JsonValue mid = ask("{\"cmd\":\"sio_trace_window\",\"seq\":2,\"before\":1,\"after\":-4}");
    ASSERT_EQ(mid["entries"].size(), 2u); // a negative after ends the window at the key
    EXPECT_EQ(mid["entries"][0]["seq"].u(), 1u);
    EXPECT_EQ(ask("{\"cmd\":\"sio_trace_window\"}")["error"].text, "missing seq");
}

TEST_F(SioIrqCommands, TracesWithoutRecordsAnswerEmpty)
{
    struct Row {
        const char *line, *list;
    };
    // Some rows pass a negative count, a key with no matching record or a one-sided address range:
    // on an empty trace these still answer ok with an empty list, not an error.
    const Row rows[] = {
        {"{\"cmd\":\"sio_ctrl_reg_trace\",\"count\":-4}", "entries"},
        {"{\"cmd\":\"sio_ctrl_reg_window\",\"byte_seq\":3}", "entries"},
        {"{\"cmd\":\"card_mgr_trace\",\"newest\":1}", "entries"},
        {"{\"cmd\":\"sio_pc_trace\",\"addr_lo\":\"80010000\"}", "entries"},
        {"{\"cmd\":\"sio_pc_window\",\"byte_seq\":3}", "entries"},
        {"{\"cmd\":\"chain_trace\"}", "entries"},
        {"{\"cmd\":\"card_trace_dump\",\"addr_hi\":\"80020000\"}", "entries"},
        {"{\"cmd\":\"card_handoff\"}", "entries"},
        {"{\"cmd\":\"imask_trace\"}", "entries"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        const JsonValue v = ask(r.line);
        EXPECT_TRUE(v["ok"].flag);
        EXPECT_EQ(v[r.list].kind, JsonValue::ARRAY);
        EXPECT_EQ(v[r.list].size(), 0u);
        EXPECT_EQ(v["total"].u(), 0u);
    }
    EXPECT_EQ(ask("{\"cmd\":\"imask_trace\"}")["count"].i(), 0);
    EXPECT_EQ(ask("{\"cmd\":\"card_trace_dump\",\"addr_hi\":\"80020000\"}")["filtered"].i(), 1);
    // An oversized count is brought down to 65536, and the reply reports the reduced value.
    EXPECT_EQ(ask("{\"cmd\":\"card_trace_dump\",\"count\":100000}")["count"].i(), 65536);
    // The window commands have no default key, so leaving it out is an error even when the trace
    // is empty.
    for (const char *cmd : {"sio_ctrl_reg_window", "sio_pc_window"})
        EXPECT_EQ(ask(std::string("{\"cmd\":\"") + cmd + "\"}")["error"].text, "missing byte_seq");
    for (const char *cmd : {"sio_ctrl_reg_clear", "card_mgr_clear"})
        EXPECT_TRUE(ask(std::string("{\"cmd\":\"") + cmd + "\"}")["ok"].flag);
    const JsonValue stats = ask("{\"cmd\":\"evcb_walk_stats\"}");
    EXPECT_EQ(stats["ring_cap"].i(), 4096);
    EXPECT_EQ(stats["max_entries"].i(), 32);
    const JsonValue burst = ask("{\"cmd\":\"sio_burst_stats\"}");
    EXPECT_EQ(burst["calls"].i(), 0);
    EXPECT_EQ(burst["last_break_reason"].text, "n/a");
}

TEST_F(SioIrqCommands, ImaskTraceListsTheLastWritesAndTheBit7Clears)
{
    // Clears the fixture's bit 7 without a trace record, so the first bus write below counts as a
    // 0 to 1 change of that bit.
    i_mask = 0;
    // Of the three writes, 0x081 sets bit 7, 0x001 clears it and 0x005 leaves it at 0. That gives
    // one set and one clear out of a total of 3, and the last record goes from 0x001 to 0x005.
    psx_write_word(I_MASK_REG, 0x081);
    psx_write_word(I_MASK_REG, 0x001);
    psx_write_word(I_MASK_REG, 0x005);
    const JsonValue all = ask("{\"cmd\":\"imask_trace\"}");
    EXPECT_EQ(all["total"].u(), 3u);
    EXPECT_EQ(all["count"].i(), 3);
    EXPECT_EQ(all["bit7_sets"].u(), 1u);
    EXPECT_EQ(all["bit7_clears"].u(), 1u);
    ASSERT_EQ(all["entries"].size(), 3u);
    EXPECT_EQ(all["entries"][0]["new"].text, "0x081");
    EXPECT_EQ(all["entries"][2]["old"].text, "0x001");
    EXPECT_EQ(all["entries"][2]["w"].i(), 32);

    const JsonValue clears = ask("{\"cmd\":\"imask_trace\",\"only_b7c\":1}");
    ASSERT_EQ(clears["entries"].size(), 1u);
    EXPECT_EQ(clears["entries"][0]["new"].text, "0x001");
    const JsonValue one = ask("{\"cmd\":\"imask_trace\",\"count\":0}");
    EXPECT_EQ(one["count"].i(), 1); // a window below 1 over a trace that holds writes counts as 1
    EXPECT_EQ(one["entries"][0]["new"].text, "0x005");
}

TEST_F(SioIrqCommands, IrqStateMasksThePendingSources)
{
    psx_write_word(I_MASK_REG, 0x1);
    // Sources 0 and 2 set bits 0 and 2, so the status reads 0x5; masked with 0x1, only source 0
    // stays pending.
    psx_irq_raise(0);
    psx_irq_raise(2);
    CPUState cpu{};
    // Bit 0 is IEc, bit 10 is IM2 and bit 22 is BEV, so each of the three decoded fields must read
    // 1.
    cpu.cop0[PSX_COP0_SR] = 0x00400401u;
    debug_server_set_cpu(&cpu);
    const JsonValue v = ask("{\"cmd\":\"irq_state\"}");
    EXPECT_EQ(v["i_stat"].text, "0x00000005");
    EXPECT_EQ(v["i_mask"].text, "0x00000001");
    EXPECT_EQ(v["pending"].text, "0x00000001");
    EXPECT_EQ(v["cop0_sr"].text, "0x00400401");
    EXPECT_EQ(v["IEc"].i(), 1);
    EXPECT_EQ(v["IM2"].i(), 1);
    EXPECT_EQ(v["BEV"].i(), 1);
    // The server holds a pointer to a local, which must be withdrawn before the function returns.
    // Without a CPU the command still answers, with a status register of zero.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(ask("{\"cmd\":\"irq_state\"}")["cop0_sr"].text, "0x00000000");
}

TEST_F(SioIrqCommands, PortStatePacingTimersAndNextEvents)
{
    poll_pad();
    // Selects again after poll_pad has written 0, so the live register reads 0x0003 while the
    // pad's last control value in the audit below is still 0x0000. No byte follows, and the bus
    // has no owner.
    psx_write_half(SIO_CTRL, TX_ENABLE | SELECT);
    const JsonValue s = ask("{\"cmd\":\"sio_state\"}");
    EXPECT_EQ(s["sio_ctrl"].text, "0x0003");
    EXPECT_EQ(s["tx_writes"].u(), 5u);
    const JsonValue p = ask("{\"cmd\":\"pace_state\"}");
    EXPECT_EQ(p["sio_model"].text, "cycle_paced");
    EXPECT_EQ(p["sio_quantum_cycles"].i(), 64);
    EXPECT_EQ(p["bus_owner"].text, "none");
    const JsonValue a = ask("{\"cmd\":\"sio_arm_audit\"}");
    // Compares the key order as well as the names.
    EXPECT_EQ(a["by_device"].keys(), (std::vector<std::string>{"card", "pad", "none"}));
    EXPECT_EQ(a["by_device"]["pad"]["ctrl_last"].text, "0x0000");

    psx_write_half(0x1F801118u, 0x1234); // root counter 1's target
    psx_write_half(0x1F801114u, 0x0058);
    const JsonValue t = ask("{\"cmd\":\"timers_state\"}");
    ASSERT_EQ(t["timers"].size(), 3u);
    EXPECT_EQ(t["timers"][1]["ch"].i(), 1);
    EXPECT_EQ(t["timers"][1]["target"].u(), 0x1234u);

    // With the port's line masked the port has no event to step to, and 0xFFFFFFFF is the answer
    // for a device with nothing scheduled.
    i_mask = 0;
    const JsonValue none = ask("{\"cmd\":\"cycles_to_next_event\"}");
    EXPECT_EQ(none["cdrom"].u(), 0xFFFFFFFFu);
    EXPECT_EQ(none["sio"].u(), 0xFFFFFFFFu);
    EXPECT_EQ(none["cycles_to_next_event"].u(), cycles_to_next_event());

    pass_cycles(3u * 564480u);
    const JsonValue vb = ask("{\"cmd\":\"vblank_rate\"}");
    EXPECT_EQ(vb["cycle_paced_raise"].u(), g_vblank_raise_count);
    EXPECT_GE(vb["cycle_paced_raise"].u(), 2u);
    EXPECT_EQ(vb["pollhack_raise"].u(), 0u);
}

TEST_F(SioIrqCommands, CardTransactionsListTheOpenOneLastAndLive)
{
    // The exchange is written out because transfer() deselects at its end, which would close the
    // transaction this test needs to see open.
    psx_write_half(SIO_CTRL, TX_ENABLE | SELECT | ACK_IRQ);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00}) { // a read command, still running
        psx_write_byte(SIO_DATA, b);
        pass_cycles(1088 + 170);
        psx_read_byte(SIO_DATA);
        psx_write_half(SIO_CTRL, psx_read_half(SIO_CTRL) | ACK);
        psx_write_half(SIO_CTRL, psx_read_half(SIO_CTRL) & ~ACK);
    }
    const JsonValue open = ask("{\"cmd\":\"card_txn_dump\"}");
    EXPECT_EQ(open["total_closed"].u(), 0u);
    EXPECT_TRUE(open["open"].flag);
    // The count covers closed transactions only, so it stays 0 although the list below has one
    // entry, the live one.
    EXPECT_EQ(open["count"].u(), 0u);
    ASSERT_EQ(open["entries"].size(), 1u);
    EXPECT_TRUE(open["entries"][0]["live"].flag);
    EXPECT_EQ(open["entries"][0]["cmd"].text, "0x52");
    EXPECT_EQ(open["entries"][0]["end_reason"].text, "open");
    EXPECT_EQ(open["emitted"].i(), 1);
    // The slot filter applies to the open transaction too.
    EXPECT_EQ(ask("{\"cmd\":\"card_txn_dump\",\"slot\":1}")["entries"].size(), 0u);

    psx_write_half(SIO_CTRL, 0); // deselected in the middle: the transaction closes
    identify_card();
    const JsonValue closed = ask("{\"cmd\":\"card_txn_dump\",\"slot\":0}");
    // The read cut short by the deselect counts as closed, together with the complete identify
    // command.
    EXPECT_EQ(closed["total_closed"].u(), 2u);
    EXPECT_FALSE(closed["open"].flag);
    ASSERT_EQ(closed["entries"].size(), 2u);
    EXPECT_EQ(closed["entries"][0]["cmd"].text, "0x52"); // oldest first
    EXPECT_FALSE(closed["entries"][0]["live"].flag);
    EXPECT_EQ(closed["entries"][1]["cmd"].text, "0x53");
    EXPECT_EQ(closed["entries"][1]["tx"].size(), closed["entries"][1]["bytes"].u());
    EXPECT_EQ(ask("{\"cmd\":\"card_txn_dump\",\"count\":1}")["entries"][0]["cmd"].text, "0x53");
}

TEST_F(SioIrqCommands, EvcbSnapshotReadsTheKernelTableFromGuestMemory)
{
    // Has to run before a CPU is set, and depends on earlier tests having withdrawn theirs.
    EXPECT_EQ(ask("{\"cmd\":\"evcb_snapshot\"}")["error"].text, "no cpu ptr");
    CPUState cpu{};
    cpu.gpr[2] = 0x22;
    cpu.gpr[4] = 0x44;
    cpu.gpr[5] = 0x55;
    debug_server_set_cpu(&cpu);
    psx_write_word(0x120, 0x80010000u);
    psx_write_word(0x7514, 7);
    psx_write_byte(0x755A, 0x5A);
    // Fills 32 blocks of seven words, 28 bytes each, with the word's own index in the low bits, so
    // that a value in the reply shows which word it was read from.
    for (uint32_t i = 0; i < 32 * 7; i++)
        psx_write_word(0x10000u + 4 * i, 0xA0000000u + i);
    s_frame_count = 12;

    struct Row {
        uint32_t base, bytes, entries;
    };
    // The entry count is the byte size divided by 28, rounded down and capped at 32: 27 gives 0,
    // 56 gives 2, 923 gives 32 with 27 bytes over, and 1000 would give 35. In the last row the
    // table would end at 0x80200028, past the 2 MiB of RAM, so two entries are still reported but
    // their fields stay zero.
    const Row rows[] = {
        {0x80010000u, 27, 0}, {0x80010000u, 56, 2}, {0x80010000u, 923, 32}, {0x80010000u, 1000, 32},
        {0x801FFFF0u, 56, 2}, // the blocks would end past RAM: not read
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.bytes);
        psx_write_word(0x120, r.base);
        psx_write_word(0x124, r.bytes);
        const JsonValue v = ask("{\"cmd\":\"evcb_snapshot\"}");
        const JsonValue &s = v["snapshot"];
        // This snapshot is taken at request time and not from the ring, and it carries the largest
        // 64-bit value in place of a ring sequence number.
        EXPECT_EQ(s["seq"].text, "18446744073709551615");
        EXPECT_EQ(s["tag"].text, "entry");
        EXPECT_EQ(s["evcb_total_bytes"].u(), r.bytes);
        EXPECT_EQ(s["entry_count"].u(), r.entries);
        ASSERT_EQ(s["entries"].size(), r.entries);
        EXPECT_EQ(s["a0"].text, "0x00000044");
        EXPECT_EQ(s["v0"].text, "0x00000022");
        EXPECT_EQ(s["counter_7514"].u(), 7u);
        EXPECT_EQ(s["flag_755A"].text, "0x0000005A");
        EXPECT_EQ(s["frame"].u(), 12u);
        if (r.entries >= 2 && r.base == 0x80010000u) {
            // Word 7 is the first of block 1, and fhandler is the fifth word of a block, so it
            // reads index 7 + 4 = 11, or 0xB.
            EXPECT_EQ(s["entries"][1]["class"].text, "0xA0000007"); // block 1 starts 28 bytes in
            EXPECT_EQ(s["entries"][1]["fhandler"].text, "0xA000000B");
        }
        if (r.base == 0x801FFFF0u) {
            EXPECT_EQ(s["entries"][0]["class"].text, "0x00000000");
        }
    }
    debug_server_set_cpu(nullptr);
}

TEST_F(SioIrqCommands, EvcbWalkDumpListsTheRingsLastSnapshots)
{
    DebugTraceStore *t = debug_trace_store();
    // Keeps the whole store by value so that the ring pointer and its counters can be put back
    // together after the test replaces them.
    const DebugTraceStore saved = *t;
    t->evcb = nullptr;
    EXPECT_EQ(ask("{\"cmd\":\"evcb_walk_dump\"}")["error"].text, "evcb ring not allocated");

    // Sized to the full ring capacity although three records are filled, so a slot index within
    // the ring stays inside the vector.
    std::vector<EvcbSnapshot> ring(TRACE_EVCB_SNAPSHOTS);
    for (uint32_t i = 0; i < 3; i++) {
        ring[i].seq = i;
        // Odd records are exits: records 0 and 2 are entries and record 1 is an exit, matching the
        // counts of 2 and 1 set below.
        ring[i].is_exit = i & 1;
        ring[i].entry_count = 1;
        ring[i].entries[0].status = 0x100 + i;
    }
    t->evcb = ring.data();
    t->evcb_total = 3;
    t->evcb_entry_count = 2;
    t->evcb_exit_count = 1;
    const JsonValue v = ask("{\"cmd\":\"evcb_walk_dump\",\"count\":2}");
    // Both replies are fetched before the store is restored, and the checks come after it. An
    // ASSERT that returned early before the restore would leave the store pointing at the
    // destroyed vector.
    const JsonValue stats = ask("{\"cmd\":\"evcb_walk_stats\"}");
    *t = saved;
    EXPECT_EQ(v["total"].u(), 3u);
    EXPECT_EQ(v["shown"].u(), 2u);
    ASSERT_EQ(v["snapshots"].size(), 2u);
    // Two of three records are asked for, so the list starts at sequence 1, the exit, and ends
    // with record 2, whose status is 0x100 + 2.
    EXPECT_EQ(v["snapshots"][0]["seq"].u(), 1u);
    EXPECT_EQ(v["snapshots"][0]["tag"].text, "exit");
    EXPECT_EQ(v["snapshots"][1]["entries"][0]["status"].text, "0x00000102");
    EXPECT_EQ(stats["entry_count"].u(), 2u);
    EXPECT_EQ(stats["exit_count"].u(), 1u);
}

} // namespace
