// Replays the launcher fuzzers' corpora through the same entry points.
#include "fuzz/launcher_fuzz_entry.h"

#include "fuzz_replay.h"

// Hands each launcher fuzz target, with the name of its corpus and the test source folder, to
// fuzz_replay::corpus, in one test per target so that a failure is reported under the target it
// belongs to.
TEST(LauncherFuzzCorpus, BindFileInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "bind_files", launcher_fuzz_bind_files_input);
}

TEST(LauncherFuzzCorpus, NetworkSettingsInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "network_settings", launcher_fuzz_network_settings_input);
}

TEST(LauncherFuzzCorpus, PictureInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "picture", launcher_fuzz_picture_input);
}

TEST(LauncherFuzzCorpus, NetplayRecordInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "netplay_records", launcher_fuzz_netplay_records_input);
}
