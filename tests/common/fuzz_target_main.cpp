/* fuzz_target_main.cpp: the libFuzzer hook of every fuzz target, handing each
** input to the entry its build names (KORVANE_FUZZ_ENTRY), the same function
** the test suite's corpus replay calls. */
#include <cstddef>
#include <cstdint>

void KORVANE_FUZZ_ENTRY(const uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    KORVANE_FUZZ_ENTRY(data, size);
    return 0;
}
