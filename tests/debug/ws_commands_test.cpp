// The widescreen knobs: each command changes what its keys name and reports
// the value in force; refusals change nothing. The census CSV in the debug
// folder, its confinement and a full disk; the wide surfaces of native-wide
// mode on the software renderer as PNG files.
#include "gpu_commands_fixture.h"

#include "debug/debug_output_path.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_bg_stream.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_present.h"
#include "frontend/frontend_settings.h"
#include "frontend/presentation_setters.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu_diag.h"
#include "gpu/gte_internal.h"
#include "gpu/render_backend.h"
#include "renderers/gl_diag.h"

#include <sys/stat.h>

#include <string>

namespace {

// The knobs under test are process-wide globals, so a value set by one test would reach the next.
// SetUp copies them into saved_ and TearDown writes them back. The tests send JSON through run and
// check the reply text, then often the global or getter behind it, since a reply alone would not
// show that the knob really moved.
class WsCommands : public GpuDebugCommands {
protected:
    void SetUp() override
    {
        GpuDebugCommands::SetUp();
        // The values are matched to Knobs by position, so their order must be the same as the
        // order of its fields. Nearly all are ints, and a swapped pair would compile without
        // complaint.
        saved_ = Knobs{g_ws_bd_margin, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh,
                       g_ws_bd_phase_mode, g_dbg_mode, g_dbg_lo, g_dbg_hi, g_dbg_clut, g_ws_native_wide,
                       gpu_ws_brolt_freshfix_get()};
    }
    void TearDown() override
    {
        g_ws_bd_margin = saved_.margin;
        g_ws_bd_stretch_on = saved_.stretch_on;
        g_ws_bd_stretch_pct = saved_.stretch_pct;
        g_ws_bd_phase_thresh = saved_.phase_thresh;
        g_ws_bd_phase_mode = saved_.phase_mode;
        g_dbg_mode = saved_.dbg_mode;
        g_dbg_lo = saved_.dbg_lo;
        g_dbg_hi = saved_.dbg_hi;
        g_dbg_clut = saved_.dbg_clut;
        g_ws_native_wide = saved_.native_wide;
        gpu_ws_brolt_set_freshfix(saved_.freshfix);
        // The projection, the wide surfaces and the diagnostic rings have no saved copy and go
        // back to a fixed state instead. This happens before the base TearDown, while the GPU side
        // of the fixture is still up.
        widescreen_projection_reset();
        gr_wide_configure(0, 0); // releases the wide surfaces
        gpu_diag_rings_enable(0);
        GpuDebugCommands::TearDown();
    }
    // Returns both halves as a pair so that one assertion can compare the whole ratio.
    static std::pair<int, int> gte_ratio()
    {
        int num = 0, den = 0;
        gte_ws_get_ratio(&num, &den);
        return {num, den};
    }
    // A new knob needs three edits: a field here, its value at the same position in SetUp, and a
    // line in TearDown.
    struct Knobs {
        int margin, stretch_on, stretch_pct, phase_thresh, phase_mode, dbg_mode;
        uint32_t dbg_lo, dbg_hi, dbg_clut;
        int native_wide, freshfix;
    } saved_{};
};

// The GTE gets 4:3 divided by the requested aspect. For 16:9 that is (4/3) / (16/9) = 36/48,
// reduced to 3/4, and 4:3 itself gives 1/1, no squash.
TEST_F(WsCommands, AspectGivesTheGteTheReducedRatioAndRefusesAZeroDenominator)
{
    EXPECT_EQ(run(R"({"cmd":"ws_aspect","num":16,"den":9,"id":1})"), "{\"id\":1,\"ok\":true,\"num\":16,\"den\":9}\n");
    EXPECT_EQ(gte_ratio(), std::make_pair(3, 4));
    // gpu_state's squash is the widescreen module's own ratio, which this knob leaves.
    EXPECT_EQ(json_of(run(R"({"cmd":"gpu_state","id":2})"), "d['ws']['squash']"), "[1, 1]");
    EXPECT_EQ(run(R"({"cmd":"ws_aspect","num":0,"den":9,"id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n");
    EXPECT_EQ(run(R"({"cmd":"ws_aspect","num":16,"den":0,"id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n");
    EXPECT_EQ(gte_ratio(), std::make_pair(3, 4)) << "a refused request changes nothing";
    run(R"({"cmd":"ws_aspect","num":4,"den":3,"id":4})");
    EXPECT_EQ(gte_ratio(), std::make_pair(1, 1));
}

TEST_F(WsCommands, MarginHudAndNativeWideKnobsReportWhatIsInForce)
{
    // rfind with position 0 tests for a prefix. The members after it depend on state this test
    // does not set, so they are not compared.
    EXPECT_EQ(run(R"({"cmd":"ws_margin","value":-1,"id":1})").rfind("{\"id\":1,\"ok\":true,\"override\":-1,", 0), 0u);
    const std::string forced = run(R"({"cmd":"ws_margin","value":7,"id":2})");
    EXPECT_EQ(json_of(forced, "(list(d.keys()),d['override'],d['x_margin'])"),
              "(['id', 'ok', 'override', 'x_margin', 'activation_margin', 'active'], 7, 7)");
    // -1 is the lowest value accepted. Anything below it gets the same refusal as a request
    // without a value, and the forced 7 stays in force.
    EXPECT_EQ(run(R"({"cmd":"ws_margin","value":-2,"id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n");
    EXPECT_EQ(run(R"({"cmd":"ws_margin","id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n");
    EXPECT_EQ(json_of(run(R"({"cmd":"gpu_state","id":4})"), "d['ws']['x_margin']"), "7") << "the override stayed";
    // Any non-zero value is taken as on, and the reply shows the 1 in force, not the 2 that was
    // sent.
    EXPECT_EQ(run(R"({"cmd":"ws_hud_mode","tag_rects":2,"id":5})"), "{\"id\":5,\"ok\":true,\"tag_rects\":1}\n");
    EXPECT_EQ(run(R"({"cmd":"ws_hud_mode","id":6})"), "{\"id\":6,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}\n");
    // This flag is not among the saved Knobs, so the test has to switch it off itself.
    gpu_ws_set_nw_hud_tag_rects(0);

    EXPECT_EQ(run(R"({"cmd":"ws_nw","on":1,"id":7})").rfind("{\"id\":7,\"ok\":true,\"native_wide\":1,\"mode\":", 0), 0u);
    EXPECT_EQ(psx_ws_get_native_wide(), 1);
    // Without the on key the command only reports, so native-wide is still 1 from the request
    // before.
    EXPECT_EQ(run(R"({"cmd":"ws_nw","id":8})").rfind("{\"id\":8,\"ok\":true,\"native_wide\":1,", 0), 0u);
    run(R"({"cmd":"ws_nw","on":0,"id":9})");
    EXPECT_EQ(psx_ws_get_native_wide(), 0);
}

TEST_F(WsCommands, ConeSiteIsFoundByItsAddressInEveryForm)
{
    const uint32_t pc = 0x80012340u, insn = 0x00000000u;
    const int32_t cosine = 1000;
    // Registers a single cone site, the 1 being the count, and leaves the optional tables null.
    // The three locals it points at live until the end of the test, past the last request.
    gpu_ws_set_aspect_cone(&pc, &insn, &cosine, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0x80012000u, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    // The five forms are hex text with and without 0x, the decimal number 2147558208, which is
    // 0x80012340, and the two other segment addresses of the same physical word. Each must find
    // the one site, and the reply gives the configured address whichever form was sent.
    for (const char *address : {R"("0x80012340")", R"("80012340")", "2147558208", R"("0x00012340")", R"("0xA0012340")"}) {
        const std::string r = run(std::string(R"({"cmd":"ws_aspect_cone_site","address":)") + address + R"(,"id":1})");
        EXPECT_EQ(r, "{\"id\":1,\"ok\":true,\"address\":\"0x80012340\",\"calls\":0,\"identity_43\":0,\"vanilla_keep\":0,"
                     "\"visible_keep\":0,\"guard_keep\":0,\"hysteresis_keep\":0,\"outside_reject\":0,\"queue_reject\":0}\n")
            << address;
    }
    // The match is exact: the next instruction, four bytes on, is not part of the site.
    EXPECT_EQ(run(R"({"cmd":"ws_aspect_cone_site","address":"0x80012344","id":2})"),
              "{\"id\":2,\"ok\":false,\"error\":\"aspect-cone site not configured\"}\n");
    EXPECT_EQ(run(R"({"cmd":"ws_aspect_cone_site","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"missing address\"}\n");
}

TEST_F(WsCommands, DomeDefaultsToSixteenByNineAndItsProbeCountsFarProjections)
{
    EXPECT_EQ(run(R"({"cmd":"ws_dome","id":1})"), "{\"id\":1,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}\n");
    int num = 0, den = 0;
    gte_ws_get_dome_ratio(&num, &den);
    // The dome ratio is 16:9 over 4:3, which is 4/3. The cross product 3 * num == 4 * den holds
    // whether or not the fraction is reduced. It would also accept 0/0, which the inequality after
    // it rules out.
    EXPECT_EQ(num * 3, den * 4) << num << "/" << den << " is 4/3";
    EXPECT_NE(num, den);
    run(R"({"cmd":"ws_dome","num":4,"den":3,"id":2})"); // not wider than 4:3
    gte_ws_get_dome_ratio(&num, &den);
    EXPECT_EQ(num, den);

    EXPECT_EQ(run(R"({"cmd":"ws_dome_probe","on":1,"thr":100,"id":3})"), "{\"id\":3,\"ok\":true,\"n\":0,\"funcs\":[\n]}\n");
    // With the threshold at 100, depths 150 and 300 count as far and 50 does not. That makes one
    // table row with a count of 2 and a largest depth of 300; the outer n counts rows, the inner n
    // projections.
    for (uint32_t z : {50u, 150u, 300u})
        gte_ws_widen_projected_x(10, z);
    EXPECT_EQ(run(R"({"cmd":"ws_dome_probe","id":4})"),
              "{\"id\":4,\"ok\":true,\"n\":1,\"funcs\":[\n{\"ra\":\"0x00000000\",\"n\":2,\"max_sz\":300}\n]}\n");
    // Switching the probe off keeps its table; switching it on again empties it.
    EXPECT_NE(run(R"({"cmd":"ws_dome_probe","on":0,"id":5})").find("\"n\":1,"), std::string::npos);
    EXPECT_NE(run(R"({"cmd":"ws_dome_probe","on":1,"id":6})").find("\"n\":0,"), std::string::npos);
}

TEST_F(WsCommands, FarThresholdStatisticsCoverTheProjectionsSinceTheLastRead)
{
    gte_ws_set_dome_expand(1, 16, 9); // dome projections are counted
    // The reply describes the projections made before it, none so far, while the new threshold is
    // already in force for those that follow.
    EXPECT_EQ(run(R"({"cmd":"ws_far_threshold","t":400,"id":1})"),
              "{\"id\":1,\"ok\":true,\"threshold\":400,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}\n");
    for (uint32_t z : {300u, 500u, 900u})
        gte_ws_widen_projected_x(10, z);
    // 500 and 900 lie beyond 400, so two of the three are far. Reading also starts a new period:
    // the next reply is back to zeros.
    EXPECT_EQ(run(R"({"cmd":"ws_far_threshold","id":2})"),
              "{\"id\":2,\"ok\":true,\"threshold\":400,\"sz_min\":300,\"sz_max\":900,\"sz_n\":3,\"sz_far\":2}\n");
    // This value leaves the threshold at 400, just as a request without t does.
    EXPECT_EQ(run(R"({"cmd":"ws_far_threshold","t":-123456789,"id":3})"),
              "{\"id\":3,\"ok\":true,\"threshold\":400,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}\n");
}

TEST_F(WsCommands, BackdropRingAndUiGroupsCarryTheModulesMembers)
{
    const std::string ring = run(R"({"cmd":"ws_backdrop_ring","id":1})");
    ASSERT_TRUE(valid_json(ring)) << ring;
    // The key list is compared in order, so a renamed, added or moved member shows up here. The
    // contents depend on what was drawn and are left alone.
    EXPECT_EQ(json_of(ring, "list(d.keys())"), "['id', 'ok', 'seq', 'n', 'ents']");
    const std::string groups = run(R"({"cmd":"ws_ui_groups","id":2})");
    ASSERT_TRUE(valid_json(groups)) << groups;
    EXPECT_EQ(json_of(groups, "list(d.keys())[:9]"),
              "['id', 'ok', 'active', 'squash', 'dense', 'rank', 'disp_x', 'disp_w', 'join_gap']");
}

TEST_F(WsCommands, BackdropMarginAndStretchChangeOnlyTheKnobsGiven)
{
    g_ws_bd_margin = 4;
    // The rows run in order on the same knob: the first two must leave the 4 set above, the third
    // makes it 0. The sign selects the mode: positive widens columns, 0 is off, negative takes the
    // whole row.
    const struct {
        const char *request, *reply;
    } margins[] = {
        {R"({"cmd":"ws_backdrop_margin","id":1})", "\"margin\":4,\"mode\":\"widen-cols\"}"},
        {R"({"cmd":"ws_backdrop_margin","m":-123456789,"id":1})", "\"margin\":4,\"mode\":\"widen-cols\"}"},
        {R"({"cmd":"ws_backdrop_margin","m":0,"id":1})", "\"margin\":0,\"mode\":\"off\"}"},
        {R"({"cmd":"ws_backdrop_margin","m":-3,"id":1})", "\"margin\":-3,\"mode\":\"whole-row\"}"},
    };
    for (const auto &m : margins)
        EXPECT_EQ(run(m.request), std::string("{\"id\":1,\"ok\":true,") + m.reply + "\n") << m.request;

    // Known starting values, each different from what the request sends, so that a knob changed by
    // mistake would show in the reply.
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    g_ws_bd_phase_thresh = 24;
    g_ws_bd_phase_mode = 1;
    const std::string r = run(R"({"cmd":"ws_backdrop_stretch","pct":120,"mode":0,"id":2})");
    EXPECT_EQ(r.rfind("{\"id\":2,\"ok\":true,\"on\":1,\"pct\":120,\"thresh\":24,\"mode\":0,\"dbg\":{\"applied\":", 0), 0u)
        << r;
    EXPECT_EQ(json_of(r, "list(d['dbg'].keys())"),
              "['applied', 'prims', 'wide_cur', 'base', 'wide_w', 'off', 'bd_lo', 'bd_hi', 'src_lo', 'src_hi']");
    EXPECT_EQ(json_of(r, "[len(d['dbg'][k]) for k in ('bd_lo','bd_hi','src_lo','src_hi')]"), "[8, 8, 8, 8]");
    // A negative threshold is ignored while the on key in the same request still takes effect, so
    // the keys are handled one by one.
    run(R"({"cmd":"ws_backdrop_stretch","on":0,"thresh":-1,"id":3})");
    EXPECT_EQ(g_ws_bd_stretch_on, 0);
    EXPECT_EQ(g_ws_bd_phase_thresh, 24);
}

TEST_F(WsCommands, DebugStretchModeSwitchesTheStretchOnAndReadsHexKnobs)
{
    g_ws_bd_stretch_on = 0;
    g_ws_bd_phase_mode = 0;
    // Choosing a debug mode also switches on what it needs: the stretch and the phase mode both
    // start at 0 and end at 1.
    EXPECT_EQ(run(R"({"cmd":"ws_dbg_stretch","mode":2,"id":1})").rfind("{\"id\":1,\"ok\":true,\"mode\":2,\"on\":1,", 0), 0u);
    EXPECT_EQ(g_ws_bd_phase_mode, 1);
    // Addresses are read as hex with or without 0x and reduced to physical, 0xA01FFFFF to
    // 001fffff. The clut keeps its low bits, 0x17F3C becoming 7f3c. The reply prints them in lower
    // case without a prefix.
    const std::string r = run(R"({"cmd":"ws_dbg_stretch","lo":"0x80012000","hi":"A01FFFFF","clut":"0x17F3C","id":2})");
    EXPECT_NE(r.find("\"lo\":\"00012000\",\"hi\":\"001fffff\",\"clut\":\"7f3c\""), std::string::npos) << r;
    EXPECT_EQ(json_of(r, "list(d.keys())"),
              "['id', 'ok', 'mode', 'on', 'pct', 'lo', 'hi', 'clut', 'matched', 'matched_tagged', 'applied']");
}

TEST_F(WsCommands, CensusSwitchesAndDumpsItsRowsIntoTheDebugFolderOnly)
{
    EXPECT_EQ(run(R"({"cmd":"ws_census","action":"off","id":1})"), "{\"id\":1,\"ok\":true,\"on\":0,\"seq\":0}\n");
    EXPECT_EQ(run(R"({"cmd":"ws_census","action":"on","id":2})"), "{\"id\":2,\"ok\":true,\"on\":1,\"seq\":0}\n");
    // A dump needs both ends of the frame range. An unknown action does not count as a switch, so
    // the second request is judged as a dump that lacks its start.
    EXPECT_EQ(run(R"({"cmd":"ws_census","start":10,"id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n");
    EXPECT_EQ(run(R"({"cmd":"ws_census","action":"up","end":5,"id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n");

    gpu_diag_rings_enable(1);
    // One rectangle per frame, with the frame number as its y, so each CSV row can be traced to
    // its frame. Frames 9 and 12 lie just outside the range asked for below.
    for (int frame = 9; frame <= 12; frame++) {
        s_frame_count = (uint64_t)frame;
        gp0_bus({0x60000000u, (uint32_t)frame << 16 | 5u, 0x00020002u}); // a 2 x 2 rectangle
    }
    // The machine may already have a file of this name, so the test compares before and after: a
    // refused path must neither create the file nor touch an existing one.
    struct stat before;
    const bool existed = stat("/tmp/c.csv", &before) == 0;
    const std::string refused = run(R"({"cmd":"ws_census","start":0,"end":100,"out":"/tmp/c.csv","id":4})");
    EXPECT_NE(refused.find("\"ok\":false,\"error\":\"path refused"), std::string::npos) << refused;
    struct stat after;
    EXPECT_EQ(stat("/tmp/c.csv", &after) == 0, existed);
    if (existed) {
        EXPECT_EQ(after.st_mtime, before.st_mtime);
    }

    // Both ends are included, so 10 to 11 gives two rows. seq counts all four recorded rectangles,
    // not the rows written.
    const std::string r = run(R"({"cmd":"ws_census","start":10,"end":11,"out":"c.csv","id":5})");
    EXPECT_EQ(json_of(r, "(list(d.keys()),d['rows'],d['seq'],d['path'].endswith('/debug/c.csv'))"),
              "(['id', 'ok', 'rows', 'path', 'seq'], 2, 4, True)");
    EXPECT_EQ(DebugStateDir::read(state_.debug_folder() / "c.csv"),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "10,0x1F801810,0,0,5,10,5,5,0,0x60,0\n" // a CPU store's source is the GP0 port
              "11,0x1F801810,0,0,5,11,5,5,0,0x60,0\n");
    // Without out the file gets a default name. A dump does not use up the rows: all four are
    // still there after the one before.
    const std::string whole = run(R"({"cmd":"ws_census","start":0,"end":99,"id":6})");
    EXPECT_EQ(json_of(whole, "(d['rows'],d['path'].endswith('/debug/psx_census.csv'))"), "(4, True)");

    std::string how;
    // The lambda returns the reply and the file check as one string, so both are taken while the
    // disk is still full. The expected 0 at the end means that the failed dump left no partial
    // file behind.
    const std::string full = on_full_disk(
        [this] {
            return run(R"({"cmd":"ws_census","start":0,"end":99,"out":"big.csv","id":7})") + "big.csv:" +
                   std::to_string(std::filesystem::exists(state_.debug_folder() / "big.csv"));
        },
        &how);
    std::printf("korvane: full disk through %s\n", how.c_str());
    EXPECT_EQ(full, "{\"id\":7,\"ok\":false,\"error\":\"census dump: cannot write file\"}\nbig.csv:0");
    EXPECT_FALSE(std::filesystem::exists(state_.debug_folder() / "big.csv"));
}

TEST_F(WsCommands, FreshFixReportsNoCheckUnlessAsked)
{
    // A total of 0 with bad at -1 says that no check was made, so it cannot be taken for a check
    // that found nothing wrong, which would report 0.
    EXPECT_EQ(run(R"({"cmd":"brolt_freshfix","on":0,"id":1})"),
              "{\"id\":1,\"ok\":true,\"freshfix\":0,\"last_refill_cols\":" +
                  std::to_string(gpu_ws_brolt_refill_cols()) + ",\"validate_total\":0,\"validate_bad\":-1}\n");
    EXPECT_EQ(gpu_ws_brolt_freshfix_get(), 0);
    // Only validate is given, so freshfix keeps the 0 from the first request. A count of 0 or more
    // shows that the check ran.
    const std::string checked = run(R"({"cmd":"brolt_freshfix","validate":1,"id":2})");
    EXPECT_EQ(json_of(checked, "(d['freshfix'],d['validate_bad']>=0)"), "(0, True)");
}

// Native-wide 16:9 on the software renderer: a 426-column surface.
TEST_F(WsCommands, WideShotsWriteTheWideSurfacesOnceNativeWideIsEngaged)
{
    display(0, 0, 320, 240);
    EXPECT_EQ(run(R"({"cmd":"wide_shot","id":1})"),
              "{\"id\":1,\"ok\":false,\"error\":\"native-wide not engaged (extra=0; need a wide game frame)\"}\n");
    // The order matters: the aspect and full 2D mode must be set before the drawing commands,
    // because the fill below is what has to reach the wide surface.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    // Sets the drawing area from 0,0 to 319,239, with y shifted left by 10 as the GPU packs it,
    // and a drawing offset of 0.
    gp0_bus({0xE3000000u, 0xE4000000u | 319u | 239u << 10, 0xE5000000u});
    gp0_bus({0x02F80000u, 0u, 256u << 16 | 320u}); // blue over the display clears the wide rows too
    // The later widths build on this extra. For 16:9 at 240 lines the surface is 240 * 16 / 9, cut
    // to 426 columns, so 106 are added to the 320.
    ASSERT_GT(ws_nw_extra(), 0);
    const std::string r = run(R"({"cmd":"wide_shot","path":"w.png","id":2})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "(list(d.keys()),d['width'],d['height'])"),
              "(['id', 'ok', 'path', 'width', 'height'], " + std::to_string(320 + ws_nw_extra()) + ", 240)");
    // The first 30 characters cover the chunk list, the size and the header fields: 8 bits per
    // channel and colour type 2, which is RGB without alpha. What follows depends on the picture.
    EXPECT_EQ(png_report(state_.debug_folder() / "w.png").substr(0, 30), "IHDR IDAT IEND 426x240 8 2 0 0");
    // screenshot runs the wide shot now.
    EXPECT_EQ(json_of(run(R"({"cmd":"screenshot","id":3})"), "(d['width'],d['path'].endswith('/psx_wide.png'))"),
              "(426, True)");
    const std::string full = run(R"({"cmd":"wide_full","path":"f.png","id":4})");
    ASSERT_TRUE(valid_json(full)) << full;
    EXPECT_EQ(json_of(full, "d['width']"), "426");
    // The display starts at x 0, so no wide surface exists for a base of 640, even with
    // native-wide engaged.
    EXPECT_EQ(run(R"({"cmd":"wide_full","base_x":640,"id":5})"),
              "{\"id\":5,\"ok\":false,\"error\":\"no wide surface (SW backend? native-wide engaged?)\"}\n");
    // Position 28 is right after the opening quote of the error text, so the message has to begin
    // with these words.
    EXPECT_EQ(run(R"({"cmd":"wide_shot","path":"/tmp/w.png","id":6})").find("path refused"), 28u);
}

} // namespace
