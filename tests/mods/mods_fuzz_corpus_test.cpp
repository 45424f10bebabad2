// Replays the mod framework fuzzers' corpora through the same entry points.
#include "fuzz/mods_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(ModsFuzzCorpus, ZipInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "mod_zip", mods_fuzz_zip_input);
}

TEST(ModsFuzzCorpus, ManifestInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "mod_manifest", mods_fuzz_manifest_input);
}

TEST(ModsFuzzCorpus, StateTomlInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "mod_state_toml", mods_fuzz_state_toml_input);
}
