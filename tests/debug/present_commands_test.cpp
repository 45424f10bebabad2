// The presentation commands without a GPU renderer: the host's present
// ring, the OpenGL rings as recorded, the dispatch tail, the display ring
// and its pictures, the CPU-side screenshots with their PNG encoding read
// back by python3, the fixed VRAM window, path confinement, a full disk,
// and the staged present shot's refusals.
#include "gpu_commands_fixture.h"

#include "debug/frame_recorder.h"
#include "debug/trace_store.h"
#include "debug/debug_output_path.h"
#include "dispatch/fntrace.h"
#include "frontend/diag_rings.h"
#include "frontend/host_video.h"
#include "frontend/present_shot.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_internal.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

// The path rule's refusal as it stands inside a reply.
std::string escaped_rule()
{
    // Replies are JSON, so a quote inside the rule arrives as a backslash and a quote. Only quotes
    // are converted here, so a backslash or control character added to the rule would need
    // handling in this loop too.
    std::string out;
    for (const char *p = DEBUG_OUTPUT_PATH_RULE; *p; p++)
        out += *p == '"' ? std::string("\\\"") : std::string(1, *p);
    return out;
}
const std::string k_escaped_rule = escaped_rule();

// The rings and the recorder outlive a single test, so they are emptied on both sides of each one.
// That is what lets the tests assert absolute totals, slot contents and frame ranges.
class PresentCommands : public GpuDebugCommands {
protected:
    void SetUp() override
    {
        GpuDebugCommands::SetUp();
        diag_rings_reset();
        frame_recorder_reset();
        saved_history_ = debug_trace_store()->history_count;
    }
    void TearDown() override
    {
        diag_rings_reset();
        frame_recorder_reset();
        debug_trace_store()->history_count = saved_history_;
        // Drops a shot that a test staged but did not take, so the next test starts with nothing
        // staged.
        present_shot_reset();
        GpuDebugCommands::TearDown();
    }
    // The frame recorder's record of host frame `frame`.
    static void record_frame(uint64_t frame)
    {
        // The recorder takes its frame number from s_frame_count, so the count has to be set
        // before the call. The count stays at this value afterwards.
        s_frame_count = frame;
        debug_server_record_frame();
    }
    // pattern() as a picture: w x h display pixels from VRAM (x, y).
    static std::vector<uint8_t> pattern_rgb(int x, int y, int w, int h)
    {
        // Rows run top to bottom with three bytes per pixel. The masks wrap the coordinates at the
        // 1024 x 512 edges of VRAM: with y = 500, r = 12 gives (500 + 12) & 511 = 0, so the
        // picture continues from the top row.
        std::vector<uint8_t> rgb;
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
                rgb_of(pattern((x + c) & 1023, (y + r) & 511), rgb);
        return rgb;
    }
    uint64_t saved_history_ = 0;
};

TEST_F(PresentCommands, PresentRingListsTheLastNRecordsOldestFirst)
{
    // The ring keeps 4096 records, so 5000 commits push out the oldest 904. The tag cycles through
    // i % 5 and the last width through i % 7, which makes each listed record traceable to its i.
    for (int i = 0; i < 5000; i++) {
        s_frame_count = (uint64_t)i;
        present_ring_commit(i % 5, 320, 240, 320 + i % 7);
    }
    // A count of 0 still lists one record, the newest.
    const std::string one = run(R"({"cmd":"present_ring","n":0,"id":1})");
    ASSERT_TRUE(valid_json(one)) << one;
    // For i = 4999 the tag is 4999 % 5 = 4, which has no name and prints as '?', and the width is
    // 320 + 4999 % 7 = 321. The 5999 is 4999 - (-1000).
    EXPECT_EQ(json_of(one, "(d['total'],d['events'])"),
              "(5000, [[4999, 4999, '?', 321, 320, 240, 0, 0, 0, 5999, 0, 0, 0]])"); // no tag since frame -1000
    const std::string all = run(R"({"cmd":"present_ring","n":10000,"id":2})");
    // The request for 10000 is cut to the 4096 records held, starting at 5000 - 4096 = 904. Since
    // 904 % 5 = 4, the names begin with '?' and then run through tags 0 to 3.
    EXPECT_EQ(json_of(all, "(len(d['events']),d['events'][0][0],[e[2] for e in d['events'][:5]])"),
              "(4096, 904, ['?', 'blank', 'native43', 'wide', 'canonical'])");
    EXPECT_EQ(json_of(run(R"({"cmd":"present_ring","id":3})"), "len(d['events'])"), "300");
}

TEST_F(PresentCommands, GlRingsListWhatTheRendererRecorded)
{
    korvane_gl::gl_coh_clear();
    // The totals are taken as a baseline and later compared as differences, so records made before
    // this test do not matter.
    const uint64_t coh0 = gl_renderer_coh_total(), pres0 = gl_renderer_pres_total();
    s_frame_count = 40;
    // Each record is stamped with the frame count at the moment it is made, so s_frame_count is
    // moved between the two calls to give the frame_min filter something to separate.
    korvane_gl::coh_record(korvane_gl::COH_FILL, 1, 2, 3, 4);
    s_frame_count = 41;
    korvane_gl::coh_record(korvane_gl::COH_PACK, -5, 6, 7, 8);
    korvane_gl::pres_record(GL_PRES_CPU, 0, 0, 320, 240, 10, 20, 640, 480);
    const std::string coh = run(R"({"cmd":"gl_coh_ring","n":2,"id":1})");
    ASSERT_TRUE(valid_json(coh)) << coh;
    EXPECT_EQ(json_of(coh, "[e[1:] for e in d['events']]"), "[[40, 'fill', 1, 2, 3, 4], [41, 'pack', -5, 6, 7, 8]]");
    // The first member of an event is its serial number counted from 0. With the last two records
    // listed, the first of them has serial total - 2.
    EXPECT_EQ(json_of(coh, "d['total']-d['events'][0][0]"), "2");
    EXPECT_EQ(json_of(run(R"({"cmd":"gl_coh_ring","n":2,"frame_min":41,"id":2})"), "[e[2] for e in d['events']]"),
              "['pack']");
    // The filter empties the list but not the total, which still counts everything recorded.
    EXPECT_EQ(json_of(run(R"({"cmd":"gl_coh_ring","frame_min":1000,"id":3})"), "(d['total']>=2,d['events'])"),
              "(True, [])");
    const std::string pres = run(R"({"cmd":"gl_present_ring","n":1,"id":4})");
    ASSERT_TRUE(valid_json(pres)) << pres;
    // Member 3 is a clock value that cannot be predicted, so it is only required not to lie after
    // the reply's own now_ms. The eight coordinates come back as two lists of four.
    EXPECT_EQ(json_of(pres, "(d['total']-d['events'][0][0],d['events'][0][1:3],d['events'][0][4:6],"
                            "d['now_ms']>=d['events'][0][3])"),
              "(1, [41, 'cpu'], [[0, 0, 320, 240], [10, 20, 640, 480]], True)");
    EXPECT_GE(gl_renderer_coh_total(), coh0 + 2);
    EXPECT_GE(gl_renderer_pres_total(), pres0 + 1);
}

TEST_F(PresentCommands, DispRingListsTheNewestDispatchTransfersOldestFirst)
{
    // The dispatch tail is a plain global array, so its contents and sequence number are copied
    // out and put back at the end.
    const uint64_t saved_seq = g_disp_tail_seq;
    DispTailRecord saved[DISP_TAIL_RECORDS];
    std::memcpy(saved, g_disp_tail, sizeof saved);
    // Record s goes to slot s % DISP_TAIL_RECORDS, the layout the command reads back. The target
    // encodes s: record 197 gets 0x80010000 + 197 * 4 = 0x80010314 and cycle 1197.
    for (uint64_t s = 0; s < 200; s++)
        g_disp_tail[s % DISP_TAIL_RECORDS] = DispTailRecord{1000 + s, 0x80010000u + (uint32_t)s * 4, 0x80020000u,
                                                            0x801FFF00u};
    // The sequence number is that of the next record to be written, so 200 means that 0 to 199
    // have been recorded.
    g_disp_tail_seq = 200;
    const std::string r = run(R"({"cmd":"disp_ring","count":3,"id":1})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "(d['total'],[(e['seq'],e['cycle'],e['target']) for e in d['entries']])"),
              "(200, [(197, 1197, '0x80010314'), (198, 1198, '0x80010318'), (199, 1199, '0x8001031C')])");
    // The 1000 asked for is cut to the 128 slots, and the oldest survivor is 200 - 128 = 72.
    EXPECT_EQ(json_of(run(R"({"cmd":"disp_ring","count":1000,"id":2})"), "(len(d['entries']),d['entries'][0]['seq'])"),
              "(128, 72)");
    g_disp_tail_seq = saved_seq;
    std::memcpy(g_disp_tail, saved, sizeof saved);
}

TEST_F(PresentCommands, DisplayRingCommandsAnswerFromAnUnstartedRing)
{
    EXPECT_EQ(run(R"({"cmd":"display_ring_stats","id":1})"),
              "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
    // The order of the checks shows in these rows: a missing argument is reported before the state
    // of the ring, and only a complete request gets as far as "not started".
    const struct {
        const char *request, *error;
    } cases[] = {
        {R"({"cmd":"display_ring_get","path":"a.png","id":2})", "missing frame"},
        {R"({"cmd":"display_ring_get","frame":3,"id":2})", "missing path"},
        {R"({"cmd":"display_ring_get","frame":3,"path":"a.png","id":2})", "display ring not started"},
        {R"({"cmd":"display_ring_aux","frame":3,"path":"a.raw","id":2})", "display ring not started"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.request), std::string("{\"id\":2,\"ok\":false,\"error\":\"") + c.error + "\"}\n") << c.request;
    EXPECT_FALSE(std::filesystem::exists(state_.debug_folder())) << "nothing written, no folder made";
}

TEST_F(PresentCommands, DisplayRingPicturesAreTheRecordedFramesWordsStraight)
{
    display(100, 300, 64, 32);
    upload_pattern(100, 300, 64, 32);
    record_frame(70);
    // The white fill covers x 96 to 175 and y 300 to 331, the whole displayed area. The picture of
    // frame 70 can match the pattern only if it comes from a copy made when the frame was
    // recorded.
    gp0_bus({0x02FFFFFFu, 300u << 16 | 96u, 32u << 16 | 80u}); // VRAM changes after the recording
    record_frame(71);
    EXPECT_EQ(run(R"({"cmd":"display_ring_stats","id":1})"),
              "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":2,\"oldest_frame\":70,\"newest_frame\":71}\n");
    const std::string r = run(R"({"cmd":"display_ring_get","frame":70,"path":"ring/f70.png","id":2})");
    ASSERT_TRUE(valid_json(r)) << r;
    // Python keeps the order of JSON keys, so comparing the key list pins the order of the members
    // in the reply as well as their names.
    EXPECT_EQ(json_of(r, "(list(d.keys()),d['width'],d['height'],d['path'].endswith('/debug/ring/f70.png'))"),
              "(['id', 'ok', 'frame', 'path', 'width', 'height'], 64, 32, True)");
    const std::string expected = expected_rgb(pattern_rgb(100, 300, 64, 32));
    // Each row is one filter byte and 64 * 3 colour bytes, so 32 * 193 = 6176 bytes fit in a
    // single stored block. The F marks the final block.
    EXPECT_EQ(png_report(state_.debug_folder() / "ring/f70.png", expected),
              "IHDR IDAT IEND 64x32 8 2 0 0 0 7801 blocks 6176F crc ok nlen ok adler ok filters ok pixels ok");

    const std::string aux = run(R"({"cmd":"display_ring_aux","frame":70,"path":"f70.raw","id":3})");
    EXPECT_EQ(json_of(aux, "(d['frame'],d['vram_words'])"), "(70, 524288)");
    const std::string raw = DebugStateDir::read(state_.debug_folder() / "f70.raw");
    // The raw copy is the whole of VRAM: 1024 * 512 = 524288 words of two bytes.
    ASSERT_EQ(raw.size(), 1048576u);
    uint16_t word = 0;
    // Word (120, 310) lies inside the area filled with white after the recording, so finding the
    // pattern here shows that the raw copy is also the one from frame 70.
    std::memcpy(&word, raw.data() + 2 * (310 * 1024 + 120), 2);
    EXPECT_EQ(word, pattern(120, 310));

    // Frames share slots modulo 64, and 134 % 64 = 70 % 64 = 6. A lookup by slot alone would
    // return the picture of frame 70, so the frame number held in the slot has to match.
    EXPECT_EQ(run(R"({"cmd":"display_ring_get","frame":134,"path":"x.png","id":4})"),
              "{\"id\":4,\"ok\":false,\"error\":\"frame not in display ring\"}\n")
        << "slot 6 holds frame 70";
    // Frame 70 is in the ring, so the path is the only reason left for a refusal.
    EXPECT_EQ(run(R"({"cmd":"display_ring_get","frame":70,"path":"/tmp/x.png","id":5})"),
              "{\"id\":5,\"ok\":false,\"error\":\"" + k_escaped_rule + "\"}\n");
    gp1_bus({0x08000011u}); // 24-bit
    // The frame is still recorded in 24-bit mode; it is the request for its picture that is
    // refused.
    record_frame(72);
    EXPECT_EQ(run(R"({"cmd":"display_ring_get","frame":72,"path":"x.png","id":6})"),
              "{\"id\":6,\"ok\":false,\"error\":\"frame is 24bpp scanout (unsupported)\"}\n");
}

// The acceptance picture: 320 x 240 at (64, 16) is 240 rows of 961 bytes,
// 230,640 in all, carried in four stored blocks.
TEST_F(PresentCommands, ScreenshotFileWritesTheDisplayAsStoredBlocksPythonReadsBack)
{
    display(64, 16, 320, 240);
    upload_pattern(64, 16, 320, 240);
    const std::string r = run(R"({"cmd":"screenshot_file","path":"shots/a.png","id":1})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "(list(d.keys()),d['width'],d['height'])"), "(['id', 'ok', 'path', 'width', 'height'], 320, 240)");
    const std::string expected = expected_rgb(pattern_rgb(64, 16, 320, 240));
    // A stored block holds at most 65535 bytes, so 230,640 splits into three full blocks, 196,605
    // bytes, and a last one of 34,035.
    EXPECT_EQ(png_report(state_.debug_folder() / "shots/a.png", expected),
              "IHDR IDAT IEND 320x240 8 2 0 0 0 7801 blocks 65535,65535,65535,34035F crc ok nlen ok adler ok "
              "filters ok pixels ok");

    display(8, 500, 16, 16); // rows 500..511 then 0..3
    // The upload is split where the display crosses the last row: 12 rows from 500 and 4 from 0.
    // The picture is then 16 * 49 = 784 bytes.
    upload_pattern(8, 500, 16, 12);
    upload_pattern(8, 0, 16, 4);
    run(R"({"cmd":"screenshot_file","path":"small.png","id":2})");
    EXPECT_EQ(png_report(state_.debug_folder() / "small.png", expected_rgb(pattern_rgb(8, 500, 16, 16))),
              "IHDR IDAT IEND 16x16 8 2 0 0 0 7801 blocks 784F crc ok nlen ok adler ok filters ok pixels ok");
    // Under the software renderer screenshot is the CPU-side picture.
    const std::string s = run(R"({"cmd":"screenshot","id":3})");
    // Without a path the command uses its own file name, and the width of 16 shows that it
    // pictures the display as set just above.
    EXPECT_EQ(json_of(s, "(list(d.keys()),d['width'],d['path'].endswith('/debug/psx_screenshot.png'))"),
              "(['id', 'ok', 'path', 'width', 'height'], 16, True)");
}

TEST_F(PresentCommands, PicturesRefusePathsOutsideTheDebugFolderAndCreateNothing)
{
    // The display is on, so nothing but the path can cause the refusals below.
    display(0, 0, 64, 32);
    const std::string outside = (state_.dir() / "outside.png").string();
    // Each row breaks the rule differently: an absolute path, a leading "..", a ".." that climbs
    // out after entering a folder, an absolute path into the state directory beside the debug
    // folder, and a relative name one character too long.
    const std::string requests[] = {
        R"({"cmd":"screenshot_file","path":"/tmp/korvane_r88_x.png","id":1})",
        R"({"cmd":"screenshot_file","path":"../outside.png","id":1})",
        R"({"cmd":"screenshot_hires","path":"a/../../outside.png","id":1})",
        R"({"cmd":"dump_buffer","path":")" + outside + R"(","id":1})",
        R"({"cmd":"screenshot_file","path":")" + std::string(512, 'n') + R"(","id":1})",
    };
    for (const std::string &q : requests)
        EXPECT_EQ(run(q), "{\"id\":1,\"ok\":false,\"error\":\"" + k_escaped_rule + "\"}\n") << q.substr(0, 80);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists("/tmp/korvane_r88_x.png"));
    EXPECT_TRUE(debug_files().empty());
    // A name of exactly 511 characters is the longest taken.
    std::string name;
    // The name is cut into folders because Linux limits one path component to 255 bytes. Four
    // times 100 characters, then 107 and the 4 of ".png", make 511; the leading m further down
    // makes 512.
    for (int i = 0; i < 4; i++)
        name += std::string(99, 'n') + "/";
    name += std::string(107, 'n') + ".png";
    ASSERT_EQ(name.size(), 511u);
    EXPECT_TRUE(valid_json(run(R"({"cmd":"screenshot_file","path":")" + name + R"(","id":2})")));
    EXPECT_TRUE(std::filesystem::exists(state_.debug_folder() / name));
    EXPECT_EQ(run(R"({"cmd":"screenshot_file","path":"m)" + name + R"(","id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"" + k_escaped_rule + "\"}\n");
}

TEST_F(PresentCommands, EchoedPathsAreEscaped)
{
    display(0, 0, 16, 16);
    // The request text carries two backslashes and they are taken as they stand, not decoded to
    // one. The file name therefore holds both, and the reply escapes each so that a JSON reader
    // gets the same two back.
    const std::string r = run(R"({"cmd":"screenshot_file","path":"back\\slash.png","id":1})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "d['path'].rsplit('/',1)[1]"), "back\\\\slash.png");
    EXPECT_TRUE(std::filesystem::exists(state_.debug_folder() / "back\\\\slash.png"));
}

// A name that is not UTF-8 is refused by every command that writes a file a
// client names, before anything is made; bytes that are not UTF-8 elsewhere
// in an echoed path (here the state directory's own name) come back as
// U+FFFD, so a strict reader takes every reply.
TEST_F(PresentCommands, NamesThatAreNotUtf8AreRefusedAndEchoedPathsStayUtf8)
{
    display(0, 0, 16, 16);
    const char *commands[] = {"event_ring_dump", "overlay_fp_dump", "screenshot_file"};
    for (const char *cmd : commands) {
        SCOPED_TRACE(cmd);
        const std::string reply = run(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"\xFF\xFE.json\",\"id\":1}");
        EXPECT_EQ(reply, "{\"id\":1,\"ok\":false,\"error\":\"" + k_escaped_rule + "\"}\n");
        EXPECT_TRUE(valid_json(reply));
    }
    EXPECT_TRUE(debug_files().empty());

    // The byte FF is allowed in a Linux file name but cannot occur in UTF-8, so this folder gives
    // an echoed path that the name rule has no say over.
    const std::filesystem::path odd = state_.dir() / "st\xFF";
    std::filesystem::create_directories(odd);
    debug_output_set_state_dir(odd.c_str());
    // EF BF BD is U+FFFD in UTF-8. Only the bad byte is replaced; the valid two-byte letter in the
    // client's name has to come through unchanged.
    const std::string shown = (state_.dir() / "st\xEF\xBF\xBD" / "debug").string();
    for (const char *cmd : commands) {
        SCOPED_TRACE(cmd);
        const std::string reply = run(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"x\xC3\xA9\",\"id\":2}");
        const JsonValue v = JsonReader::parse(reply);
        ASSERT_TRUE(v.valid()) << reply;
        // The commands do not agree on the member that holds the path, so whichever one the reply
        // has is used.
        const JsonValue &path = v.has("file") ? v["file"] : v["path"];
        EXPECT_EQ(path.text, shown + "/x\xC3\xA9");
        // The replacement is for the reply only: on disk the folder keeps its real name with the
        // FF byte.
        EXPECT_TRUE(std::filesystem::exists(odd / "debug" / "x\xC3\xA9"));
        // The commands write the same name in turn, so the file is removed to make the next
        // existence check prove a new write.
        std::filesystem::remove(odd / "debug" / "x\xC3\xA9");
    }
    // The later checks and the teardown work on the fixture's directory, so the output is pointed
    // back at it.
    debug_output_set_state_dir(state_.dir().c_str());
}

// Each writer on a full disk: the picture, the fixed VRAM window and the
// raw VRAM copy answer the write error, and neither the file nor its
// temporary is left.
TEST_F(PresentCommands, AFullDiskAnswersAnErrorAndLeavesNoFile)
{
    display(0, 0, 320, 240);
    // Puts frame 5 in the display ring; without it the display_ring_aux row would be refused
    // before any write is tried.
    record_frame(5);
    const struct {
        const char *request, *file;
    } rows[] = {
        {R"({"cmd":"screenshot_file","path":"full.png","id":7})", "full.png"},
        {R"({"cmd":"dump_buffer","path":"buf.png","id":7})", "buf.png"},
        {R"({"cmd":"display_ring_aux","frame":5,"path":"vram.raw","id":7})", "vram.raw"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.request);
        std::string how;
        // The files are counted inside the callback, while the disk is still full, and the count
        // is appended to the reply so that both come back as one string.
        const std::string answer = on_full_disk(
            [&] { return run(row.request) + "files:" + std::to_string(debug_files().size()); }, &how);
        std::printf("korvane: full disk through %s\n", how.c_str());
        // Only the start and the end of the error are compared, since the text between them is not
        // fixed here. The "files:0" after the reply covers a leftover temporary as well as the
        // file.
        EXPECT_EQ(answer.rfind("{\"id\":7,\"ok\":false,\"error\":\"cannot write file: ", 0), 0u) << answer;
        EXPECT_NE(answer.find("\"}\nfiles:0"), std::string::npos) << answer;
        EXPECT_FALSE(std::filesystem::exists(state_.debug_folder() / row.file));
    }
}

TEST_F(PresentCommands, DumpBufferTakesRowsFromYWrappingAt512)
{
    // From y = 400 there are 112 rows to the bottom of VRAM, and the other 128 of the 240 come
    // from row 0 on. Both parts are uploaded so that each row of the picture can be checked.
    upload_pattern(0, 400, 512, 112);
    upload_pattern(0, 0, 512, 128);
    const std::string r = run(R"({"cmd":"dump_buffer","y":400,"path":"buf.png","id":1})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "(list(d.keys()),d['y'])"), "(['id', 'ok', 'path', 'y'], 400)");
    std::vector<uint8_t> rgb = pattern_rgb(0, 400, 512, 112);
    const std::vector<uint8_t> top = pattern_rgb(0, 0, 512, 128);
    rgb.insert(rgb.end(), top.begin(), top.end());
    // 240 rows of 1 + 512 * 3 = 1537 bytes make 368,880: five full blocks and 41,205 bytes.
    EXPECT_EQ(png_report(state_.debug_folder() / "buf.png", expected_rgb(rgb)),
              "IHDR IDAT IEND 512x240 8 2 0 0 0 7801 blocks 65535,65535,65535,65535,65535,41205F crc ok nlen ok "
              "adler ok filters ok pixels ok");
}

TEST_F(PresentCommands, HiresOnTheSoftwareRendererIsTheDisplayAtScaleOne)
{
    display(64, 16, 64, 48);
    upload_pattern(64, 16, 64, 48);
    const std::string r = run(R"({"cmd":"screenshot_hires","id":1})");
    ASSERT_TRUE(valid_json(r)) << r;
    EXPECT_EQ(json_of(r, "(list(d.keys()),d['width'],d['height'],d['scale'])"),
              "(['id', 'ok', 'path', 'width', 'height', 'scale'], 64, 48, 1)");
    // The renderer's own picture: its expansion repeats the top bits.
    std::vector<uint8_t> rgb;
    // Here a five-bit channel is widened by repeating its top bits below: 248 becomes 248 | 7 =
    // 255, while 8 stays 8. The plain screenshot leaves the low three bits at 0.
    for (uint8_t v : pattern_rgb(64, 16, 64, 48))
        rgb.push_back((uint8_t)(v | v >> 5));
    EXPECT_EQ(png_report(state_.debug_folder() / "psx_screenshot_hires.png", expected_rgb(rgb)),
              "IHDR IDAT IEND 64x48 8 2 0 0 0 7801 blocks 9264F crc ok nlen ok adler ok filters ok pixels ok");
    gp1_bus({0x08000011u});
    EXPECT_EQ(run(R"({"cmd":"screenshot_hires","id":2})"),
              "{\"id\":2,\"ok\":false,\"error\":\"24bpp scanout (unsupported)\"}\n");
    gp1_bus({0x03000001u}); // display off
    EXPECT_EQ(run(R"({"cmd":"screenshot_file","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"display disabled\"}\n");
    // The 24-bit mode is still set, so this answer also shows that the disabled display is checked
    // before the colour depth.
    EXPECT_EQ(run(R"({"cmd":"screenshot_hires","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"display disabled\"}\n");
}

TEST_F(PresentCommands, HiresAtScaleTwoIsTheRenderersScaledPicture)
{
    gr_set_scale(2);
    display(0, 0, 32, 16);
    // Opens the drawing area to the whole of VRAM and sets the drawing offset to 0.
    gp0_bus({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u});
    // Two 16 x 16 fills side by side make the 32 x 16 display. At scale 2 their border moves from
    // x = 16 to x = 32, which is where the expected picture changes colour.
    gp0_bus({0x020000F8u, 0u, 16u << 16 | 16u, 0x02F80000u, 16u, 16u << 16 | 16u}); // red | blue
    const std::string r = run(R"({"cmd":"screenshot_hires","path":"x2.png","id":1})");
    // The scale is put back as soon as the picture is taken, before any check can end the test.
    gr_set_scale(1);
    EXPECT_EQ(json_of(r, "(d['width'],d['height'],d['scale'])"), "(64, 32, 2)");
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            rgb_of(x < 32 ? 0x001F : 0x7C00, rgb);
    for (uint8_t &v : rgb)
        v = (uint8_t)(v | v >> 5);
    EXPECT_EQ(png_report(state_.debug_folder() / "x2.png", expected_rgb(rgb)),
              "IHDR IDAT IEND 64x32 8 2 0 0 0 7801 blocks 6176F crc ok nlen ok adler ok filters ok pixels ok");
}

TEST_F(PresentCommands, PresentShotRefusalsAnswerErrorsAndNeverStage)
{
    present_shot_set_state_dir(state_.dir().c_str());
    // Kept to show that neither the refusals nor the staging itself moves the sequence number:
    // both replies further down must still carry this value.
    const unsigned seq = present_shot_seq();
    const std::string path_refused =
        "present_shot path refused: a relative name of at most 511 characters inside the screenshots folder, "
        "without \\\"..\\\"";
    for (const std::string &q : {std::string(R"({"cmd":"present_shot","path":"../a.png","id":1})"),
                                 std::string(R"({"cmd":"present_shot","path":"/tmp/a.png","id":1})"),
                                 R"({"cmd":"present_shot","path":")" + std::string(512, 'p') + R"(","id":1})"})
        EXPECT_EQ(run(q), "{\"id\":1,\"ok\":false,\"error\":\"" + path_refused + "\"}\n") << q.substr(0, 60);
    char taken[4096];
    EXPECT_EQ(present_shot_take(taken, sizeof taken), 0) << "nothing staged";
    // The path is left out here, so the headless state is the only cause of the refusal. The flag
    // is cleared again before a shot is really staged.
    g_headless = 1;
    EXPECT_EQ(run(R"({"cmd":"present_shot","id":2})"),
              "{\"id\":2,\"ok\":false,\"error\":\"present_shot unavailable (headless, or the Vulkan backend which "
              "has no present readback)\"}\n");
    g_headless = 0;
    EXPECT_EQ(run(R"({"cmd":"present_shot_seq","id":3})"),
              "{\"id\":3,\"ok\":true,\"seq\":" + std::to_string(seq) + ",\"wrote\":0}\n");
    const std::string staged = run(R"({"cmd":"present_shot","id":4})");
    EXPECT_EQ(staged, "{\"id\":4,\"ok\":true,\"path\":\"psx_present_shot.png\",\"staged\":true,\"seq\":" +
                          std::to_string(seq) + "}\n");
    // Taking the shot hands over the full path inside the screenshots folder, while the reply
    // showed only the relative name.
    ASSERT_EQ(present_shot_take(taken, sizeof taken), 1);
    EXPECT_EQ(std::string(taken), (state_.dir() / "screenshots/psx_present_shot.png").string());
}

} // namespace
