/* The exit trace: registers, the newest trace records and the stack words. */
#include "frontend/shutdown.h"

#include "dispatch/fntrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Makes each word a function of its address, so a printed value proves which address was read and
// that the read went through the context.
uint32_t fake_read32(uint32_t address)
{
    return address ^ 0xA5A5A5A5u;
}

// The ring pointer and its sequence count are globals. The fixture saves both and restores them,
// since a test leaves them pointing into ring_, which is destroyed with the fixture.
class ExitTraceTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ring_ = g_fntrace_ring;
        saved_seq_ = g_fntrace_seq;
        // Larger than the highest sequence used, 200, so each record sits at its own index without
        // wrapping.
        ring_.resize(300);
        for (size_t i = 0; i < ring_.size(); ++i)
            ring_[i] = FntraceRecord{static_cast<uint32_t>(i), 0x80010000u + 4u * static_cast<uint32_t>(i), 0x1u,
                                     0x2u, 0x3u, 0, 0, 0, 0x801FFF00u};
        cpu_.pc = 0x80012340u;
        cpu_.gpr[31] = 0x80055550u;
        // Deliberately not a multiple of four, so that the stack dump has to round it down.
        cpu_.gpr[29] = 0x801FFE02u;
        cpu_.read32 = fake_read32;
    }
    void TearDown() override
    {
        g_fntrace_ring = saved_ring_;
        g_fntrace_seq = saved_seq_;
    }

    // The memory stream sets the buffer and size for good only when it is closed, so the text is
    // taken after fclose. The buffer belongs to the caller and is freed here.
    std::string trace()
    {
        char *buffer = nullptr;
        size_t size = 0;
        std::FILE *out = open_memstream(&buffer, &size);
        write_exit_trace(out, cpu_);
        std::fclose(out);
        std::string text(buffer, size);
        std::free(buffer);
        return text;
    }

    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    CPUState cpu_{};
    std::vector<FntraceRecord> ring_;

private:
    FntraceRecord *saved_ring_ = nullptr;
    uint64_t saved_seq_ = 0;
};

TEST_F(ExitTraceTest, TailHoldsTheNewestRecordsOldestFirst)
{
    g_fntrace_ring = ring_.data();
    struct Case {
        uint64_t seq;
        size_t records;
        std::string first, last;
    } cases[] = {
        {3, 3, "{\"seq\":0,\"frame\":0,\"target\":\"0x80010000\"", "{\"seq\":2,\"frame\":2,\"target\":\"0x80010008\""},
        {200, 128, "{\"seq\":72,\"frame\":72,", "{\"seq\":199,\"frame\":199,\"target\":\"0x8001031C\""},
    };
    // A count of 3 prints all three records. A count of 200 prints the newest 128, from 200 - 128
    // = 72 to 199, whose target is 0x80010000 + 4 * 199 = 0x8001031C.
    for (const Case &c : cases) {
        g_fntrace_seq = c.seq;
        const std::string text = trace();
        EXPECT_EQ(count(text, "\"seq\":"), c.records) << c.seq;
        EXPECT_NE(text.find("    " + c.first), std::string::npos) << text.substr(0, 400);
        // The closing bracket follows with no comma before it, so this match also proves that the
        // record is the last one.
        EXPECT_NE(text.find("    " + c.last + ",\"ra\":\"0x00000001\",\"sp\":\"0x801FFF00\",\"a0\":\"0x00000002\","
                                             "\"a1\":\"0x00000003\"}\n  ],\n"),
                  std::string::npos)
            << c.seq;
        EXPECT_NE(text.find("\"fntrace_seq\": " + std::to_string(c.seq) + ",\n"), std::string::npos);
    }
}

TEST_F(ExitTraceTest, NoTraceGivesAnEmptyTailAndFortyStackWords)
{
    g_fntrace_ring = nullptr;
    g_fntrace_seq = 0;
    const std::string text = trace();
    EXPECT_EQ(text.rfind("{\n  \"final_pc\": \"0x80012340\",\n  \"final_ra\": \"0x80055550\",\n  \"final_sp\": "
                        "\"0x801FFE02\",\n  \"fntrace_seq\": 0,\n  \"tail\": [\n",
                        0),
              0u)
        << text;
    EXPECT_NE(text.find("  \"tail\": [\n  ],\n  \"stack\": [\n"), std::string::npos);
    // From 0x801FFDC0 to 0x801FFE5C is 0x9C bytes: 39 steps of four, hence 40 words.
    EXPECT_EQ(count(text, "\"addr\":"), 40u);
    // SP - 64 rounded down to a word: 0x801FFDC0, read through the context.
    EXPECT_NE(text.find("    {\"addr\":\"0x801FFDC0\",\"val\":\"0x25BA5865\"},\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    {\"addr\":\"0x801FFE5C\",\"val\":\"0x25BA5BF9\"}\n  ]\n}\n"), std::string::npos);
}

}  // namespace
