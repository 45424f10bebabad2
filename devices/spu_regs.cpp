/* spu_regs.cpp: the SPU as the guest sees it.
** Owns: the register file (reads with their live values, writes with their
** side effects), the sound-RAM transfer through the data port and DMA
** channel 4, direct sound-RAM access for savestates and the debug server,
** and spu_init.
** Leaves to others: what the registers mean to the voices and the mix.
** Every write is stored in the register mirror first; only the registers in
** spu_write's switch do more.
*/
#include "devices/spu_internal.h"

#include "devices/audio_trace.h"
#include "core/cycles.h"

#include <string.h>

// Turns guest loads and stores into changes of s_spu and s_spu_ram, the state the voices and the
// mixer run from. Reads swap some stored words for live values such as envelope levels and
// loop-end flags. The data port and both DMA functions share one transfer address that steps on
// after each access, so the guest sets the address once and then streams. With the interrupt
// enabled, they test the address before moving data.
SpuState s_spu;
uint8_t s_spu_ram[SPU_RAM_BYTES];

#define SPU_REG_FIRST 0x1F801C00u
#define SPU_REG_LAST 0x1F801DFFu
// Four bytes per voice, left then right. The end is exclusive, while SPU_REG_LAST is inclusive.
#define SPU_CUR_VOL_FIRST 0x1F801E00u
#define SPU_CUR_VOL_END 0x1F801E60u

void spu_init(void)
{
    memset(s_spu_ram, 0, sizeof s_spu_ram);
    memset(&s_spu, 0, sizeof s_spu);
    spu_event_reset();
    spu_cd_audio_reset();
    spu_shadow_reset();
    psx_devices_quiet_forget(); /* the sample tick's switch is off again */
}

uint32_t spu_ctrl_read(void)
{
    return s_spu.regs[SPU_R_CTRL];
}

// Bits 0 to 5 copy the control register, bit 6 is the interrupt flag, bit 7 repeats control bit 5
// and bit 11 tells which half of the capture buffer is being filled. Control 0x8021 with
// capture_pos 0x200 and no interrupt gives 0x08A1.
static uint16_t status_value(void)
{
    uint16_t ctrl = s_spu.regs[SPU_R_CTRL];
    uint16_t st = ctrl & 0x3Fu;
    if (s_spu.irq_flag)
        st |= 0x40u;
    if (ctrl & 0x20u)
        st |= 0x80u;
    if (s_spu.capture_pos >= 0x200u)
        st |= 0x800u;
    return st;
}

uint32_t spu_read(uint32_t address)
{
    // Tested first because this range lies above SPU_REG_LAST. Address 0x1F801E06 has offset 6,
    // which is voice 1, right side.
    if (address >= SPU_CUR_VOL_FIRST && address < SPU_CUR_VOL_END) {
        uint32_t off = address - SPU_CUR_VOL_FIRST;
        uint32_t v = off >> 2, side = (off >> 1) & 1;
        return (uint16_t)spu_volume_now(s_spu.regs[v * 8 + side], &s_spu.sweep_voice_env[v][side]);
    }
    if (address < SPU_REG_FIRST || address > SPU_REG_LAST)
        return 0;
    uint32_t idx = SPU_REG_INDEX(address);
    uint16_t reg = s_spu.regs[idx];
    if (idx < SPU_VOICE_COUNT * 8) {
        uint32_t v = idx >> 3, w = idx & 7;
        // A fixed volume reads back as written, not doubled as in the current-volume range: 0x1000
        // here is 0x2000 there.
        if (w <= SPU_R_VOL_R)
            return (reg & 0x8000u) ? (uint16_t)s_spu.sweep_voice_env[v][w].level : reg;
        // The live level hides whatever the guest wrote to this register.
        if (w == SPU_R_ENV)
            return s_spu.voices[v].env_level;
        return reg;
    }
    switch (idx) {
    case SPU_R_MAIN_L:
    case SPU_R_MAIN_R:
        return (reg & 0x8000u) ? (uint16_t)s_spu.sweep_main_env[idx - SPU_R_MAIN_L].level : reg;
    case SPU_R_ENDX_LO:
        return s_spu.endx_latch & 0xFFFFu;
    case SPU_R_ENDX_HI:
        return (s_spu.endx_latch >> 16) & 0xFFu;
    case SPU_R_STATUS:
        return status_value();
    case 0xDC: /* 0x1F801DB8 / DBA: current main volume */
    case 0xDD: {
        uint32_t side = idx - 0xDC;
        return (uint16_t)spu_volume_now(s_spu.regs[SPU_R_MAIN_L + side], &s_spu.sweep_main_env[side]);
    }
    default:
        return reg;
    }
}

/* Volume register write: fixed mode sets the level, both modes restart the
** sweep counter. */
static void volume_written(SpuSweep *sw, uint16_t value)
{
    // Keeping the level in step with a fixed volume lets a later switch to sweep mode start from
    // that volume.
    if (!(value & 0x8000u))
        sw->level = (int16_t)(uint16_t)(value << 1);
    sw->ctr = 0;
}

static void irq_test_at_transfer(void)
{
    if (s_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(s_spu.transfer_addr, 2);
}

void spu_write(uint32_t address, uint32_t value)
{
    if (address < SPU_REG_FIRST || address > SPU_REG_LAST)
        return;
    const uint16_t val = (uint16_t)value;
    audio_trace_event(1, address, val);
    const uint32_t idx = SPU_REG_INDEX(address);
    // Must come before the switch: irq_test_at_transfer reads the control register from here, and
    // has to see an enable bit set by this same write.
    s_spu.regs[idx] = val;

    if (idx < SPU_VOICE_COUNT * 8) {
        uint32_t v = idx >> 3, w = idx & 7;
        // Units of 8 bytes, rounded down to a 16-byte ADPCM block: 0x0203 gives 0x1018, then
        // 0x1010.
        if (w == SPU_R_REPEAT)
            s_spu.voices[v].loop_addr = ((uint32_t)val << 3) & 0x7FFF0u;
        else if (w <= SPU_R_VOL_R)
            volume_written(&s_spu.sweep_voice_env[v][w], val);
        return;
    }
    switch (idx) {
    case SPU_R_MAIN_L:
    case SPU_R_MAIN_R:
        volume_written(&s_spu.sweep_main_env[idx - SPU_R_MAIN_L], val);
        break;
    case SPU_R_KON_LO:
        // The latch merges both halves, but spu_key_on gets just the bits of this write, so voices
        // named in an earlier write to the other half are not started again.
        s_spu.kon_latch = (s_spu.kon_latch & 0xFFFF0000u) | val;
        spu_key_on(val);
        break;
    case SPU_R_KON_HI:
        s_spu.kon_latch = (s_spu.kon_latch & 0xFFFFu) | ((uint32_t)val << 16);
        spu_key_on((uint32_t)val << 16);
        break;
    case SPU_R_KOFF_LO:
        s_spu.koff_latch = (s_spu.koff_latch & 0xFFFF0000u) | val;
        spu_key_off(val);
        break;
    case SPU_R_KOFF_HI:
        s_spu.koff_latch = (s_spu.koff_latch & 0xFFFFu) | ((uint32_t)val << 16);
        spu_key_off((uint32_t)val << 16);
        break;
    case SPU_R_BASE:
        // A new base also restarts the reverb's current position there.
        s_spu.rev_cur = (uint32_t)val * 8;
        break;
    case SPU_R_IRQ_ADDR:
        irq_test_at_transfer();
        break;
    case SPU_R_XFER_ADDR:
        s_spu.transfer_addr = (uint32_t)val * 8;
        irq_test_at_transfer();
        break;
    case SPU_R_XFER_DATA:
        irq_test_at_transfer();
        if (s_spu.transfer_addr + 1 <= SPU_RAM_MASK) {
            s_spu_ram[s_spu.transfer_addr] = (uint8_t)val;
            s_spu_ram[s_spu.transfer_addr + 1] = (uint8_t)(val >> 8);
        }
        // Wraps at the end of sound RAM: 0x7FFFE steps to 0.
        s_spu.transfer_addr = (s_spu.transfer_addr + 2) & SPU_RAM_MASK;
        break;
    case SPU_R_CTRL:
        psx_devices_quiet_forget(); /* the sample tick's switch */
        // Clearing the enable bit also acknowledges a pending interrupt; writing it as set leaves
        // the flag standing and tests the current transfer address at once.
        if (val & SPU_CTRL_IRQ_ENABLE)
            irq_test_at_transfer();
        else
            s_spu.irq_flag = 0;
        break;
    default:
        break;
    }
}

/* ---- DMA channel 4 ------------------------------------------------------- */

void spu_dma_write(uint32_t word)
{
    uint32_t a = s_spu.transfer_addr;
    if (s_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(a, 4);
    // A word that would run past the end is dropped whole, yet the address still advances.
    if (a + 3 <= SPU_RAM_MASK) {
        s_spu_ram[a] = (uint8_t)word;
        s_spu_ram[a + 1] = (uint8_t)(word >> 8);
        s_spu_ram[a + 2] = (uint8_t)(word >> 16);
        s_spu_ram[a + 3] = (uint8_t)(word >> 24);
    }
    s_spu.transfer_addr = (a + 4) & SPU_RAM_MASK;
}

uint32_t spu_dma_read(void)
{
    uint32_t a = s_spu.transfer_addr;
    if (s_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(a, 4);
    // Stays 0 when the word would run past the end of sound RAM.
    uint32_t word = 0;
    if (a + 3 <= SPU_RAM_MASK)
        word = s_spu_ram[a] | ((uint32_t)s_spu_ram[a + 1] << 8) |
               ((uint32_t)s_spu_ram[a + 2] << 16) | ((uint32_t)s_spu_ram[a + 3] << 24);
    s_spu.transfer_addr = (a + 4) & SPU_RAM_MASK;
    return word;
}

int spu_dma_ready(void)
{
    // Each word moves within its call, so the channel has nothing to wait for.
    return 1;
}

/* ---- Direct sound-RAM access --------------------------------------------- */

uint8_t *spu_get_ram(void)
{
    // Access through this pointer bypasses the transfer address and the interrupt test.
    return s_spu_ram;
}

uint8_t *spu_get_ram_ptr(void)
{
    return s_spu_ram;
}

uint32_t spu_get_ram_bytes(void)
{
    return SPU_RAM_BYTES;
}

uint32_t spu_ram_peek(uint32_t position, void *dst, uint32_t length_bytes)
{
    if (!dst || position > SPU_RAM_MASK)
        return 0;
    // Clips to the end of sound RAM: 64 bytes asked at 0x7FFF0 copy 16, and the return value says
    // so.
    uint32_t n = SPU_RAM_BYTES - position;
    if (length_bytes < n)
        n = length_bytes;
    memcpy(dst, &s_spu_ram[position], n);
    return n;
}
