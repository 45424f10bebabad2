// The store duty of each RAM page: the stretch's inline store looks at one
// byte per page for the code-change tracking's duties, so every change of
// what the byte stands for must reach it. A loop stores into a page that the
// host arms and disarms (overlay watch, text image), into low RAM, into its
// own code page, into a word of a routine it then calls and into the page of
// a routine it calls now and then; between runs of a few dozen instructions
// the host changes one of the byte's inputs, and the decoded run ends each
// run as the reference does.
#include "interp_decoded_fixture.h"

#include "debug/bus_trace_hooks.h"
#include "debug/card_data_writes.h"
#include "debug/parity_trace.h"
#include "dispatch/code_guard_bus_hooks.h"

namespace {

constexpr uint32_t R6 = 6, R7 = 7, R8 = 8, R9 = 9, R16 = 16, R17 = 17, R23 = 23;
constexpr uint32_t ARMED = 0x80140000u; // a data page the host watches or guards
constexpr uint32_t LOW = 0x80008000u;   // inside the low 64 KiB
constexpr uint32_t PATCH_WORD = 0x400u; // the routine patched each round, a page on
constexpr uint32_t PATCH = CODE + 4u * PATCH_WORD;
constexpr uint32_t ONCE_WORD = 0x800u;  // the routine run every eighth round, a page further
constexpr uint32_t ONCE = CODE + 4u * ONCE_WORD;

std::vector<uint32_t> duty_program()
{
    std::vector<uint32_t> p = {
        lui(R16, ARMED >> 16), lui(R17, LOW >> 16), ori(R17, R17, LOW & 0xFFFFu), lui(R21, SCRATCH >> 16),
        lui(R22, PATCH >> 16), ori(R22, R22, PATCH & 0xFFFFu), lui(R20, CODE >> 16), ori(R20, R20, 0x800),
        lui(R23, ONCE >> 16), ori(R23, R23, ONCE & 0xFFFFu), addiu(R18, 0, 200),
        /* loop */ addiu(R5, R5, 0x111),
        sw(R5, R16, 0),    // the armed page
        sw(R5, R17, 0x10), // low RAM
        sw(R5, R20, 0),    // data on the loop's own code page
        sw(R5, R21, 4),    // a page with no duty
        lui(R6, 0x2673),   // addiu r19, r19, imm: the routine's new first word
        i_type(0x0C, R5, R7, 0xFF), or_(R6, R6, R7),
        sw(R6, R22, 0),    // into the decoded routine
        jal(PATCH), NOP,
        sb(R5, R16, 0x21), sh(R5, R16, 0x42),
        i_type(0x0C, R18, R7, 7), bne(R7, 0, 3), NOP, jal(ONCE), NOP, // every eighth round
        addiu(R8, R7, 0xFFFC), bne(R8, 0, 2), NOP,
        sw(R5, R23, 0x800), // four rounds later: into the page of the routine that ran then
        addiu(R18, R18, 0xFFFF), bne(R18, 0, -24), NOP, jr(0), NOP};
    p.resize(PATCH_WORD, NOP);
    p.insert(p.end(), {addiu(R19, R19, 0), jr(31), NOP});
    p.resize(ONCE_WORD, NOP);
    p.insert(p.end(), {addiu(R9, R9, 1), addiu(R9, R9, 2), addiu(R9, R9, 3), addiu(R9, R9, 4), addiu(R9, R9, 5),
                       jr(31), NOP});
    return p;
}

// What the byte's inputs say each page's byte must hold at least.
uint8_t duty_wanted(uint32_t page)
{
    uint8_t want = page < 16u ? STORE_DUTY_LOW : 0u;
    if ((g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31u)) & 1u)
        want |= STORE_DUTY_EXEC;
    if ((overlay_watch_bitmap[page >> 5] >> (page & 31u)) & 1u)
        want |= STORE_DUTY_WATCH;
    if (g_dirty_ram_text_hi > g_dirty_ram_text_lo && g_dirty_ram_text_lo < (page + 1u) << 12 &&
        g_dirty_ram_text_hi > page << 12)
        want |= STORE_DUTY_TEXT;
    for (uint32_t w = page * 32u; w < page * 32u + 32u; w++)
        if (g_interp_decoded_words[w])
            want |= STORE_DUTY_DECODED;
    return want;
}

std::vector<uint8_t> s_text_image(0x800, 0xA5);

// The host's changes between runs, in turn.
void host_change(unsigned k)
{
    switch (k % 7u) {
    case 0: dirty_ram_register_text_image(ARMED & 0x1FFFFFu, s_text_image.data(), 0x800u); break;
    case 1: // an overlay capture forgets what ran
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        dirty_ram_exec_pages_clear_all();
        interp_decoded_note_all_marks_wiped();
        break;
    case 2: dirty_ram_unregister_text_image(); break;
    case 3: overlay_watch_set_range(ARMED & 0x1FFFFFu, 0x1000u); break;
    case 4: interp_decoded_reset(); break; // the decoded words go; the marks stay
    case 5: overlay_watch_clear_range(ARMED & 0x1FFFFFu, 0x1000u); break;
    default: dirty_ram_reset_for_boot(); break;
    }
}

// One slice of n instructions of the booted loop from pc, which moves on to
// where it ended; the decoded path's stretches in it are added to stretches
// (if given). False where it stopped short of the limit but not at the end.
bool run_slice(CPUState &cpu, uint32_t &pc, uint32_t n, uint64_t *stretches, GuestRunResult &r)
{
    InterpDecodedStats st0, st1;
    interp_decoded_stats(&st0);
    r = guest_run(cpu, pc, n);
    interp_decoded_stats(&st1);
    if (stretches)
        *stretches += st1.stretches_run - st0.stretches_run;
    pc = r.pc;
    return r.stop == GuestStop::InstructionLimit || r.stop == GuestStop::JumpToZero;
}

struct DutySeen {
    Snapshot snap;
    std::vector<uint8_t> armed_and_low; // the pages the short snapshot leaves out
    std::vector<uint32_t> page_gen, text_modified, dirty;
};

TEST_F(InterpDecodedTest, StoresInStretchesMeetEveryDutyTheHostOrTheRunGivesTheirPage)
{
    const GuestExe exe = exe_of(duty_program());
    std::vector<DutySeen> seen[2];
    uint64_t stretches = 0;
    std::string stale; // the first page whose byte missed a duty, and when
    for (int reference = 0; reference < 2; reference++) {
        interp_set_reference_mode(reference);
        interp_decoded_reset();
        dirty_ram_reset_for_boot();
        dirty_ram_unregister_text_image();
        boot(exe, {});
        uint32_t pc = exe.entry;
        for (unsigned k = 0; pc != 0 && k < 1000u && !HasFailure(); k++) {
            GuestRunResult r;
            ASSERT_TRUE(run_slice(cpu, pc, 23u + (k * 7u) % 41u, reference ? nullptr : &stretches, r)) << r.error;
            DutySeen s;
            s.snap = snapshot(r, false);
            const uint8_t *ram = memory_get_ram_ptr();
            s.armed_and_low.assign(ram + (ARMED & 0x1FFFFFu), ram + (ARMED & 0x1FFFFFu) + 0x1000);
            s.armed_and_low.insert(s.armed_and_low.end(), ram + (LOW & 0x1FFFFFu), ram + (LOW & 0x1FFFFFu) + 0x1000);
            s.armed_and_low.insert(s.armed_and_low.end(), ram + (ONCE & 0x1FFFFFu), ram + (ONCE & 0x1FFFFFu) + 0x1000);
            s.page_gen.assign(overlay_page_gen, overlay_page_gen + DIRTY_RAM_PAGES);
            s.text_modified.assign(text_modified_bitmap, text_modified_bitmap + DIRTY_RAM_BITMAP_WORDS);
            s.dirty.assign(dirty_ram_bitmap, dirty_ram_bitmap + DIRTY_RAM_BITMAP_WORDS);
            seen[reference].push_back(s);
            host_change(k);
            for (uint32_t page = 0; page < DIRTY_RAM_PAGES; page++)
                if ((g_dirty_ram_store_duty[page] & duty_wanted(page)) != duty_wanted(page) && stale.empty())
                    stale = "page " + std::to_string(page) + " after change " + std::to_string(k % 7u);
        }
        EXPECT_EQ(pc, 0u) << "the loop ran to its end";
    }
    dirty_ram_reset_for_boot();
    dirty_ram_unregister_text_image();
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (size_t i = 0; i < seen[0].size() && !HasFailure(); i++) {
        const std::string where = "run " + std::to_string(i);
        expect_same(seen[1][i].snap, seen[0][i].snap, where);
        EXPECT_TRUE(seen[1][i].armed_and_low == seen[0][i].armed_and_low) << where << ": the armed and low pages";
        EXPECT_TRUE(seen[1][i].page_gen == seen[0][i].page_gen) << where << ": overlay page counts";
        EXPECT_TRUE(seen[1][i].text_modified == seen[0][i].text_modified) << where << ": modified text pages";
        EXPECT_TRUE(seen[1][i].dirty == seen[0][i].dirty) << where << ": dirty pages";
    }
    EXPECT_EQ(stale, "") << "a page's store duty byte left out a duty";
    EXPECT_GT(stretches, 200u) << "the loop's stores ran in stretches";
    EXPECT_NE(seen[1].back().snap.cpu.gpr[R19], 0u) << "the routine ran as patched";
}

// A loop of word, halfword and byte stores into a data page, the low byte
// of each value new every round, and a call, so that its stores run inside
// timed stretches that links string together.
std::vector<uint32_t> watched_store_program()
{
    std::vector<uint32_t> p = {lui(R16, ARMED >> 16), addiu(R18, 0, 300),
                               /* loop */ addiu(R5, R5, 0x107), sw(R5, R16, 0), addiu(R6, R5, 0x35),
                               sh(R6, R16, 0x12), addiu(R7, R5, 0x6B), sb(R7, R16, 0x21), jal(ONCE), NOP,
                               addiu(R18, R18, 0xFFFF), bne(R18, 0, -10), NOP, jr(0), NOP};
    p.resize(ONCE_WORD, NOP);
    p.insert(p.end(), {addiu(R9, R9, 1), sw(R9, R16, 0x40), jr(31), NOP});
    return p;
}

// Every page's store duty holds the watchers' bit exactly while one is armed.
std::string watched_duty_wrong()
{
    const uint8_t want = (g_bus_trace_recording || g_parity_trace_armed || g_card_data_writes_armed)
                             ? STORE_DUTY_WATCHED : 0u;
    for (uint32_t page = 0; page < DIRTY_RAM_PAGES; page++)
        if ((g_dirty_ram_store_duty[page] & STORE_DUTY_WATCHED) != want)
            return "page " + std::to_string(page);
    return "";
}

TEST_F(InterpDecodedTest, StoresInStretchesReachTheStoreWatcherArmedBetweenRuns)
{
    // Between runs of a few dozen instructions the host arms the card-data
    // catcher for a byte the loop stores a few rounds on (by word, halfword
    // or byte): the store that catches it must be the reference's (its
    // address, PC, value and width; a stretch's stores see the count of its
    // start), and the catch disarms it again. Arming the parity trace
    // sets the watchers' duty on every page too.
    const GuestExe exe = exe_of(watched_store_program());
    std::vector<std::vector<CardDataWrite>> caught[2];
    uint64_t stretches = 0;
    std::string wrong;
    for (int reference = 0; reference < 2; reference++) {
        interp_set_reference_mode(reference);
        interp_decoded_reset();
        card_data_writes_reset();
        boot(exe, {});
        uint32_t pc = exe.entry;
        for (unsigned k = 0; pc != 0 && k < 400u && !HasFailure(); k++) {
            GuestRunResult r;
            ASSERT_TRUE(run_slice(cpu, pc, 19u + (k * 11u) % 37u, reference ? nullptr : &stretches, r)) << r.error;
            const CardDataWrite *ring = nullptr;
            uint64_t seq = 0;
            card_data_writes_get(&ring, &seq, nullptr);
            caught[reference].emplace_back(ring, ring + std::min<uint64_t>(seq, CARD_DATA_WRITES_RECORDS));
            static const uint32_t k_width_offsets[3] = {0u, 0x35u, 0x6Bu}; // the word's, the half's, the byte's
            if (k % 3u == 0)
                card_data_writes_arm((int32_t)((cpu.gpr[R5] + 3u * 0x107u + k_width_offsets[k / 3u % 3u]) & 0xFFu), 1,
                                     (int32_t)k, 0);
            if (k % 10u == 5u)
                parity_trace_arm(1);
            if (k % 10u == 7u)
                parity_trace_arm(0);
            if (wrong.empty() && !(wrong = watched_duty_wrong()).empty())
                wrong += " after change " + std::to_string(k);
        }
        EXPECT_EQ(pc, 0u) << "the loop ran to its end";
        parity_trace_arm(0);
    }
    card_data_writes_reset();
    EXPECT_EQ(wrong, "") << "a page's store duty missed the watchers";
    ASSERT_EQ(caught[0].size(), caught[1].size());
    for (size_t i = 0; i < caught[0].size() && !HasFailure(); i++) {
        ASSERT_EQ(caught[1][i].size(), caught[0][i].size()) << "run " << i << ": stores caught";
        for (size_t j = 0; j < caught[0][i].size(); j++) {
            const CardDataWrite &ref = caught[1][i][j], &dec = caught[0][i][j];
            EXPECT_EQ(ref.addr, dec.addr) << "run " << i << ", catch " << j;
            EXPECT_EQ(ref.store_pc, dec.store_pc) << "run " << i << ", catch " << j;
            EXPECT_EQ(ref.value, dec.value) << "run " << i << ", catch " << j;
            EXPECT_EQ(ref.width, dec.width) << "run " << i << ", catch " << j;
        }
    }
    EXPECT_GT(caught[0].back().size(), 30u) << "the armings were caught";
    EXPECT_GT(stretches, 300u) << "the loop's stores ran in stretches";
}

} // namespace
