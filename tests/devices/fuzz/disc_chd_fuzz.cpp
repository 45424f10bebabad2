/* disc_chd_fuzz.cpp: libFuzzer target over the CHD reader and identification. */
#include "fuzz/disc_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    disc_fuzz_chd_input(data, size);
    return 0;
}
