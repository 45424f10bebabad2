/* disc_cue_fuzz.cpp: libFuzzer target over the cue sheet parser and mount. */
#include "fuzz/disc_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    disc_fuzz_cue_input(data, size);
    return 0;
}
