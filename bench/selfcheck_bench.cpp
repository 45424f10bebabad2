// Self-check: the digest set taken at the end of every frame of a window
// and of each replay (core parts over RAM and cache tags, VRAM, SPU RAM and
// every device section), goal: under 2 ms. Run with
// BM_SavestateReferenceCopy (a plain copy of the raw container) as the
// reference of the same run. The loop checks that a changed RAM byte shows
// in the RAM part alone, so a fast wrong answer fails.
#include "bench_machine.h"
#include "state/selfcheck_internal.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench_machine;

void BM_SelfcheckFrameDigests(benchmark::State &state)
{
    Machine m;
    uint32_t before[SELFCHECK_DIGESTS], after[SELFCHECK_DIGESTS];
    selfcheck_take_digests(&m.cpu, before);
    uint8_t *ram = memory_get_ram_ptr();
    uint32_t frame = 0;
    for (auto _ : state) {
        ram[0x1FFFF0] ^= 1; // the guest's frame, in one byte
        selfcheck_take_digests(&m.cpu, after);
        benchmark::DoNotOptimize(after);
        frame++;
    }
    char parts[SELFCHECK_PARTS_TEXT];
    const int changed = selfcheck_differing_parts(before, after, parts);
    if (frame % 2 == 1 ? changed != 1 || std::strcmp(parts, "ram") != 0 : changed != 0)
        state.SkipWithError("the digests do not follow the machine");
    if (frame % 2 == 1)
        ram[0x1FFFF0] ^= 1;
    state.SetBytesProcessed((int64_t)(state.iterations() * (PSX_RAM_SIZE + 1024 * 512 * 2 + spu_get_ram_bytes())));
}
BENCHMARK(BM_SelfcheckFrameDigests)->Unit(benchmark::kMillisecond);

} // namespace
