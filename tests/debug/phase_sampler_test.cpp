// phase_sampler_test.cpp: counting samples into seconds and hot tables, and
// the two commands' replies, on a sampler of the test's own with made-up times.
#include "debug/debug_server_internal.h"
#include "debug/phase_sampler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class PhaseSamplerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(debug_reply_init(), 1); }

    std::string profile(uint64_t now_ms, const std::string &line)
    {
        debug_reply_begin();
        phase_profile_reply(s_.get(), now_ms, 1, line.c_str());
        debug_reply_end(1);
        return debug_reply_text(nullptr);
    }
    std::string hot(const std::string &line)
    {
        debug_reply_begin();
        phase_hot_reply(s_.get(), 1, line.c_str());
        debug_reply_end(1);
        return debug_reply_text(nullptr);
    }
    // n samples spread over second `second` (milliseconds 0..n-1 of it).
    void samples(uint64_t second, int n, int phase, int in_exc = 0, uint32_t native = 0, uint32_t stat = 0)
    {
        for (int i = 0; i < n; i++)
            phase_sampler_count(s_.get(), second * 1000 + (uint64_t)(i % 1000), phase, in_exc, native, stat);
    }

    std::unique_ptr<PhaseSampler> s_ = std::make_unique<PhaseSampler>();
};

TEST_F(PhaseSamplerTest, BeforeOneWholeSecondEverythingIsZero)
{
    samples(5000, 300, PHASE_INTERP); // the current, incomplete second
    EXPECT_EQ(profile(5000 * 1000 + 400, "{}"),
              "{\"id\":1,\"ok\":true,\"window_s\":10,\"samples\":0,\"interp_samples\":0,\"interp_share\":0.0000,"
              "\"native_samples\":0,\"native_share\":0.0000,\"static_samples\":0,\"static_share\":0.0000,"
              "\"gpu_samples\":0,\"gpu_share\":0.0000,\"other_samples\":0,\"other_share\":0.0000,\"exc_samples\":0,"
              "\"exc_share\":0.0000,\"samples_total\":300,\"interp_total\":300}\n");
}

TEST_F(PhaseSamplerTest, SharesOfTheLastCompleteSecondsByPhase)
{
    samples(100, 500, PHASE_INTERP);
    samples(100, 200, PHASE_NATIVE, 1);
    samples(101, 100, PHASE_STATIC);
    samples(101, 100, PHASE_GPU);
    samples(101, 100, 0);  // no phase: other only
    samples(101, 100, 7, 1);
    samples(102, 50, PHASE_INTERP); // the current second: left out
    PhaseProfile p;
    phase_sampler_profile(s_.get(), 102 * 1000 + 10, 2, &p);
    EXPECT_EQ(p.samples, 1100u);
    EXPECT_EQ(p.interp, 500u);
    EXPECT_EQ(p.native, 200u);
    EXPECT_EQ(p.stat, 100u);
    EXPECT_EQ(p.gpu, 100u);
    EXPECT_EQ(p.other, 200u);
    EXPECT_EQ(p.exc, 300u);
    EXPECT_EQ(p.samples_total, 1150u);
    EXPECT_EQ(p.interp_total, 550u);

    const std::string r = profile(102 * 1000 + 10, R"({"window":2})");
    EXPECT_NE(r.find("\"window_s\":2,\"samples\":1100,\"interp_samples\":500,\"interp_share\":0.4545,"), std::string::npos)
        << r;
    EXPECT_NE(r.find("\"other_samples\":200,\"other_share\":0.1818,\"exc_samples\":300,\"exc_share\":0.2727,"),
              std::string::npos)
        << r;
    // A window of one second sees only second 101.
    phase_sampler_profile(s_.get(), 102 * 1000 + 10, 1, &p);
    EXPECT_EQ(p.samples, 400u);
    EXPECT_EQ(p.interp, 0u);
}

TEST_F(PhaseSamplerTest, WindowIsClampedAndStaleBucketsAddNothing)
{
    samples(200, 10, PHASE_INTERP);
    samples(200 + PHASE_BUCKETS, 3, PHASE_INTERP); // same bucket, 64 s later: replaces it
    PhaseProfile p;
    phase_sampler_profile(s_.get(), (201 + PHASE_BUCKETS) * 1000, 1, &p);
    EXPECT_EQ(p.samples, 3u);
    // Looking back at second 200 finds its bucket reused: nothing.
    phase_sampler_profile(s_.get(), 201 * 1000, 1, &p);
    EXPECT_EQ(p.samples, 0u);

    const struct {
        const char *line;
        int window;
    } cases[] = {{R"({"window":0})", 1}, {R"({"window":-4})", 1}, {R"({"window":100})", 62}, {"{}", 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NE(profile(300 * 1000, c.line).find("\"window_s\":" + std::to_string(c.window) + ","),
                  std::string::npos);
    }
}

TEST_F(PhaseSamplerTest, HotTablesCountTheRunningFunctionOfEachCompiledPhase)
{
    samples(10, 30, PHASE_NATIVE, 0, 0x80030000);
    samples(10, 10, PHASE_NATIVE, 0, 0);          // no function: only the total
    samples(10, 5, PHASE_STATIC, 0, 0x80030000, 0x80040000);
    samples(10, 5, PHASE_INTERP, 0, 0x80050000, 0x80050000); // other phases: no table
    EXPECT_EQ(hot(R"({"set":"native"})"),
              "{\"id\":1,\"ok\":true,\"set\":\"native\",\"phase_samples_total\":40,\"hash_drops\":0,\"top\":["
              "{\"addr\":\"0x80030000\",\"samples\":30,\"share\":0.7500}]}\n");
    EXPECT_EQ(hot(R"({"set":"static"})"),
              "{\"id\":1,\"ok\":true,\"set\":\"static\",\"phase_samples_total\":5,\"hash_drops\":0,\"top\":["
              "{\"addr\":\"0x80040000\",\"samples\":5,\"share\":1.0000}]}\n");
    // Only the first letter picks the static table; anything else is native.
    EXPECT_NE(hot(R"({"set":"s"})").find("\"set\":\"static\""), std::string::npos);
    EXPECT_NE(hot(R"({"set":""})").find("\"set\":\"native\""), std::string::npos);
    EXPECT_NE(hot(R"({"set":"Static"})").find("\"set\":\"native\""), std::string::npos);
}

TEST_F(PhaseSamplerTest, TopKeepsTheLargestCountsWithTiesInSlotOrder)
{
    // Addresses whose hashes land in distinct slots; counts 5, 9, 5, 1, 9.
    const uint32_t addrs[] = {0x80010000, 0x80010004, 0x80010008, 0x8001000C, 0x80010010};
    const int counts[] = {5, 9, 5, 1, 9};
    for (int i = 0; i < 5; i++)
        samples(1, counts[i], PHASE_STATIC, 0, 0, addrs[i]);
    auto slot_of = [](uint32_t a) { return ((a >> 2) * 0x9E3779B1u) % PHASE_HOT_SLOTS; };
    // Expected order: by count, then by slot.
    std::vector<int> order = {0, 1, 2, 3, 4};
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        if (counts[x] != counts[y])
            return counts[x] > counts[y];
        return slot_of(addrs[x]) < slot_of(addrs[y]);
    });
    const std::string r = hot(R"({"set":"static","top":3})");
    size_t at = 0;
    for (int k = 0; k < 3; k++) {
        char want[64];
        std::snprintf(want, sizeof want, "{\"addr\":\"0x%08X\",\"samples\":%d,", addrs[order[k]], counts[order[k]]);
        const size_t found = r.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " in " << r;
        at = found + 1;
    }
    EXPECT_EQ(r.find("\"samples\":1,"), std::string::npos); // the fourth and fifth are left out

    // top 0 reads as 1: exactly one entry.
    const std::string one = hot(R"({"set":"static","top":0})");
    EXPECT_EQ(one.find("},{"), std::string::npos);
    EXPECT_NE(one.find("\"samples\":9,"), std::string::npos);
}

TEST_F(PhaseSamplerTest, AnAddressWhoseSixteenProbeSlotsAreTakenIsDropped)
{
    // Addresses that hash to one slot: (a >> 2) * 0x9E3779B1 mod 4096 repeats
    // every 4096 words, so a, a + 16 KiB, ... share their first slot and
    // probe the same 16 slots.
    for (uint32_t i = 0; i < PHASE_HOT_PROBES; i++)
        samples(1, 1, PHASE_NATIVE, 0, 0x80100000 + i * 0x4000);
    samples(1, 4, PHASE_NATIVE, 0, 0x80100000 + PHASE_HOT_PROBES * 0x4000);
    const std::string r = hot(R"({"top":64})");
    EXPECT_NE(r.find("\"phase_samples_total\":20,\"hash_drops\":4,"), std::string::npos) << r;
    char dropped[32];
    std::snprintf(dropped, sizeof dropped, "0x%08X", 0x80100000 + PHASE_HOT_PROBES * 0x4000);
    EXPECT_EQ(r.find(dropped), std::string::npos);
}

TEST_F(PhaseSamplerTest, SixtyFourEntriesFitTheReplyBuffer)
{
    for (uint32_t i = 0; i < 100; i++)
        samples(1, 1000 + (int)i, PHASE_NATIVE, 0, 0x80200000 + i * 4);
    const std::string r = hot(R"({"top":64})");
    size_t entries = 0;
    for (size_t at = r.find("{\"addr\""); at != std::string::npos; at = r.find("{\"addr\"", at + 1))
        entries++;
    EXPECT_EQ(entries, 64u);
    EXPECT_EQ(r.substr(r.size() - 3), "]}\n");
}

} // namespace
