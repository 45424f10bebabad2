// Replays the dispatch fuzzers' corpora through the same entry points.
#include "fuzz/dispatch_fuzz_entry.h"

#include "fuzz_replay.h"

// Each test hands fuzz_replay::corpus the source directory, a corpus name and one entry function;
// name and function must stay paired, or inputs collected for one entry point are fed to another.
TEST(DispatchFuzzCorpus, PsxExeInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "psx_exe", dispatch_fuzz_psx_exe_input);
}

TEST(DispatchFuzzCorpus, OverlayManifestInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "overlay_manifest", dispatch_fuzz_overlay_manifest_input);
}

TEST(DispatchFuzzCorpus, ResidentMarkerInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "resident", dispatch_fuzz_resident_input);
}

TEST(DispatchFuzzCorpus, CaptureStoreInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "capture_store", dispatch_fuzz_capture_store_input);
}
