// Replays the container and thumbnail fuzzers' corpora through the same entry points.
#include "fuzz/state_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(StateFuzzCorpus, ContainerInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "container", state_fuzz_container_input);
}

TEST(StateFuzzCorpus, ThumbInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "thumb", state_fuzz_thumb_input);
}
