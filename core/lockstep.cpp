/* lockstep.cpp: lockstep record/replay and data-shard recording.
** Nothing in a normal run starts a comparison session or a shard recording:
** the switches stay 0, recording keeps nothing, and a replay, had one
** started, would answer the value the bus gave. */
#include "core/lockstep.h"
#include "core/datashard.h"
#include "core/exception_peer_hooks.h"
#include "dispatch/dispatch_peer_hooks.h"

int g_ls_mode;
int g_ls_replay_active;
int g_ds_recording;
uint32_t g_ls_suppress_record;

uint32_t ls_read_hook(uint32_t address, uint32_t width_bytes, uint32_t value)
{
    return value;
}

void ls_write_hook(uint32_t address, uint32_t width_bytes, uint32_t value)
{
}

void ls_note_exception_entry(void)
{
}

void ls_func_enter(uint32_t pc, CPUState *cpu)
{
}

void ls_func_exit(uint32_t pc, CPUState *cpu, int result)
{
}

void ds_note_read(uint32_t address, uint32_t width_bytes)
{
}

void ds_note_write(uint32_t address, uint32_t width_bytes)
{
}

void ds_note_dma_write(void)
{
}

void ds_note_thread_switch(void)
{
}
