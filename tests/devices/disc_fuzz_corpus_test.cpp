/* Replays the disc fuzzers' corpora through the same entry points, so every
** input the fuzzers kept (crashes included, once mended) runs in the normal
** suite. */
#include "fuzz/disc_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(DiscFuzzCorpus, CueInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "cue", disc_fuzz_cue_input);
}

TEST(DiscFuzzCorpus, IsoInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "iso", disc_fuzz_iso_input);
}

TEST(DiscFuzzCorpus, ChdInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "chd", disc_fuzz_chd_input);
}
