// The core's JSON reports all answer with the length of the text that is
// actually in the caller's buffer, however small the buffer.
#include "core/datashard.h"
#include "core/lockstep.h"
#include "core/vsync_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(JsonReport, EveryCoreReportReturnsTheLengthInItsBuffer)
{
    struct Report {
        const char *name;
        int (*write)(char *, size_t);
    } reports[] = {
        {"vsync query", psx_vsync_query_hle_stats_json},
        {"data shards", ds_stats_json},
        {"block lockstep", ls_get_diverge_json},
        {"function lockstep", ls_get_func_json},
    };
    for (const Report &r : reports) {
        SCOPED_TRACE(r.name);
        char big[4096];
        const int whole = r.write(big, sizeof big);
        ASSERT_GT(whole, 40);
        EXPECT_EQ(static_cast<size_t>(whole), std::strlen(big));

        char small[17];
        std::memset(small, 'x', sizeof small);
        EXPECT_EQ(r.write(small, sizeof small), 16) << "what fits, not what was wanted";
        EXPECT_EQ(std::strlen(small), 16u);
        EXPECT_EQ(std::string(small), std::string(big, 16));

        char one = 'x';
        EXPECT_EQ(r.write(&one, 1), 0);
        EXPECT_EQ(one, '\0');
        EXPECT_EQ(r.write(nullptr, 0), 0);
    }
}

} // namespace
