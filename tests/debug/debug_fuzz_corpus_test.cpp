// Replays the command fuzzer's corpus through the same entry point.
#include "fuzz/debug_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(DebugFuzzCorpus, CommandInputsRunClean)
{
    fuzz_replay::corpus_in_child(KORVANE_TEST_SOURCE_DIR, "debug_command", debug_fuzz_command_input);
}
