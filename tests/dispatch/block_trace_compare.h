// block_trace_compare.h: runs one guest scenario on the decoded blocks and
// on the reference step with the interpreter's block trace on, and compares
// the two runs block by block. prepare() boots the state (the trace starts
// after it, so a fresh CPUState keeps its wrapped store callbacks); run()
// executes the scenario.
#ifndef KORVANE_TESTS_DISPATCH_BLOCK_TRACE_COMPARE_H
#define KORVANE_TESTS_DISPATCH_BLOCK_TRACE_COMPARE_H

#include "dispatch/interp_block_trace.h"
#include "dispatch/interp_decoded.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct BlockTrace {
    std::vector<InterpTraceEntry> entries;
    InterpTraceState state{};
    bool captured = false;
};

inline bool block_trace_compiled_in()
{
#ifdef KORVANE_INTERP_BLOCK_TRACE
    return true;
#else
    return false;
#endif
}

template <class Prepare, class Run>
BlockTrace block_trace_run(CPUState &cpu, bool reference, const BlockTrace *follow, size_t capture_index,
                           Prepare &&prepare, Run &&run)
{
    interp_set_reference_mode(reference);
    prepare();
    BlockTrace t;
    EXPECT_EQ(interp_block_trace_start(&cpu, follow ? follow->entries.data() : nullptr,
                                       follow ? follow->entries.size() : 0, capture_index),
              1);
    run();
    interp_block_trace_stop();
    size_t n = 0;
    const InterpTraceEntry *e = interp_block_trace_entries(&n);
    t.entries.assign(e, e + n);
    t.captured = interp_block_trace_captured(&t.state) != 0;
    interp_block_trace_clear();
    return t;
}

inline std::string block_trace_text(const InterpTraceEntry &e, const InterpTraceState *state)
{
    char buf[2048];
    interp_block_trace_describe(&e, state, buf, sizeof buf);
    return buf;
}

// The first differing block of two traces as text: its index, the block
// before it (where both still agreed) and both states at the bad block.
inline std::string block_trace_report(const BlockTrace &dec, const BlockTrace &ref, size_t k,
                                      const BlockTrace *dec_capture, const BlockTrace *ref_capture)
{
    std::string s = "first differing block: " + std::to_string(k) + " of " + std::to_string(dec.entries.size()) +
                    " decoded, " + std::to_string(ref.entries.size()) + " reference\n";
    if (k > 0 && k - 1 < dec.entries.size())
        s += "last agreeing: " + block_trace_text(dec.entries[k - 1], nullptr);
    if (k < dec.entries.size())
        s += "decoded:   " + block_trace_text(dec.entries[k], dec_capture && dec_capture->captured
                                                                  ? &dec_capture->state
                                                                  : nullptr);
    if (k < ref.entries.size())
        s += "reference: " + block_trace_text(ref.entries[k], ref_capture && ref_capture->captured
                                                                  ? &ref_capture->state
                                                                  : nullptr);
    return s;
}

// Runs the scenario decoded, then on the reference step stopped where the
// decoded blocks ended, and fails with the first differing block (both runs
// are repeated to capture its full state). Returns the number of blocks
// compared.
template <class Prepare, class Run>
size_t expect_same_blocks(CPUState &cpu, const std::string &where, Prepare &&prepare, Run &&run)
{
    BlockTrace dec = block_trace_run(cpu, false, nullptr, SIZE_MAX, prepare, run);
    BlockTrace ref = block_trace_run(cpu, true, &dec, SIZE_MAX, prepare, run);
    size_t k = interp_block_trace_first_difference(dec.entries.data(), dec.entries.size(), ref.entries.data(),
                                                   ref.entries.size());
    if (k != SIZE_MAX) {
        BlockTrace dec_at = block_trace_run(cpu, false, nullptr, k, prepare, run);
        BlockTrace ref_at = block_trace_run(cpu, true, &dec, k, prepare, run);
        ADD_FAILURE() << where << ": " << block_trace_report(dec, ref, k, &dec_at, &ref_at);
    }
    return dec.entries.size();
}

#endif
