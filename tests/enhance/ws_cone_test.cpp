// The aspect cone's decisions over time (hysteresis, the queue guard, the
// object memory and its 4:3 reset) and the angle sites.
#include "ws_fixture.h"

#include "core/memory.h"
#include "enhance/ws_cone.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_interp_sites.h"

#include <vector>

namespace {

constexpr uint32_t SITE = 0x80050000u;
constexpr uint32_t SLT = 0x0109502Au; // slt t2, t0, t1
constexpr uint32_t FORWARD = 0x80012000u;
constexpr uint32_t QUEUE = 0x80012100u;
constexpr uint32_t OBJECTS = 0x80014000u;
constexpr int32_t COS45 = 724;

/* The camera looks along +z. At depth 100 a 45-degree cone reaches x 100;
** widened by 53 pixels it reaches 133, by 53 + 20 pixels of hysteresis 145. */
class WsCone : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        psx_write_word(FORWARD, 4096u << 16); // x 0, z 4096
        psx_write_word(FORWARD + 4, 0);       // y 0
        squash_16_9_widened();
    }
    /* One cone site; queue 0 takes object type 3 with the given capacity. */
    static void cone(int queue_guard, int capacity = 0, int reserve = 0)
    {
        const uint32_t pc = SITE, insn = SLT, count_addrs[3] = {QUEUE, 0, 0}, masks[3] = {1u << 3, 0, 0};
        const int32_t cosine = COS45, guard = queue_guard, caps[3] = {capacity, 0, 0};
        gpu_ws_set_aspect_cone(&pc, &insn, &cosine, nullptr, nullptr, nullptr, nullptr, &guard, 1, FORWARD, 8, 20,
                               reserve, count_addrs, caps, masks);
    }
    /* The decision for an object the game itself rejects, at lateral x. */
    static int rejected(uint32_t object, int32_t x) { return psx_ws_aspect_cone_result(SITE, 1, object, x, 100, 0); }
    static GpuWsAspectConeSiteDebug site_counts()
    {
        GpuWsAspectConeSiteDebug d{};
        EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE, &d), 1);
        return d;
    }
};

TEST_F(WsCone, AnObjectKeptLastTimeStaysKeptWithinTheHysteresisMargin)
{
    cone(0);
    const uint32_t a = OBJECTS, b = OBJECTS + 0x100;
    EXPECT_EQ(rejected(a, 130), 0);  // inside the widened cone
    EXPECT_EQ(rejected(a, 140), 0);  // past it, within hysteresis
    EXPECT_EQ(rejected(b, 140), 1);  // never kept: outside
    EXPECT_EQ(rejected(a, 150), 1);  // past the hysteresis margin
    EXPECT_EQ(rejected(a, 140), 1);  // no longer kept
    EXPECT_EQ(psx_ws_aspect_cone_result(SITE, 0, b, 500, 100, 0), 0) << "the game's own keep";
    const GpuWsAspectConeSiteDebug d = site_counts();
    EXPECT_EQ(d.pc, (SITE & 0x1FFFFFFFu) | 0x80000000u);
    EXPECT_EQ(d.calls, 6u);
    EXPECT_EQ(d.visible_keep, 1u);
    EXPECT_EQ(d.hysteresis_keep, 1u);
    EXPECT_EQ(d.outside_reject, 3u);
    EXPECT_EQ(d.vanilla_keep, 1u);
}

TEST_F(WsCone, AQueueAtCapacityLessReserveRejectsWhatTheWidenedConeContains)
{
    cone(1, 10, 2);
    gpu_ws_set_cull_guard_pixels(20); // M 73, to x 145; the visible cone stays at 53, to x 133
    psx_write_byte(OBJECTS + 8, 3); // type 3: queue 0
    psx_write_half(QUEUE, 8);
    EXPECT_EQ(rejected(OBJECTS, 115), 0) << "visible: no queue check";
    EXPECT_EQ(rejected(OBJECTS, 140), 1) << "8 of 10 with 2 reserved";
    psx_write_half(QUEUE, 7);
    EXPECT_EQ(rejected(OBJECTS, 140), 0);
    EXPECT_EQ(rejected(0, 140), 1) << "no object to look at";
    psx_write_byte(OBJECTS + 0x108, 4); // in no queue
    psx_write_half(QUEUE, 10);
    EXPECT_EQ(rejected(OBJECTS + 0x100, 140), 0);
    const GpuWsAspectConeSiteDebug d = site_counts();
    EXPECT_EQ(d.queue_reject, 2u);
    EXPECT_EQ(d.guard_keep, 2u);
    GpuWsDebug w;
    gpu_ws_get_debug(&w);
    EXPECT_EQ(w.cone_queue_highwater[0], 10u);
}

TEST_F(WsCone, AFourByThreeFrameEmptiesTheObjectMemory)
{
    cone(0);
    EXPECT_EQ(rejected(OBJECTS, 130), 0);
    gpu_ws_set_full_2d(0); // shown 4:3: the game's answer
    EXPECT_EQ(rejected(OBJECTS, 130), 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(rejected(OBJECTS, 140), 1) << "kept before the 4:3 frame, forgotten";
    const GpuWsAspectConeSiteDebug d = site_counts();
    EXPECT_EQ(d.identity_43, 1u);
}

TEST_F(WsCone, ANinthObjectInAFullProbeWindowTakesTheOldestEntry)
{
    cone(0);
    // Objects whose memory entries start at the same slot.
    const uint32_t site = SITE & 0x1FFFFFFFu;
    auto home = [&](uint32_t object) { return (((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u)) % 512u; };
    std::vector<uint32_t> same;
    for (uint32_t o = OBJECTS; same.size() < 9; o += 4)
        if (home(o) == home(OBJECTS))
            same.push_back(o);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(rejected(same[i], 130), 0);
        next_frame();
    }
    EXPECT_EQ(rejected(same[8], 130), 0); // takes the entry of same[0]
    EXPECT_EQ(rejected(same[2], 140), 0) << "still remembered";
    EXPECT_EQ(rejected(same[0], 140), 1) << "forgotten";
}

TEST_F(WsCone, SitesAreFoundByPcAndByTheirWordUnlessTheWordIsZero)
{
    cone(0);
    CPUState cpu{};
    uint32_t out = 7;
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, SITE | 0x20000000u, SLT, 1, &out), 1);
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, SITE, 0, 1, nullptr), 1);
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, SITE, SLT + 1, 1, &out), 0);
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, SITE + 4, 0, 1, &out), 0);
    GpuWsAspectConeSiteDebug d;
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE + 4, &d), 0);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE, nullptr), 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(SITE + 4, 1, OBJECTS, 0, 100, 0), 1) << "not a site: the game's answer";
}

TEST_F(WsCone, AngleSitesWidenTheirImmediateAndCountEachCall)
{
    const uint32_t pc = 0x80060000u, addiu_512 = 0x24080200u; // addiu t0, zero, 512
    gpu_ws_set_angle_sites(&pc, &addiu_512, 1);
    uint32_t out = 0;
    EXPECT_EQ(psx_ws_angle_site(pc, addiu_512 + 1, &out), 0) << "another word is not the site";
    EXPECT_EQ(psx_ws_angle_site(pc, addiu_512, nullptr), 1);
    EXPECT_EQ(psx_ws_angle_site(pc, addiu_512, &out), 1);
    EXPECT_EQ(out, 604u);
    EXPECT_EQ(psx_ws_angle_widen(300), (int32_t)psx_ws_widen_angle_q12(300, 53));
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(psx_ws_angle_widen(700), 700) << "shown 4:3";
    GpuWsDebug d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.angle_calls, 3u);
    EXPECT_EQ(d.angle_identity_43, 1u);
    EXPECT_EQ(d.angle_max_vanilla, 512u);
    EXPECT_EQ(d.angle_max_widened, 604u);
    gpu_ws_set_angle_sites(&pc, &addiu_512, 1); // a new table starts its statistics again
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.angle_calls, 0u);
}

} // namespace
