// Replays the host input fuzzers' corpora through the same entry points.
#include "fuzz/frontend_fuzz_entry.h"

#include "fuzz_replay.h"

// Each test hands one corpus name and one entry function to fuzz_replay::corpus, so a name must
// stay paired with the entry that reads that kind of file, and a new entry needs its own test
// here.
TEST(FrontendFuzzCorpus, InputIniInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "input_ini", frontend_fuzz_input_ini_input);
}

TEST(FrontendFuzzCorpus, ConfigIniInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "config_ini", frontend_fuzz_config_ini_input);
}

TEST(FrontendFuzzCorpus, SidecarCfgInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "sidecar_cfg", frontend_fuzz_sidecar_cfg_input);
}

TEST(FrontendFuzzCorpus, OverlayEnvInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "overlay_env", frontend_fuzz_overlay_env_input);
}
