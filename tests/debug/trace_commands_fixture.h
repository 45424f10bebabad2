// trace_commands_fixture.h: the diagnostic command fixture with the trace
// stores set up as the server's start leaves them (stores allocated, the
// built-in ranges installed), and taken down again afterwards, so the bus's
// hooks stop recording before the next test.
#ifndef KORVANE_TESTS_DEBUG_TRACE_COMMANDS_FIXTURE_H
#define KORVANE_TESTS_DEBUG_TRACE_COMMANDS_FIXTURE_H

#include "debug/bus_trace_hooks.h"
#include "debug/frame_access_record.h"
#include "debug/frame_recorder.h"
#include "debug/ram_read_watch.h"
#include "debug/trace_store.h"
#include "diag_commands_fixture.h"

class TraceCommands : public DiagCommands {
protected:
    void SetUp() override
    {
        DiagCommands::SetUp();
        trace_store_allocate();
        trace_store_install_defaults();
    }
    void TearDown() override
    {
        trace_store_release();
        frame_access_record_arm(-1);
        ram_read_watch_configure(nullptr);
        frame_recorder_reset();
        EXPECT_EQ(g_bus_trace_recording, 0u);
        DiagCommands::TearDown();
    }

    static DebugTraceStore *store() { return debug_trace_store(); }
};

#endif
