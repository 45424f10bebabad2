/* cdrom.cpp: the CD-ROM controller's state, its lifecycle and the state
** queries of the host frontend.
** Owns: g_cdrom and g_cdrom_setup, cdrom_init / cdrom_shutdown, the disc
** handle. The controller is split by job: ports (cdrom_ports.cpp),
** interrupts (cdrom_irq.cpp), commands and lid (cdrom_commands.cpp), read
** streams and the clock (cdrom_stream.cpp), warm routes, XA, CD-DA and DMA
** (cdrom_warm_route.cpp, cdrom_xa.cpp, cdrom_cdda.cpp, cdrom_dma.cpp).
** The disc is reached only through the iso_* handle interface.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"
#include "devices/iso_reader_c.h"
#include "devices/spu.h"

#include "debug/hooks.h"

#include <string.h>

#define CDROM_LOAD_TAIL_FRAMES 30

CdromState g_cdrom;
CdromSetup g_cdrom_setup = {{128, 0, 0, 128}, {128, 0, 0, 128}, 1, 32, 'A'};

static void reset_run_state(void)
{
    void *handle = g_cdrom.iso_handle;
    memset(&g_cdrom, 0, sizeof g_cdrom);
    g_cdrom.iso_handle = handle;
    g_cdrom.irq_enable = 0x1F;
    g_cdrom.last_sector_lba = -1;
    g_cdrom.setloc_lba = -1;
    g_cdrom.disc_speed_divisor = 1;
    g_cdrom.pending_dataready_slot = 0;
    cdrom_warm_route_clear_tracker();
    cdrom_xa_reset_stream();
}

void cdrom_init(const char *disc_path)
{
    reset_run_state();
    spu_cd_audio_reset();
    if (disc_path) {
        iso_close(g_cdrom.iso_handle);
        g_cdrom.iso_handle = iso_open(disc_path);
    }
    g_cdrom.stat_reg = g_cdrom.iso_handle ? CDROM_STAT_MOTOR : CDROM_STAT_SHELL_OPEN;
    cdrom_diag_clear_histories();
    trace_cdrom('N', 0, cdrom_has_disc() ? 1u : 0u, 0);
}

void cdrom_shutdown(void)
{
    iso_close(g_cdrom.iso_handle);
    g_cdrom.iso_handle = NULL;
    reset_run_state();
    cdrom_section_reset();
    cdrom_diag_clear_histories();
    cdrom_diag_timing_shutdown();
    static const CdromSetup k_power_on = {{128, 0, 0, 128}, {128, 0, 0, 128}, 1, 32, 'A'};
    g_cdrom_setup = k_power_on;
}

int cdrom_has_disc(void)
{
    return !cdrom_no_disc();
}

uint32_t cdrom_xa_stream_active(void)
{
    return g_cdrom.xa_stream_active;
}

int cdrom_fmv_stream_pending(void)
{
    return g_cdrom.xa_stream_active || (g_cdrom.reading && (g_cdrom.mode_reg & 0x68));
}

int cdrom_data_read_active(void)
{
    return g_cdrom.reading && !g_cdrom.xa_stream_active;
}

int cdrom_load_in_progress(void)
{
    if (g_cdrom.xa_stream_active)
        return 0;
    if (g_cdrom.reading)
        return 1;
    uint32_t last_frame = 0;
    return cdrom_diag_newest_burst_last_frame(&last_frame) &&
           (uint64_t)last_frame + CDROM_LOAD_TAIL_FRAMES >= (uint32_t)s_frame_count;
}

int32_t cdrom_get_delivered_lba(void)
{
    return g_cdrom.last_sector_lba;
}
