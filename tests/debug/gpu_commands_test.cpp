// The GPU, GTE and geometry commands: GP0 packets stored through the bus and
// what the counters, the packet ring, the quad capture and VRAM then show;
// the fixed state reply; the GP1 trace walk; the PGXP and correction
// switches; the GTE registers and its empty rings; the Vulkan timings.
#include "gpu_commands_fixture.h"

#include "debug/trace_store.h"
#include "debug_client.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_internal.h"
#include "gpu/gte.h"

#include <cstring>
#include <string>

namespace {

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += text;
    return out;
}

class GpuCommands : public GpuDebugCommands {};

// The GP0 counters and the census are checked against the same few words, then VRAM is read back
// to show that the fill ran and was not merely counted.
TEST_F(GpuCommands, AFillThroughTheBusIsCountedByItsCommandByteAndClass)
{
    // The three words are colour, position (y in the high half, x in the low) and size, here 4 x
    // 2. Red 0x80 becomes 16 and blue 0xFF becomes 31 in five bits, so a pixel reads 31 << 10 | 16
    // = 0x7C10. The peek below starts one column early at x 31 and spans 18, so an unfilled 0000
    // on each side brackets the 16 filled columns.
    gp0_bus({0x02FF0080u, 0x00100020u, 0x00020004u}); // at (32, 16); fills are 16 wide at least
    EXPECT_EQ(run(R"({"cmd":"gpu_opcodes","id":3})"), "{\"id\":3,\"ok\":true,\"opcodes\":{\n\"0x02\":1\n}}\n");
    // Each of these commands is one word long, so three words add three commands.
    gp0_bus({0xE1000000u, 0xE1000000u, 0x00000000u});
    const std::string ops = run(R"({"cmd":"gpu_opcodes","id":4})");
    EXPECT_TRUE(valid_json(ops)) << ops;
    // The fill was sent first but 0x00 is listed first: the census goes by command byte, not by
    // arrival.
    EXPECT_EQ(json_of(ops, "list(d['opcodes'].items())"), "[('0x00', 1), ('0x02', 1), ('0xE1', 2)]");

    const std::string state = run(R"({"cmd":"gpu_state","id":5})");
    ASSERT_TRUE(valid_json(state)) << state;
    // gp0_writes counts words, three for the fill and three after it, while the other counters
    // count whole commands.
    EXPECT_EQ(json_of(state, "[d[k] for k in ('gp0_writes','gp0_nop','gp0_fill','gp0_draw','gp0_env','gp0_copy')]"),
              "[6, 1, 1, 0, 2, 0]");
    // The fill reached VRAM: colour 0x80 red, 0xFF blue as 15-bit BGR.
    EXPECT_EQ(run(R"({"cmd":"vram_peek","x":31,"y":17,"w":18,"id":6})"),
              "{\"id\":6,\"ok\":true,\"x\":31,\"y\":17,\"w\":18,\"h\":1,\"hex\":\"0000" + repeat("7c10", 16) + "0000\"}\n");
}

TEST_F(GpuCommands, StateReplyKeepsItsFixedKeysInOrderWithTheDisplayAndDrawArea)
{
    // With these arguments the helper's horizontal range runs from 0x260 = 608 to 608 + 320 * 8 =
    // 3168, and its vertical range from 16 to 16 + 240 = 256, which are the h_display and
    // v_display pairs expected below.
    display(64, 16, 320, 240);
    // Area corners carry x in the low ten bits and y from bit 10. The offset's y sits in an 11-bit
    // field from bit 11, so -3 is stored as 0x7FD and must be sign-extended to come back as -3 in
    // draw_offset.
    gp0_bus({0xE3000000u | 10u | 20u << 10, 0xE4000000u | 300u | 200u << 10, 0xE5000000u | 5u | (0x7FFu & -3) << 11});
    const std::string r = run(R"({"cmd":"gpu_state","id":9})");
    ASSERT_TRUE(valid_json(r)) << r;
    // Comparing the key list rather than a set pins the order too, so a key added, dropped or
    // moved in the reply fails here.
    EXPECT_EQ(json_of(r, "list(d.keys())"),
              "['id', 'ok', 'display_x', 'display_y', 'width', 'height', 'screen_offset_y', 'depth', 'depth24', "
              "'disabled', 'h_display', 'v_display', 'hres1', 'hres2', 'gpustat', 'gp0_writes', 'gp0_nop', 'gp0_fill', "
              "'gp0_draw', 'gp0_env', 'gp0_copy', 'draw_area', 'draw_offset', 'vertical_split', 'ws']");
    EXPECT_EQ(json_of(r, "list(d['ws'].keys())"),
              "['configured', 'active', 'game_mode', 'present_native_43', 'x_margin', 'activation_margin', 'squash', "
              "'mode', 'nw_extra', 'cur_frame', 'last_tag_frame', 'last_3d_frame', 'gte_verts', 'last_world3d_frame', "
              "'ovh_prims', 'last_ovh_frame', 'auto_ui', 'aspect_cone', 'terrain_angle']");
    EXPECT_EQ(json_of(r, "[list(d['ws'][k].keys()) for k in ('auto_ui','aspect_cone','terrain_angle')]"),
              "[['configured', 'dense', 'ot_rank', 'candidates', 'transforms'], ['calls', 'identity_43', "
              "'vanilla_keep', 'visible_keep', 'guard_keep', 'hysteresis_keep', 'outside_reject', 'queue_reject', "
              "'queue_highwater'], ['calls', 'identity_43', 'max_vanilla', 'max_widened']]");
    EXPECT_EQ(json_of(r, "[d['display_x'],d['display_y'],d['width'],d['height'],d['depth'],d['depth24'],"
                         "d['disabled'],d['h_display'],d['v_display'],d['hres1'],d['draw_area'],d['draw_offset']]"),
              "[64, 16, 320, 240, 15, 0, 0, [608, 3168], [16, 256], 1, [10, 20, 300, 200], [5, -3]]");
    // An unset prepass rank prints unsigned; the squash is the widescreen module's own ratio.
    EXPECT_EQ(json_of(r, "(d['ws']['auto_ui']['ot_rank'], d['ws']['squash'], d['gpustat'][:2])"),
              "(4294967295, [1, 1], '0x')");
}

TEST_F(GpuCommands, FrameDumpListsAFramesPacketsWithTheirWordsUpToTwelve)
{
    // Packets are recorded only while the rings are on, so this has to come before any word the
    // dump should show.
    gpu_diag_rings_enable(1);
    EXPECT_EQ(run(R"({"cmd":"gpu_frame_dump","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"missing frame\"}\n");
    // A negative frame gets the same answer as one that was not given.
    EXPECT_EQ(run(R"({"cmd":"gpu_frame_dump","frame":-1,"id":2})"),
              "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}\n");
    // Packets are filed under the current frame count. It is set by hand to put the next two
    // packets in frame 7 and a later one in frame 8.
    s_frame_count = 7;
    gpu_set_gp0_source(0x80012340u);
    gp0_bus({0x02000000u, 0, 0x00010001u});
    // Sixteen words exceed the twelve a record keeps. The values count up, so the last word kept
    // must be 0xC0DE0000 + 11 = 0xC0DE000B.
    uint32_t long_packet[16];
    for (uint32_t i = 0; i < 16; i++)
        long_packet[i] = 0xC0DE0000u + i;
    // This packet goes straight to the trace instead of over the bus, which lets the test choose
    // its length and source address freely.
    gp0_trace_packet(0x3C, long_packet, 16, 0x80020000);
    s_frame_count = 8;
    // A neighbour in frame 8 that the frame 7 dump must leave out.
    gp0_bus({0x00000000u});

    const std::string r = run(R"({"cmd":"gpu_frame_dump","frame":7,"id":3})");
    ASSERT_TRUE(valid_json(r)) << r;
    // The n field keeps the packet's true length of 16 even though only 12 words are listed, so a
    // reader can tell that an entry was cut.
    EXPECT_EQ(json_of(r, "(d['frame'],d['count'],d['max_words'],[(e['op'],e['n'],len(e['w'])) for e in d['entries']])"),
              "(7, 2, 12, [('0x02', 3, 3), ('0x3C', 16, 12)])");
    // The stack pointer key is left out of an entry that is not a VRAM copy.
    EXPECT_EQ(json_of(r, "(d['entries'][1]['w'][0],d['entries'][1]['w'][11],d['entries'][1]['src'],"
                         "'csp' in d['entries'][1])"),
              "('0xC0DE0000', '0xC0DE000B', '0x80020000', False)");
    // A frame with no packets is a success with an empty list, unlike a missing frame number.
    EXPECT_EQ(run(R"({"cmd":"gpu_frame_dump","frame":99,"id":4})"),
              "{\"id\":4,\"ok\":true,\"frame\":99,\"count\":0,\"max_words\":12,\"entries\":[\n]}\n");
    // A count of 0 is raised to 1. Frame 7 holds two packets, so the single entry shows the limit
    // at work.
    EXPECT_EQ(json_of(run(R"({"cmd":"gpu_frame_dump","frame":7,"count":0,"id":5})"), "d['count']"), "1");
}

TEST_F(GpuCommands, FrameDumpReturnsAtMost65536PacketsOfAFrame)
{
    gpu_diag_rings_enable(1);
    s_frame_count = 3;
    // Every zero word is a complete one-word packet, so this makes 70000 packets in one frame,
    // more than one reply may hold.
    for (int i = 0; i < 70000; i++)
        psx_write_word(0x1F801810u, 0u);
    // Only the start of the reply is printed on failure, as the whole runs to 65536 entries.
    const std::string r = run(R"({"cmd":"gpu_frame_dump","frame":3,"count":100000,"id":6})");
    ASSERT_TRUE(valid_json(r)) << r.substr(0, 200);
    // The last sequence number is 65535, counting from 0, so the reply keeps the oldest packets
    // and drops the final 4464.
    EXPECT_EQ(json_of(r, "(d['count'],len(d['entries']),d['entries'][-1]['seq'])"), "(65536, 65536, 65535)");
    // The cap belongs to the reply, not to the ring, which still counts all 70000 and has room for
    // them.
    EXPECT_EQ(run(R"({"cmd":"gpu_ring_stats","id":7})"),
              "{\"id\":7,\"ok\":true,\"total\":70000,\"capacity\":1048576,\"max_words\":12,\"oldest_frame\":3,"
              "\"newest_frame\":3}\n");
}

// A VRAM-to-VRAM copy keeps the guest stack pointer and the return
// addresses found above it (a word two after a JAL).
TEST_F(GpuCommands, FrameDumpShowsTheCopysStackPointerAndReturnAddresses)
{
    gpu_diag_rings_enable(1);
    CPUState cpu{};
    // Register 29 is the MIPS stack pointer; the search for return addresses starts from it.
    cpu.gpr[29] = 0x801F0000u;
    debug_server_set_cpu(&cpu);
    // A JAL returns past its delay slot, eight bytes on. The word at 0x80010008 - 8 = 0x80010000
    // is the JAL stored at RAM offset 0x10000, so ret qualifies. The other value also points into
    // RAM but has no JAL eight bytes before it, so it must be passed over.
    const uint32_t jal = 0x0C000000u, ret = 0x80010008u, other = 0x80011000u;
    std::memcpy(memory_get_ram_ptr() + 0x10000, &jal, 4);
    std::memcpy(memory_get_ram_ptr() + 0x1F0004, &other, 4); // no call in front of it
    std::memcpy(memory_get_ram_ptr() + 0x1F0008, &ret, 4);
    s_frame_count = 2;
    // Command, source (0, 0), destination (16, 0) and a size of 1 x 1: the smallest copy that
    // makes such an entry.
    gp0_bus({0x80000000u, 0, 0x00000010u, 0x00010001u});
    const std::string r = run(R"({"cmd":"gpu_frame_dump","frame":2,"id":8})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "(d['entries'][0]['csp'],d['entries'][0]['bld'])"), "('0x801F0000', ['0x80010008'])");
}

TEST_F(GpuCommands, Gp1DumpWalksTheTraceInEitherDirectionInsideTheFrameRange)
{
    DebugTraceStore *store = debug_trace_store();
    // The trace store outlives a single test, so the error can be checked only if nothing has
    // allocated it yet; otherwise this part is skipped.
    if (!store->gp1) { // before any server start in this process
        EXPECT_EQ(run(R"({"cmd":"gp1_dump","id":1})"),
                  "{\"id\":1,\"ok\":false,\"error\":\"gp1 trace not initialized\"}\n");
    }
    trace_store_allocate();
    ASSERT_NE(store->gp1, nullptr);
    // Records are written directly into the store, with frames 10 to 14 matching sequence numbers
    // 0 to 4, so each filter has a known answer.
    for (uint32_t i = 0; i < 5; i++) {
        Gp1TraceRecord &rec = store->gp1[i];
        std::memset(&rec, 0, sizeof rec);
        rec.seq = i;
        rec.val = 0x08000000u + i;
        rec.frame = 10 + i;
    }
    // The total tells the walk how many records are valid, so it must be set after filling them.
    store->gp1_total = 5;
    // Frames 11, 12 and 13 match, and the count of 2 stops the walk after the first two from the
    // old end. The total and available fields still report all five.
    const std::string oldest = run(R"({"cmd":"gp1_dump","frame_lo":11,"frame_hi":13,"count":2,"id":2})");
    ASSERT_TRUE(valid_json(oldest)) << oldest;
    EXPECT_EQ(json_of(oldest, "(d['total'],d['available'],[e['val'] for e in d['entries']],d['emitted'])"),
              "(5, 5, ['0x08000001', '0x08000002'], 2)");
    // Walking back from the new end skips frame 14, which lies above frame_hi, and with no lower
    // bound goes on to frame 10.
    const std::string newest = run(R"({"cmd":"gp1_dump","newest":1,"frame_hi":13,"id":3})");
    EXPECT_EQ(json_of(newest, "[e['frame'] for e in d['entries']]"), "[13, 12, 11, 10]");
    EXPECT_EQ(json_of(newest, "list(d['entries'][0].keys())"),
              "['seq', 'val', 'func', 'pc', 'cpu_pc', 'ra', 'sp', 'a0', 'a1', 'sr', 'epc', 'frame']");
    // The five records are still in memory; a total of zero alone makes the dump empty.
    store->gp1_total = 0;
    EXPECT_EQ(run(R"({"cmd":"gp1_dump","id":4})"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n],\"emitted\":0}\n");
}

// A running server keeps the GP0 packet ring and census, which an ordinary
// run does without; stopping it puts the switch back.
TEST_F(GpuCommands, TheServerKeepsTheGpuRingsWhileItRuns)
{
    // The rings must start off, or the switch made by the server below would prove nothing.
    ASSERT_EQ(gpu_diag_rings_enabled(), 0);
    int port = 0;
    // A port found free can be taken by another process before the server binds it, so the search
    // is repeated up to 20 times.
    for (int attempt = 0; attempt < 20 && port == 0; attempt++) {
        const int p = debug_client_free_port();
        if (p > 0 && debug_server_init(p))
            port = p;
    }
    ASSERT_NE(port, 0);
    EXPECT_EQ(gpu_diag_rings_enabled(), 1);
    s_frame_count = 4;
    // Sent while the server runs, because nothing is recorded once it has stopped.
    gp0_bus({0x00000000u});
    debug_server_shutdown();
    EXPECT_EQ(gpu_diag_rings_enabled(), 0);
    // Shutdown turns recording off but keeps what was recorded, so the packet can still be dumped.
    EXPECT_EQ(json_of(run(R"({"cmd":"gpu_frame_dump","frame":4,"id":1})"), "d['count']"), "1");
}

TEST_F(GpuCommands, QuadCaptureHoldsTheShadedQuadsDrawnWhileArmed)
{
    // Opens the drawing area to the whole 1024 x 512 VRAM, with corners (0, 0) and (1023, 511).
    gp0_bus({0xE3000000u, 0xE4000000u | 1023u | 511u << 10});
    EXPECT_EQ(run(R"({"cmd":"capture_quads","id":1})"), "{\"id\":1,\"ok\":true}\n");
    // A shaded quad is four pairs of colour and vertex, the first colour sharing its word with the
    // command byte 0x38. Vertices hold y in the high half, so 0x00100000 is (0, 16), the third
    // pair in the reply's v list.
    gp0_bus({0x38102030u, 0x00000000u, 0x00405060u, 0x00000010u, 0x00708090u, 0x00100000u, 0x00A0B0C0u,
             0x00100010u});
    const std::string r = run(R"({"cmd":"get_quads","id":2})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "(d['count'],d['quads'][0]['v'],d['quads'][0]['c'])"),
              "(1, [0, 0, 16, 0, 0, 16, 16, 16], ['0x102030', '0x405060', '0x708090', '0xA0B0C0'])");
    // Taking the capture disarms it: a later quad is not held, the old one stays.
    gp0_bus({0x38000000u, 0x00000000u, 0, 0x00000010u, 0, 0x00100000u, 0, 0x00100010u});
    EXPECT_EQ(json_of(run(R"({"cmd":"get_quads","id":3})"), "(d['count'],d['quads'][0]['c'][0])"), "(1, '0x102030')");
    // Arming again discards the quad held so far, so the next reply is empty although nothing was
    // drawn in between.
    run(R"({"cmd":"capture_quads","id":4})");
    EXPECT_EQ(run(R"({"cmd":"get_quads","id":5})"), "{\"id\":5,\"ok\":true,\"count\":0,\"quads\":[\n]}\n");
}

TEST_F(GpuCommands, VramPeekClampsItsSizeAndReadsZeroOutsideVram)
{
    gp0_bus({0x02FFFFFFu, 0x00000000u | 1008u, 0x00010010u}); // white over x 1008..1023 of row 0
    // Widths and heights are held to 1..128, and the reply echoes the clamped size. Pixels beyond
    // an edge read as 0000 instead of wrapping: from x 1020 with width 8, four are white and four
    // zero, and from y -1 the first row is zero and the second is row 0.
    struct Case {
        const char *request, *reply;
    } cases[] = {
        {R"({"cmd":"vram_peek","x":1023,"w":0,"id":1})", "\"x\":1023,\"y\":0,\"w\":1,\"h\":1,\"hex\":\"7fff\""},
        {R"({"cmd":"vram_peek","x":1020,"w":8,"id":1})",
         "\"x\":1020,\"y\":0,\"w\":8,\"h\":1,\"hex\":\"7fff7fff7fff7fff0000000000000000\""},
        {R"({"cmd":"vram_peek","x":1022,"y":-1,"w":2,"h":2,"id":1})",
         "\"x\":1022,\"y\":-1,\"w\":2,\"h\":2,\"hex\":\"000000007fff7fff\""},
        {R"({"cmd":"vram_peek","w":500,"h":500,"id":1})", "\"w\":128,\"h\":128"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = run(c.request);
        EXPECT_TRUE(valid_json(r)) << r;
        EXPECT_NE(r.find(c.reply), std::string::npos) << r;
    }
    // 128 x 128 pixels at four hex digits each make 65536 digits.
    EXPECT_EQ(json_of(run(R"({"cmd":"vram_peek","w":500,"h":500,"id":1})"), "len(d['hex'])"), "65536");
}

TEST_F(GpuCommands, PgxpSetsOnlyTheSwitchesItIsGiven)
{
    // The rows run in order and build on one another, since a request leaves alone what it does
    // not name. The pgxp column is 1 whenever geometry or texture is on. A tolerance may be a
    // number or a quoted number; true is neither, so 0.250 stays.
    struct Row {
        const char *request;
        int geometry, texture, pgxp;
        const char *tolerance;
    } rows[] = {
        {R"({"cmd":"pgxp","tolerance":"0.25","id":1})", 0, 0, 0, "\"tolerance\":0.250"},
        {R"({"cmd":"pgxp","tolerance":true,"id":1})", 0, 0, 0, "\"tolerance\":0.250"},
        {R"({"cmd":"pgxp","tolerance": -1.5,"id":1})", 0, 0, 0, "\"tolerance\":-1.500"},
        {R"({"cmd":"pgxp","texture":1,"id":1})", 0, 1, 1, "\"tolerance\":-1.500"},
        {R"({"cmd":"pgxp","geometry":1,"id":1})", 1, 1, 1, ""},
        {R"({"cmd":"pgxp","geometry":0,"id":1})", 0, 1, 1, ""}, // texture keeps its value, so PGXP stays on
        {R"({"cmd":"pgxp","texture":0,"id":1})", 0, 0, 0, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.request);
        const std::string r = run(row.request);
        EXPECT_TRUE(valid_json(r)) << r;
        // The modules' own switches are read as well as the reply, so a reply that merely echoes
        // the request would not pass.
        EXPECT_EQ(gte_geometry_correction_enabled(), row.geometry);
        EXPECT_EQ(gpu_texture_correction_enabled(), row.texture);
        EXPECT_EQ(pgxp_enabled(), row.pgxp);
        EXPECT_NE(r.find(std::string("\"enabled\":") + std::to_string(row.pgxp)), std::string::npos) << r;
        EXPECT_NE(r.find(row.tolerance), std::string::npos) << r;
    }
    const std::string cpu = run(R"({"cmd":"pgxp","cpu_mode":1,"id":2})");
    EXPECT_EQ(json_of(cpu, "list(d.keys())"), "['id', 'ok', 'enabled', 'cpu_mode', 'tolerance', 'suppress', 'active']");
    EXPECT_EQ(pgxp_cpu_mode(), 1);
}

TEST_F(GpuCommands, GeomCorrectionReportsTheSwitchesAndCountersInOrder)
{
    gte_geometry_correction_set(1);
    // 0.125 is exact in binary, so the printed value can be compared for equality.
    pgxp_set_tolerance(0.125f);
    const std::string r = run(R"({"cmd":"geom_correction","id":1})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "list(d.keys())"),
              "['id', 'ok', 'geometry_correction', 'geometry_vertex_hits', 'perspective_triangles', 'texcorr', "
              "'lookups', 'miss_unrecorded', 'miss_ambiguous', 'pgxp']");
    EXPECT_EQ(json_of(r, "(d['geometry_correction'],list(d['texcorr'].keys()),d['pgxp']['tolerance'],"
                         "list(d['pgxp'].keys())[3:])"),
              "(1, ['attempts', 'armed', 'no_correction', 'no_source', 'no_depth'], 0.125, ['lookups', "
              "'dataflow_hit', 'fallback_hit', 'native', 'value_mismatch', 'trunc_reject', 'tolerance_reject', "
              "'w_valid', 'produced', 'swc2_stores'])");
}

TEST_F(GpuCommands, GteStateNeedsTheCpuAndReadsRegistersAsTheGuestDoes)
{
    // This has to be asked before a CPU context is handed over below.
    EXPECT_EQ(run(R"({"cmd":"gte_state","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"no cpu\"}\n");
    CPUState cpu{};
    // Each register gets its own value, so a wrong index shows: control 5 is 5 * 0x00200000 + 7 =
    // 0x00A00007 and data 3 is 0x00030100.
    for (int r = 0; r < 32; r++) {
        cpu.gte_data[r] = 0x00010000u * (uint32_t)r + 0x100u;
        cpu.gte_ctrl[r] = 0x00200000u * (uint32_t)r + 0x7u;
    }
    cpu.gte_ctrl[GTE_H] = 0xFFFF8000u; // H reads back zero-extended
    debug_server_set_cpu(&cpu);
    const std::string r = run(R"({"cmd":"gte_state","id":2})");
    ASSERT_TRUE(valid_json(r)) << r;
    // Data registers 14 and 15 were stored as 0x000E0100 and 0x000F0100. They compare equal
    // because a guest read of 15 returns 14, so a plain copy of the stored array would fail here.
    EXPECT_EQ(json_of(r, "(d['gte_exec'],len(d['gte_ctrl']),len(d['gte_data']),d['gte_ctrl'][5],d['gte_ctrl'][26],"
                         "d['gte_data'][3],d['gte_data'][15]==d['gte_data'][14])"),
              "(0, 32, 32, '0x00A00007', '0x00008000', '0x00030100', True)");
}

TEST_F(GpuCommands, TheGteRingDumpsAndVulkanTimingsAnswerEmptyInTheirEnvelopes)
{
    // Odd arguments are absorbed, not refused: a negative offset becomes 0, an offset past the
    // empty ring is echoed as given, and counts of 0 and 9999 both answer normally.
    const struct {
        const char *request, *reply;
    } cases[] = {
        {R"({"cmd":"gte_ring_dump","count":0,"id":1})", "{\"id\":1,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
        {R"({"cmd":"gte_intpl_dump","offset":-5,"id":2})",
         "{\"id\":2,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
        {R"({"cmd":"gte_intpl_dump","offset":9,"id":2})",
         "{\"id\":2,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":9,\"entries\":[]}\n"},
        {R"({"cmd":"gte_latch_dump","count":9999,"id":3})",
         "{\"id\":3,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n"},
        {R"({"cmd":"gte_frame_stats","id":4})", "{\"id\":4,\"ok\":true,\"emitted\":0,\"frames\":[]}\n"},
        {R"({"cmd":"vk_perf","id":5})", "{\"id\":5,\"ok\":true,\"vk_perf\":[]}\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.request), c.reply) << c.request;
}

} // namespace
