// Replays the translation-table fuzzer's corpus through the same entry point.
#include "fuzz/enhance_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(EnhanceFuzzCorpus, TranslationTableInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "xlate_tables", enhance_fuzz_xlate_tables_input);
}
