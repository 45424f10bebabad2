/* Replays the card, MDEC and savestate-section fuzzers' corpora through the
** same entry points. */
#include "fuzz/device_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(DeviceFuzzCorpus, MemcardInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "memcard", device_fuzz_memcard_input);
}

TEST(DeviceFuzzCorpus, MdecInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "mdec", device_fuzz_mdec_input);
}

TEST(DeviceFuzzCorpus, SectionInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "section", device_fuzz_section_input);
}
