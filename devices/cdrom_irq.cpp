/* cdrom_irq.cpp: the controller's response queue and interrupt presentation.
** Owns: flagging a response as an interrupt type, raising line 2 of the
** interrupt controller no earlier than 5,000 cycles after the flag, and the
** acknowledge write with what it releases (second responses, a pended
** data-ready, the queued command).
** Leaves to others: what each command answers (cdrom_commands.cpp), the
** interrupt controller's latch (core/interrupts.cpp).
** A flagged interrupt is raised once: the latch keeps later presentation
** attempts quiet until the acknowledge clears the flag.
*/
#include "devices/cdrom_internal.h"

#include "core/interrupts.h"
#include "debug/scheduler_trace_hooks.h"
#include "dispatch/guest_interface.h"

uint64_t cdrom_now(void)
{
    return psx_cycle_count;
}

void cdrom_response_clear(void)
{
    g_cdrom.response_read = 0;
    g_cdrom.response_count = 0;
}

void cdrom_response_push(uint8_t byte)
{
    if (g_cdrom.response_count < CDROM_FIFO_BYTES)
        g_cdrom.response_fifo[g_cdrom.response_count++] = byte;
}

void cdrom_flag_interrupt(int type)
{
    g_cdrom.irq_generation += 1;
    g_cdrom.irq_flag = (uint8_t)type;
    g_cdrom.intc_request_latched = 0;
    g_cdrom.irq_present_due = cdrom_now() + CDROM_PRESENT_DELAY_CYCLES;
    trace_cdrom('I', 0, (uint32_t)type, 0);
    event_ring_record_aux(10, 19, (uint32_t)type);
    cdrom_fire_irq();
}

void cdrom_send_status(int type)
{
    cdrom_response_clear();
    cdrom_response_push(g_cdrom.stat_reg);
    cdrom_flag_interrupt(type);
}

static void present(int report_masked)
{
    if (!g_cdrom.irq_flag)
        return;
    if (!(g_cdrom.irq_flag & g_cdrom.irq_enable & 7)) {
        if (report_masked)
            trace_cdrom('f', 0, g_cdrom.irq_flag, 0);
        return;
    }
    if (g_cdrom.irq_present_due && cdrom_now() < g_cdrom.irq_present_due)
        return;
    if (g_cdrom.intc_request_latched)
        return;
    psx_irq_raise(2, g_cdrom.irq_flag);
    g_cdrom.intc_request_latched = 1;
    g_cdrom.intc_latched_generation = g_cdrom.irq_generation;
    if (g_cdrom.irq_flag == 1)
        cdrom_diag_timing_int1_raised();
    event_ring_record(3, 2);
    trace_cdrom('F', 0, g_cdrom.irq_flag, 0);
}

void cdrom_fire_irq(void)
{
    present(1);
}

void cdrom_present_irq(void)
{
    present(0);
}

void cdrom_run_queued_command(void)
{
    int32_t count = g_cdrom.queued_count;
    if (count < 0)
        count = 0;
    if (count > CDROM_FIFO_BYTES)
        count = CDROM_FIFO_BYTES;
    for (int32_t i = 0; i < count; i++)
        g_cdrom.param_fifo[i] = g_cdrom.queued_params[i];
    g_cdrom.param_count = count;
    uint8_t code = g_cdrom.queued_code;
    g_cdrom.queued_valid = 0;
    g_cdrom.queued_count = 0;
    g_cdrom.queued_code = 0;
    cdrom_exec_command(code);
}

/* The order matters: a due second response goes out before a queued
** command, which then waits for the acknowledge after it. */
void cdrom_acknowledge(uint8_t value)
{
    uint8_t before = g_cdrom.irq_flag;
    g_cdrom.irq_flag = (uint8_t)(g_cdrom.irq_flag & ~(value & 0x1F));
    if (before && !g_cdrom.irq_flag) {
        g_cdrom.intc_request_latched = 0;
        if (g_cdrom.lid_irq_pending) {
            cdrom_lid_notify();
            cdrom_fire_irq();
        }
    }
    if (value & 0x40)
        g_cdrom.param_count = 0;
    if (g_cdrom.pending_dataready && !g_cdrom.pending_present_due)
        g_cdrom.pending_present_due = cdrom_now() + CDROM_DATAREADY_REPRESENT_CYCLES;
    if (g_cdrom.pending_active && cdrom_now() >= g_cdrom.pending_due) {
        if (g_cdrom.irq_flag)
            return;
        cdrom_process_pending();
    }
    if (g_cdrom.queued_valid && !g_cdrom.irq_flag)
        cdrom_run_queued_command();
}
