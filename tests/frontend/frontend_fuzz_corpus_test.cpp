// Replays the host input fuzzers' corpora through the same entry points.
#include "fuzz/frontend_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(FrontendFuzzCorpus, InputIniInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "input_ini", frontend_fuzz_input_ini_input);
}

TEST(FrontendFuzzCorpus, ConfigIniInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "config_ini", frontend_fuzz_config_ini_input);
}
