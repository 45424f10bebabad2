// text_xlate_bench.cpp: the cost of in-game text translation on its two hot
// paths, each beside a reference measured in the same iterations.
//   text_xlate_on_dispatch, per call: disarmed (the common case: two loads),
//     armed with no text pointer in a0..a3, and with one replacement written;
//     reference: a call of an empty function through a pointer, what the
//     dispatch hook costs before any work.
//   text_xlate_vram_upload with 100 patches loaded, per upload: a 16 x 16
//     upload holding no patch, and one holding a patch compared and written
//     in full; reference: the software renderer taking the same upload
//     (gr_vram_transfer_in).
// Timed in this thread's CPU seconds: the machine is shared.
#include "core/memory.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "enhance/text_xlate.h"
#include "enhance/text_xlate_hooks.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

__attribute__((noinline)) void empty_hook(CPUState *cpu, uint32_t pc)
{
    benchmark::DoNotOptimize(cpu);
    benchmark::DoNotOptimize(pc);
}

// A data folder with one table file, loaded while it lives.
class BenchTables {
  public:
    explicit BenchTables(const std::string &table)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_xlate_bench_XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            return;
        dir_ = tmpl;
        std::filesystem::create_directory(dir_ / "translations");
        std::ofstream(dir_ / "translations" / "bench.toml") << table;
        // The loader's summary line stays out of the report.
        std::fflush(stderr);
        const int saved = ::dup(2), quiet = ::open("/dev/null", O_WRONLY);
        if (saved >= 0 && quiet >= 0)
            ::dup2(quiet, 2);
        text_xlate_init(dir_.c_str(), "en");
        std::fflush(stderr);
        if (saved >= 0 && quiet >= 0)
            ::dup2(saved, 2);
        if (saved >= 0)
            ::close(saved);
        if (quiet >= 0)
            ::close(quiet);
    }
    ~BenchTables()
    {
        text_xlate_reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::filesystem::path dir_;
};

constexpr uint32_t kRecord = 0x80100000u;
constexpr int kCallsPerBatch = 4096;

// state.range(0): 0 disarmed, 1 armed without a text pointer, 2 one
// replacement per call.
void BM_TextXlateOnDispatch(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0));
    text_xlate_reset();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    BenchTables *tables = mode == 0 ? nullptr : new BenchTables("[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi!\"\n");
    static const uint8_t record[] = {0x82, 0xA0, 0x82, 0xA2, 0x00};
    std::memcpy(memory_get_ram_ptr() + (kRecord & 0x1FFFFFu), record, sizeof record);
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF04u;
    const uint32_t a0 = mode == 2 ? kRecord : 0x80000000u; // RAM[0] is 0: no text
    void (*reference)(CPUState *, uint32_t) = empty_hook;
    benchmark::DoNotOptimize(reference);

    double hook_s = 0, reference_s = 0;
    uint64_t calls = 0;
    for (auto _ : state) {
        double t0 = thread_seconds();
        for (int i = 0; i < kCallsPerBatch; i++) {
            cpu.gpr[4] = a0;
            text_xlate_on_dispatch(&cpu, 0x80010000u);
        }
        double t1 = thread_seconds();
        for (int i = 0; i < kCallsPerBatch; i++) {
            cpu.gpr[4] = a0;
            reference(&cpu, 0x80010000u);
        }
        double t2 = thread_seconds();
        hook_s += t1 - t0;
        reference_s += t2 - t1;
        calls += kCallsPerBatch;
    }
    cpu.gpr[4] = a0;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    if (mode == 2 && cpu.gpr[4] != 0x801FF600u)
        state.SkipWithError("the record was not replaced");
    if (mode != 2 && cpu.gpr[4] != a0)
        state.SkipWithError("a register changed without a replacement");
    delete tables;
    text_xlate_reset();
    state.counters["hook_ns_per_call"] = hook_s * 1e9 / static_cast<double>(calls);
    state.counters["reference_ns_per_call"] = reference_s * 1e9 / static_cast<double>(calls);
}

BENCHMARK(BM_TextXlateOnDispatch)->ArgName("disarmed0_armed1_replace2")->Arg(0)->Arg(1)->Arg(2);

// 100 patches of 8 x 8 in a 10 x 10 grid of 16 x 16 cells from (0, 256);
// each replacement equals what it expects, so a patch inside an upload is
// compared and written in full at every call.
std::string hundred_patches()
{
    std::string halfwords;
    for (int i = 0; i < 64; i++)
        halfwords += "3412";
    std::string table;
    for (int p = 0; p < 100; p++)
        table += "[[vram_patch]]\nx = " + std::to_string((p % 10) * 16) + "\ny = " + std::to_string(256 + (p / 10) * 16) +
                 "\nw = 8\nh = 8\nsrc_hex = \"" + halfwords + "\"\nen_hex = \"" + halfwords + "\"\n";
    return table;
}

// state.range(0): 0 an upload holding no patch, 1 one holding a patch.
void BM_TextXlateVramUpload(benchmark::State &state)
{
    const bool with_patch = state.range(0) != 0;
    text_xlate_reset();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    BenchTables tables(hundred_patches());
    uint16_t pixels[16 * 16];
    for (uint16_t &p : pixels)
        p = 0x1234;
    const int x = with_patch ? 32 : 512, y = with_patch ? 256 + 48 : 0;
    gr_vram_transfer_in(x, y, 16, 16, pixels);

    double hook_s = 0, reference_s = 0;
    uint64_t uploads = 0, applied = 0;
    for (auto _ : state) {
        double t0 = thread_seconds();
        for (int i = 0; i < 256; i++)
            applied += static_cast<uint64_t>(text_xlate_vram_upload(x, y, 16, 16));
        double t1 = thread_seconds();
        for (int i = 0; i < 256; i++)
            gr_vram_transfer_in(x, y, 16, 16, pixels);
        double t2 = thread_seconds();
        hook_s += t1 - t0;
        reference_s += t2 - t1;
        uploads += 256;
    }
    if (applied != (with_patch ? uploads : 0))
        state.SkipWithError("patches applied do not match the uploads");
    text_xlate_reset();
    gpu_init();
    state.counters["hook_ns_per_upload"] = hook_s * 1e9 / static_cast<double>(uploads);
    state.counters["upload_reference_ns"] = reference_s * 1e9 / static_cast<double>(uploads);
}

BENCHMARK(BM_TextXlateVramUpload)->ArgName("patch_inside")->Arg(0)->Arg(1);

}  // namespace
