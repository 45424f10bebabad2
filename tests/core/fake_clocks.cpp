/*
 * Drives the device service from a single scripted vblank. One callback reports the distance to
 * it, the advance callback moves now and logs the step, and the scheduled callback fires it once
 * now reaches it. They share one static instance, so boot() resets that before installing the
 * table and restarting the cycle counter.
 */
#include "fake_clocks.h"

namespace {

uint32_t none_mask(uint32_t) { return PSX_NO_EVENT; }
uint32_t none() { return PSX_NO_EVENT; }
void nothing(uint32_t) {}
void nothing_void() {}

uint32_t vblank_distance()
{
    FakeClocks &f = FakeClocks::get();
    if (f.always_due)
        return 0;
    if (f.vblank_at == UINT64_MAX)
        return PSX_NO_EVENT;
    return f.vblank_at <= f.now ? 0 : static_cast<uint32_t>(f.vblank_at - f.now);
}

void vblank_advance(uint32_t n)
{
    FakeClocks &f = FakeClocks::get();
    f.now += n;
    f.advances.push_back(n);
}

void scheduled()
{
    FakeClocks &f = FakeClocks::get();
    if (f.vblank_at != UINT64_MAX && f.now >= f.vblank_at) {
        f.vblanks++;
        // Re-arming from the due cycle rather than from now avoids drift: due at 100, period 50,
        // fired at 120, next at 150.
        f.vblank_at = f.vblank_period ? f.vblank_at + f.vblank_period : UINT64_MAX;
    }
}

const PsxDeviceClockTable k_fake = {
    vblank_distance, vblank_advance, none_mask, nothing, none_mask, nothing,
    none, none_mask, nothing, none_mask, nothing, none, nothing_void, scheduled,
};

} // namespace

FakeClocks &FakeClocks::get()
{
    static FakeClocks f;
    return f;
}

void FakeClocks::install()
{
    psx_devices_set_clock_table(&k_fake);
}

void FakeClocks::uninstall()
{
    psx_devices_set_clock_table(nullptr);
    get() = FakeClocks{};
}

FakeClocks &FakeClocks::boot()
{
    uninstall();
    get().install();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    return get();
}

CPUState fresh_cpu()
{
    CPUState cpu{};
    cpu.prev_load_reg = cpu.pending_load_reg = 32;
    return cpu;
}
