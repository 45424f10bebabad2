// The enhancement knobs beside widescreen: kernel blessing counters,
// scanlines, the OpenGL wide pass's ablation and fast path, frame
// interpolation's state and the text translation query.
#include "debug_commands_fixture.h"
#include "json_check.h"

#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/kernel_bless.h"
#include "frontend/presentation_setters.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_renderer.h"

#include <cstring>
#include <string>

namespace {

// The scanline setting and the fast-path switch outlive a test, so SetUp reads them and TearDown
// writes them back. The ablation mode is not saved; it is put to 0.
class EnhanceCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        scanlines_ = psx_video_get_scanlines(&strength_);
        wide_fast_ = gl_renderer_get_wide_fast();
    }
    void TearDown() override
    {
        psx_video_set_scanlines(scanlines_, strength_);
        gl_renderer_set_ws_ablate(0);
        gl_renderer_set_wide_fast(wide_fast_);
        DebugCommands::TearDown();
    }
    int scanlines_ = 0, wide_fast_ = 0;
    float strength_ = 0.0f;
};

// Nine kernel bodies of 16 bytes in a window copied from ROM offset 0x10000:
// four blessed, two mismatched, eight native hits, six verifies and one
// invalidation, so every counter differs from the others.
TEST_F(EnhanceCommands, KernelBlessReportsTheSixCounters)
{
    PsxKernelBody bodies[9];
    // Body i has its entry and its start at 0x500 + 16i and ends 16 bytes further on, so the nine
    // bodies cover 0x500 to 0x58F.
    for (uint32_t i = 0; i < 9; i++)
        bodies[i] = {0x500u + 0x10u * i, 0x500u + 0x10u * i, 0x510u + 0x10u * i};
    const PsxBiosImage image = {0x500, 0x600, 0x10000, 0, 0, 0x80000, 0, 0, "", "BLESSTEST", 0};
    const PsxBiosBackend backend = {&image, nullptr, nullptr, bodies, 9};
    const PsxBiosBackend *was_active = psx_bios_active;
    uint8_t *ram = memory_get_ram_ptr();
    uint8_t saved[0x100];
    std::memcpy(saved, ram + 0x500, sizeof saved);
    for (uint32_t a = 0x500; a < 0x600; a++)
        ram[a] = psx_read_byte_raw(0x1FC10000u + (a - 0x500));
    // 0x548 lies in body 4, which covers 0x540 to 0x54F, and 0x55C in body 5, which covers 0x550
    // to 0x55F. One changed byte is enough for a mismatch.
    ram[0x548] ^= 0xFF; // bodies 4 and 5 differ from their ROM bytes
    ram[0x55C] ^= 0xFF;
    ASSERT_TRUE(psx_bios_activate(&backend));
    psx_kernel_bless_reset_for_boot();

    // The first question about a body compares it with the ROM: six verifies, four hits, two
    // mismatches. Bodies 6 to 8 are not asked about, so clean and mismatch do not add up to the
    // nine entries.
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(psx_kernel_bless_dispatchable(bodies[i].entry), i < 4 ? 1 : 0);
    // Body 0 is already blessed, so four more questions bring the hits to 8 and leave the verifies
    // at 6.
    for (int i = 0; i < 4; i++)
        psx_kernel_bless_dispatchable(bodies[0].entry);
    // A write inside body 3 takes its blessing away, so clean falls from 4 to 3.
    kbless_note_write(bodies[3].start + 4);
    EXPECT_EQ(run(R"({"cmd":"kernel_bless","id":1})"),
              "{\"id\":1,\"ok\":true,\"entries\":9,\"clean\":3,\"mismatch\":2,\"native_hits\":8,\"verifies\":6,"
              "\"invalidations\":1}\n");

    psx_kernel_bless_reset_for_boot();
    // The backend, its image and its bodies are locals of this test, so the backend must not stay
    // active after the return, even when there was none before.
    if (was_active)
        psx_bios_activate(was_active);
    else
        psx_bios_deactivate();
    std::memcpy(ram + 0x500, saved, sizeof saved);
}

TEST_F(EnhanceCommands, ScanlineStrengthChangesOnlyForAPercentInRange)
{
    psx_video_set_scanlines(0, 0.35f);
    // The rows run in order, each on the state the one before left. A percent of 150 or -4 leaves
    // the strength alone, though an "on" in the same request still counts; 0 and 100 are the
    // accepted ends.
    const struct {
        const char *request, *reply;
        int on;
    } rows[] = {
        {R"({"cmd":"scanline","id":1})", "\"scanlines\":0,\"strength_pct\":35}", 0},
        {R"({"cmd":"scanline","on":1,"pct":150,"id":1})", "\"scanlines\":1,\"strength_pct\":35}", 1},
        {R"({"cmd":"scanline","pct":-4,"id":1})", "\"scanlines\":1,\"strength_pct\":35}", 1},
        {R"({"cmd":"scanline","pct":0,"id":1})", "\"scanlines\":1,\"strength_pct\":0}", 1},
        {R"({"cmd":"scanline","on":0,"pct":100,"id":1})", "\"scanlines\":0,\"strength_pct\":100}", 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(run(r.request), std::string("{\"id\":1,\"ok\":true,") + r.reply + "\n") << r.request;
        EXPECT_EQ(psx_video_get_scanlines(nullptr), r.on);
    }
}

TEST_F(EnhanceCommands, GlWidePassKnobsStoreWhatTheRendererKeeps)
{
    EXPECT_EQ(run(R"({"cmd":"gl_ws_ablate","mode":2,"id":1})"), "{\"id\":1,\"ok\":true,\"mode\":2}\n");
    EXPECT_EQ(run(R"({"cmd":"gl_ws_ablate","id":2})"), "{\"id\":2,\"ok\":true,\"mode\":2}\n");
    // A mode of 7 is stored as 0 and does not leave the earlier 2 in place; below, an "on" of 5 is
    // stored as 1.
    EXPECT_EQ(run(R"({"cmd":"gl_ws_ablate","mode":7,"id":3})"), "{\"id\":3,\"ok\":true,\"mode\":0}\n");
    EXPECT_EQ(run(R"({"cmd":"gl_wide_fast","on":0,"id":4})"), "{\"id\":4,\"ok\":true,\"on\":0}\n");
    EXPECT_EQ(run(R"({"cmd":"gl_wide_fast","on":5,"id":5})"), "{\"id\":5,\"ok\":true,\"on\":1}\n");
    // The state's values are not fixed here, so the test looks at the reply's shape: valid JSON,
    // its first keys and a figure with three decimals.
    const std::string interp = run(R"({"cmd":"gl_interp","id":6})");
    EXPECT_TRUE(JsonChecker::check(interp).valid) << interp;
    EXPECT_EQ(interp.rfind("{\"id\":6,\"ok\":true,\"enabled\":", 0), 0u) << interp;
    EXPECT_NE(interp.find(".000,\"target_hz\":"), std::string::npos) << "three decimals: " << interp;
}

TEST_F(EnhanceCommands, XlateEmbedsTheTranslationModulesJsonAndRefusesALongSub)
{
    const std::string stats = run(R"({"cmd":"xlate","id":1})");
    const JsonTop top = JsonChecker::check(stats);
    EXPECT_TRUE(top.valid) << stats;
    EXPECT_EQ(stats.rfind("{\"id\":1,\"ok\":true,\"xlate\":\n{\"lang\":", 0), 0u) << stats;
    EXPECT_EQ(run(R"({"cmd":"xlate","sub":"todo","id":2})"), "{\"id\":2,\"ok\":true,\"xlate\":\n[]\n}\n");
    // This name has 32 characters, one too many. The next one has 31 and must pass the length
    // check and bring back valid JSON.
    EXPECT_EQ(run(R"({"cmd":"xlate","sub":"stats_and_then_some_more_text_32","id":3})"),
              "{\"id\":3,\"ok\":false,\"error\":\"sub too long (at most 31 characters)\"}\n");
    EXPECT_TRUE(JsonChecker::check(run(R"({"cmd":"xlate","sub":"stats_and_then_some_more_text_3","id":4})")).valid);
}

} // namespace
