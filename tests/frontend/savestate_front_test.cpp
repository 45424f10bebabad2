// savestate_front_test.cpp: what the frontend shows and does when a slot
// save or load ends: the on-screen text of each result, and the input guard
// after a successful load only.
#include "frontend/host_osd.h"
#include "frontend/input_sampling.h"
#include "frontend/savestate_front.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SavestateFront : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        host_osd_reset();
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    }

    // The message image now on screen.
    static std::vector<uint32_t> shown()
    {
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        if (!host_osd_image(&px, &w, &h))
            return {};
        return std::vector<uint32_t>(px, px + (size_t)w * h);
    }
};

TEST_F(SavestateFront, EachResultShowsItsTextWithTheSlotCountedFromOne)
{
    struct Case {
        int operation, slot, ok;
        const char *text;
        bool guard;
    };
    const Case cases[] = {
        {0, 3, 1, "Saved slot 4", false},
        {0, 0, 0, "Save failed slot 1", false},
        {1, 11, 1, "Loaded slot 12", true},
        {1, 5, 0, "Load failed slot 6", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        clear();
        host_osd_push(c.text, 5000);
        const std::vector<uint32_t> expected = shown();
        ASSERT_FALSE(expected.empty());
        clear();

        psx_frontend_on_savestate_notify(c.operation, c.slot, c.ok);
        EXPECT_EQ(shown(), expected);
        EXPECT_EQ(g_savestate_input_guard_max_until != 0, c.guard);
    }
}

} // namespace
