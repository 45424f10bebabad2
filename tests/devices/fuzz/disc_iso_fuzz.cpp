/* disc_iso_fuzz.cpp: libFuzzer target over the ISO9660 reader. */
#include "fuzz/disc_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    disc_fuzz_iso_input(data, size);
    return 0;
}
