/* device_fuzz_entry.cpp: drives card files, the MDEC and the savestate
** sections with hostile bytes, then powers every device it used off again.
**
** Sections: each device runs a little so its section is not all power-on
** values, the section is written, overwritten at the fuzzed offset and
** loaded back; a device that takes it then has its ports read and written
** and its time advanced, so state a check let through is used at once.
*/
#include "fuzz/device_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "debug/card_trace_hooks.h"
#include "debug/hooks.h"
#include "devices/audio_trace.h"
#include "devices/cdrom.h"
#include "devices/cdrom_dma_hooks.h"
#include "devices/cdrom_section.h"
#include "devices/mdec.h"
#include "devices/mdec_dma_hooks.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "dispatch/guest_interface.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "state/section_io.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian word: the bytes 78 56 34 12 give 0x12345678. The top byte is widened to
// unsigned first, because shifting a value of 0x80 or more by 24 would not fit a signed int. The
// caller must have four bytes to read.
uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

/* Guest time and the interrupt controller as the devices find them. */
struct GuestClock {
    // The member initializer runs before the constructor body, so this keeps the count from before
    // the input and not the 1000000 set below.
    uint64_t saved = psx_cycle_count;
    GuestClock()
    {
        psx_cycle_count = 1000000;
        i_stat = 0;
        i_mask = 0;
    }
    ~GuestClock()
    {
        // Runs after the devices were powered off, as each entry point declares its clock before
        // it touches them. The frame counter is cleared too, since advancing the interrupt clock
        // may have moved it.
        psx_cycle_count = saved;
        i_stat = 0;
        i_mask = 0;
        s_frame_count = 0;
    }
};

/* ---- Memory cards --------------------------------------------------------- */

void memcard_run(const std::string& path)
{
    MemcardSlotOptions options = {path.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &options);
    uint8_t frame[MEMCARD_FRAME_BYTES];
    // The upper bound includes one frame number past the last, so the range check of the read is
    // exercised as well as every frame of the card.
    for (uint32_t f = 0; f < MEMCARD_FRAME_COUNT + 1; f++)
        memcard_read_sector(0, static_cast<int>(f), frame);
    MemcardSummary summary;
    memcard_summary_path(path.c_str(), &summary);
    // A file refused as a card leaves the slot empty, and then there is nothing to write. For an
    // accepted one, frame 1 is changed and flushed so that the path back to the file runs too.
    if (memcard_is_present(0)) {
        std::memset(frame, 0x5A, sizeof frame);
        memcard_write_sector(0, 1, frame);
        memcard_flush_all();
    }
    memcard_shutdown();
}

/* ---- MDEC ----------------------------------------------------------------- */

constexpr uint32_t MDEC_DATA = 0x1F801820u, MDEC_CONTROL = 0x1F801824u;

// Takes at most max_words of decoded output in batches of up to 64. A caller that passes
// UINT32_MAX in effect drains until the decoder has nothing ready.
void mdec_drain(uint32_t max_words)
{
    uint32_t out[64];
    while (max_words > 0 && mdec_dma_read_ready()) {
        // A decoder in a hostile state may report ready and still deliver nothing; without the
        // check for zero the loop would never end.
        const uint32_t got = mdec_dma_read_words(out, std::min<uint32_t>(max_words, 64));
        if (got == 0)
            break;
        max_words -= got;
    }
}

/* ---- Sections: one device each -------------------------------------------- */

struct Device {
    const char* name;
    void (*power_on)();          /* also powers it off after the input */
    void (*run_a_little)();
    // Returns the section of the device in its present state; the buffer is overwritten and passed
    // to load.
    Bytes (*save)();
    // Nonzero means the section was accepted, and only then is use called.
    int (*load)(const uint8_t* data, std::size_t size);
    void (*use)();               /* ports and time, after an accepted section */
};

// The writer gets a bare pointer and no length, so size has to be exactly what it will write for
// the current state.
template <typename Fn>
Bytes save_with(uint32_t size, Fn write)
{
    Bytes b(size);
    write(b.data());
    return b;
}

// Saves in two passes. With null pointers the first only adds up size_bytes; the second writes
// into a buffer of just that size. Nothing may change the state between them, or the two sizes
// would differ.
template <int (*Save)(PstWriter*)>
Bytes save_pst()
{
    PstWriter count{nullptr, nullptr, 0};
    Save(&count);
    Bytes b(count.size_bytes);
    PstWriter w{b.data(), b.data() + b.size(), 0};
    Save(&w);
    return b;
}

/* SPU */
constexpr uint32_t SPU_BASE = 0x1F801C00u, SPU_END = 0x1F801E80u, SPU_CTRL = 0x1F801DAAu;

// The shadow is switched off again after spu_init, so it is off whatever the initialisation did to
// it.
void spu_power_on()
{
    spu_shadow_set_enabled(0);
    spu_init();
    spu_shadow_set_enabled(0);
    audio_trace_init();
}

// Renders in batches because the buffer holds 256 stereo frames: a request for 300 becomes 256 and
// then 44. The samples are discarded; what counts is that the SPU state moves on.
void spu_render_frames(int frames)
{
    int16_t out[2 * 256];
    while (frames > 0) {
        const int n = std::min(frames, 256);
        spu_render(out, n);
        frames -= n;
    }
}

void spu_run_a_little()
{
    spu_write(0x1F801D80u, 0x3FFF);
    spu_write(0x1F801D82u, 0x3FFF);
    // Each voice has 16 bytes of registers, so the loop sets up voices 0 to 3.
    for (uint32_t v = 0; v < 4; v++) {
        const uint32_t reg = SPU_BASE + v * 16;
        spu_write(reg + 0, 0x3000);
        spu_write(reg + 2, 0x2000);
        spu_write(reg + 4, 0x0200 + v * 2);
        spu_write(reg + 6, 0x8A4F);
        spu_write(reg + 8, 0x4005);
    }
    spu_write(0x1F801DA2u, 0xE000);
    spu_write(0x1F801DA4u, 0x0300);
    spu_write(SPU_CTRL, 0xC0C1);
    // Key-on comes last, when the voices and the control register are set. The mask 0x000F has one
    // bit for each of the four voices, and the rendering after it moves them away from their
    // starting state.
    spu_write(0x1F801D88u, 0x000F);
    spu_render_frames(300);
}

void spu_use()
{
    // Reads each halfword port in the range: 0x280 bytes, so 320 reads.
    for (uint32_t a = SPU_BASE; a < SPU_END; a += 2)
        spu_read(a);
    // A loaded section may have the SPU switched off, so the enable bit is set to make the
    // rendering below work on the loaded voices.
    spu_write(SPU_CTRL, spu_read(SPU_CTRL) | 0x8000);
    const int16_t cd[2 * 64] = {};
    spu_cd_audio_push(cd, 64);
    spu_render_frames(2048);
    for (int i = 0; i < 16; i++)
        spu_dma_read();
    // Writes the key-off register and renders once more, so the release phase also runs on loaded
    // envelope values.
    spu_write(0x1F801D8Cu, 0xFFFF);
    spu_render_frames(256);
    spu_cd_audio_reset();
}

/* CD-ROM, with a small raw data disc mounted */
constexpr uint32_t CD_INDEX = 0x1F801800u, CD_1 = 0x1F801801u, CD_2 = 0x1F801802u, CD_3 = 0x1F801803u;

// Moves guest time in steps that end at the next interrupt the drive announces, at 16384 cycles or
// at the end of the request, whichever is nearest. With no interrupt in the way 100000 cycles are
// six steps of 16384 and one of 1696. A distance of 0 counts as 1, or the loop would stand still.
void cd_advance(uint64_t cycles)
{
    while (cycles > 0) {
        const uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
        const uint64_t step = std::min<uint64_t>({d == 0 ? 1 : d, 16384, cycles});
        psx_cycle_count += step;
        cdrom_advance(static_cast<uint32_t>(step));
        cycles -= step;
    }
}

// Port meanings depend on the index register, so index 0 is selected first. The parameters must be
// in the queue before the command byte, since that byte starts the command.
void cd_command(uint8_t code, std::initializer_list<uint8_t> params)
{
    cdrom_write(CD_INDEX, 0);
    for (uint8_t p : params)
        cdrom_write(CD_2, p);
    cdrom_write(CD_1, code);
}

// With index 1 selected, port 3 is the interrupt flag register and 0x1F clears its flags. The
// drive holds back its next response until this is done, so each command below is followed by it.
void cd_acknowledge()
{
    cdrom_write(CD_INDEX, 1);
    cdrom_write(CD_3, 0x1F);
}

const std::string& cd_image()
{
    // A static local, so the image is written once and shared by later inputs. The scratch folder
    // must exist by the first call, which the section entry point checks.
    static const std::string path = [] {
        Bytes disc(2352 * 64, 0);
        for (std::size_t i = 0; i < disc.size(); i += 2352) {
            // Bytes 0 and 11 stay zero, so with the ten 0xFF between them the sector starts with
            // the CD sync pattern. Byte 15 is the mode.
            std::memset(&disc[i + 1], 0xFF, 10);
            disc[i + 15] = 2;
        }
        return fuzz_scratch::write("section.bin", disc.data(), disc.size()).string();
    }();
    return path;
}

void cdrom_power_on()
{
    cdrom_shutdown();
    dma_init();
}

void cdrom_run_a_little()
{
    cdrom_init(cd_image().c_str());
    // 00:02:20 is 2 * 75 + 20 = 170 frames, less the 150 before LBA 0: sector 20, well inside the
    // 64 of the image.
    cd_command(0x02, {0x00, 0x02, 0x20});   /* Setloc 00:02:20 */
    cd_advance(100000);
    cd_acknowledge();
    cd_command(0x06, {});                    /* ReadN: a sector or two */
    cd_advance(700000);
    cd_acknowledge();
}

void cdrom_use()
{
    for (uint8_t index = 0; index < 4; index++) {
        cdrom_write(CD_INDEX, index);
        for (uint32_t a : {CD_INDEX, CD_1, CD_2, CD_3})
            cdrom_read(a);
    }
    cd_acknowledge();
    cdrom_write(CD_INDEX, 0);
    cdrom_write(CD_3, 0x80);   /* want data */
    // The count bounds the loop, as a loaded section could keep the drive reporting data ready for
    // very long.
    for (int i = 0; i < 600 && cdrom_dma_ready(); i++)
        cdrom_dma_read();
    cd_command(0x01, {});      /* GetStat */
    cd_advance(300000);
    cd_acknowledge();
    cd_command(0x09, {});      /* Pause */
    cd_advance(300000);
}

/* Controller port, with a pad and a card */
constexpr uint32_t JOY_DATA = 0x1F801040u, JOY_STAT = 0x1F801044u, JOY_CTRL = 0x1F80104Au;

// Same stepping as for the drive: up to the next interrupt, and at least one cycle so that a
// distance of 0 cannot stall the loop.
void sio_run(uint32_t cycles)
{
    while (cycles > 0) {
        const uint32_t d = sio_cycles_to_irq(0xFF);
        const uint32_t step = std::max<uint32_t>(1, std::min(d, cycles));
        psx_cycle_count += step;
        sio_advance(step);
        cycles -= step;
    }
}

void sio_exchange(int port, std::initializer_list<uint8_t> bytes)
{
    // Bit 0x2000 selects the second port. It stays set between bytes because the acknowledge
    // writes below change only bit 0x0010 of the current control value.
    sio_write(JOY_CTRL, 0x0003 | (port ? 0x2000 : 0));
    for (uint8_t b : bytes) {
        sio_write(JOY_DATA, b);
        // Guest time has to pass after each byte, 1088 + 170 = 1258 cycles, before status and
        // reply are read.
        sio_run(1088 + 170);
        sio_read(JOY_STAT);
        sio_read(JOY_DATA);
        sio_write(JOY_CTRL, sio_peek_ctrl() | 0x0010);
        sio_write(JOY_CTRL, sio_peek_ctrl() & ~0x0010);
    }
    // Clearing the control register deselects the device and so ends the exchange.
    sio_write(JOY_CTRL, 0);
}

void sio_power_on()
{
    // The port, the cards and the two card trace records are separate state, so each is cleared;
    // otherwise the next input would start with traces of this one.
    sio_reset_all();
    memcard_shutdown();
    card_read_summary_reset();
    card_data_writes_reset();
}

void sio_run_a_little()
{
    memcard_init(fuzz_scratch::dir().c_str());
    sio_set_pad_connected(0, 1);
    // The first byte of an exchange addresses the device: 0x01 is the pad and 0x81 the card. The
    // card command stops after five bytes, well before a whole frame has been read.
    sio_exchange(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    sio_exchange(0, {0x01, 0x42, 0x00, 0x40, 0x90});
    sio_exchange(0, {0x81, 0x52, 0x00, 0x00, 0x00});
    sio_run(500);
}

void sio_use()
{
    for (uint32_t a = JOY_DATA; a < 0x1F801050u; a += 2)
        sio_read(a);
    sio_exchange(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    sio_exchange(1, {0x81, 0x52, 0x00, 0x00, 0x05, 0, 0, 0, 0});
    sio_write(JOY_DATA, 0x01);
    sio_run(100000);
}

/* MDEC */
void mdec_power_on()
{
    mdec_shutdown();
}

void mdec_run_a_little()
{
    mdec_write(MDEC_CONTROL, 0x60000000u);   /* DMA in and out enabled */
    mdec_write(MDEC_DATA, 0x30000006u);      /* decode 15-bit colour, 6 words */
    for (uint32_t w : {0x00800080u, 0xFE00FE00u, 0x0080FE00u, 0xFE000080u, 0x00800080u, 0xFE00FE00u})
        mdec_dma_write_word(w);
    // The limit of 40 words means output that the decoder still holds beyond them goes into the
    // saved section.
    mdec_drain(40);
}

void mdec_use()
{
    mdec_read(MDEC_CONTROL);
    // Empties the output the loaded section claims to have. The words written after it then feed a
    // command the section may have left half done, and bit 31 of the last control write resets the
    // decoder.
    mdec_drain(UINT32_MAX);
    mdec_read(MDEC_DATA);
    for (int i = 0; i < 8 && mdec_dma_write_ready(); i++)
        mdec_dma_write_word(0xFE00FE00u);
    mdec_drain(UINT32_MAX);
    mdec_write(MDEC_CONTROL, 0x80000000u);
}

/* GPU, drawing through the software backend */
void gpu_power_on()
{
    gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
}

void gpu_run_a_little()
{
    for (uint32_t w : {0x08000001u, 0x03000000u, 0x05000000u, 0x06C60260u, 0x07042018u})
        gpu_write_gp1(w);
    // The polyline has two vertices and no end word, so the section is saved while the command is
    // still open.
    for (uint32_t w : {0xE1000600u, 0xE3000000u, 0xE407FFFFu, 0xE5000000u, 0x02102030u, 0x00000000u,
                       0x00100010u, 0x48FF00FFu, 0x00100010u, 0x00200030u})   /* a fill, a cut polyline */
        gpu_write_gp0(w);
}

void gpu_use()
{
    gpu_read_gpustat();
    // A loaded section may be in the middle of a copy from video memory, so the read port is used
    // before any new command.
    for (int i = 0; i < 4; i++)
        gpu_read_gpuread();
    // The GPU ends a polyline at a word whose masked bits, word & 0xF000F000, are 0x50005000, and
    // the first two words both qualify. That closes a line left open by the section before the
    // triangle. The last three words ask for a 2 by 2 copy out.
    for (uint32_t w : {0x55555555u, 0x50005000u, 0x20FF0000u, 0x00000000u, 0x00100000u, 0x00000010u,
                       0xC0000000u, 0x00000000u, 0x00020002u})
        gpu_write_gp0(w);
    // Four pixels of 16 bits fill two words, so the later reads go past the end of that copy.
    for (int i = 0; i < 4; i++)
        gpu_read_gpuread();
    // The upload is 2 by 1 pixels, so the single word 0x7FFF7FFF completes it and the next word is
    // taken as a new command, a fill.
    for (uint32_t w : {0xA0000000u, 0x00100010u, 0x00010002u, 0x7FFF7FFFu, 0x02000000u, 0x00000000u,
                       0x00080008u})
        gpu_write_gp0(w);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    for (int i = 0; i < 3; i++)
        gpu_vblank_tick();
    gpu_write_gp1(0x01000000u);
}

/* DMA controller: registers and time, no transfer started */
void dma_run_a_little()
{
    // Only priority, interrupt, address and block registers are written. A channel starts through
    // its control register, which is left alone, so no transfer touches guest memory.
    dma_write(0x1F8010F0u, 0x07654321u);
    dma_write(0x1F8010F4u, 0x00FF8000u);
    dma_write(0x1F8010A0u, 0x00100000u);
    dma_write(0x1F8010A4u, 0x00010010u);
}

void dma_use()
{
    for (uint32_t a = 0x1F801080u; a < 0x1F801100u; a += 4)
        dma_read(a);
    // Writing ones to bits 24 to 30 acknowledges the channel interrupt flags, whichever of them
    // the section had set.
    dma_write(0x1F8010F4u, 0x7F000000u);
    // The distance to the next event comes from loaded state, so it is held between 1 and 100000:
    // zero would make no progress.
    for (int i = 0; i < 16; i++)
        dma_advance(std::max<uint32_t>(1, std::min<uint32_t>(dma_cycles_to_internal_event(), 100000)));
}

/* Root counters */
void timers_run_a_little()
{
    // The target is written before the mode for the first two counters, because a mode write
    // restarts the count from zero.
    timers_write(0x1F801108u, 0x0200);
    timers_write(0x1F801104u, 0x0058);
    timers_write(0x1F801118u, 0x0010);
    timers_write(0x1F801114u, 0x0148);
    timers_write(0x1F801124u, 0x0200);
    timers_advance(5000);
}

void timers_use()
{
    for (uint32_t t = 0; t < 3; t++)
        for (uint32_t r = 0; r < 3; r++)
            timers_read(0x1F801100u + 0x10 * t + 4 * r);
    // The mask 0x70 covers interrupt bits 4 to 6, one for each root counter. The step is clamped
    // for the same reason as in the DMA loop.
    for (int i = 0; i < 8; i++)
        timers_advance(std::max<uint32_t>(1, std::min<uint32_t>(timers_cycles_to_irq(0x70), 200000)));
    timers_write(0x1F801104u, 0x0000);
}

/* Interrupt controller and its vblank clock */
void interrupts_run_a_little()
{
    i_mask = 0x0D;
    // An odd amount of time puts the vblank clock somewhere inside a frame, so the saved phase is
    // not the power-on value.
    interrupts_advance_cycles(12345);
}

void interrupts_use()
{
    // Each step aims at the next vblank; the upper limit keeps a huge distance from a loaded
    // section from becoming one huge advance.
    for (int i = 0; i < 4; i++)
        interrupts_advance_cycles(std::max<uint32_t>(1, std::min<uint32_t>(interrupts_cycles_to_vblank(), 700000)));
    interrupts_get_cycles_since_vblank();
}

// The first input byte picks an entry by its remainder, so with eight entries the value 9 means
// cdrom. Moving or inserting entries would send inputs already kept in a corpus to other devices.
const Device k_devices[] = {
    {"spu", spu_power_on, spu_run_a_little,
     [] { return save_with(spu_snapshot_bytes(), spu_snapshot_write); },
     [](const uint8_t* d, std::size_t n) { return spu_snapshot_read(d, static_cast<uint32_t>(n)); }, spu_use},
    {"cdrom", cdrom_power_on, cdrom_run_a_little,
     [] { return save_with(cdrom_snapshot_bytes(), cdrom_snapshot_write); },
     [](const uint8_t* d, std::size_t n) { return cdrom_snapshot_read(d, static_cast<uint32_t>(n)); }, cdrom_use},
    {"sio", sio_power_on, sio_run_a_little, [] { return save_with(sio_snapshot_bytes(), sio_snapshot_write); },
     [](const uint8_t* d, std::size_t n) { return sio_snapshot_read(d, static_cast<uint32_t>(n)); }, sio_use},
    {"mdec", mdec_power_on, mdec_run_a_little, [] { return save_with(mdec_snapshot_bytes(), mdec_snapshot_write); },
     [](const uint8_t* d, std::size_t n) { return mdec_snapshot_read(d, static_cast<uint32_t>(n)); }, mdec_use},
    {"gpu", gpu_power_on, gpu_run_a_little,
     [] { return save_with(static_cast<uint32_t>(gpu_snapshot_bytes()), gpu_snapshot_write); },
     [](const uint8_t* d, std::size_t n) { return gpu_snapshot_read(d, n); }, gpu_use},
    {"dma", dma_init, dma_run_a_little, [] { return save_with(dma_snapshot_bytes(), dma_snapshot_write); },
     [](const uint8_t* d, std::size_t n) { return dma_snapshot_read(d, static_cast<uint32_t>(n)); }, dma_use},
    {"timers", timers_init, timers_run_a_little, save_pst<timers_save_section>, timers_load_section, timers_use},
    {"interrupts", interrupts_init, interrupts_run_a_little, save_pst<interrupts_save_section>,
     interrupts_load_section, interrupts_use},
};

} // namespace

void device_fuzz_memcard_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    GuestClock clock;
    memcard_shutdown();
    memcard_run(fuzz_scratch::write("card.mcd", data, size).string());
}

void device_fuzz_mdec_input(const uint8_t* data, std::size_t size)
{
    GuestClock clock;
    mdec_shutdown();
    // The input is a list of five-byte records: one byte for the operation, of which the low two
    // bits count, and a little-endian word. A shorter rest is ignored, so 12 bytes give two
    // records.
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        const uint32_t word = le32(data + at + 1);
        switch (data[at] & 3) {
        case 0:
            mdec_write(MDEC_DATA, word);
            break;
        case 1:
            mdec_write(MDEC_CONTROL, word);
            break;
        case 2:
            // The mask keeps a single drain at 1023 words or fewer, so output is often left
            // waiting for the next record.
            mdec_drain(word & 0x3FF);
            break;
        default:
            mdec_read(MDEC_CONTROL);
            mdec_read(MDEC_DATA);
            if (mdec_dma_write_ready())
                mdec_dma_write_word(word);
            break;
        }
    }
    mdec_drain(UINT32_MAX);
    // The bytes are thrown away; the point is to run the section writer on whatever state the
    // records produced.
    Bytes section(mdec_snapshot_bytes());
    mdec_snapshot_write(section.data());
    mdec_shutdown();
}

void device_fuzz_section_input(const uint8_t* data, std::size_t size)
{
    // One selector byte and four offset bytes must be there. With nothing after them the section
    // is loaded back unchanged.
    if (size < 5 || fuzz_scratch::dir().empty())
        return;
    const Device& device = k_devices[data[0] % (sizeof k_devices / sizeof k_devices[0])];
    GuestClock clock;
    device.power_on();
    device.run_a_little();
    Bytes section = device.save();
    if (!section.empty()) {
        // The remainder keeps the offset inside the section, and the copy is cut at its end so
        // that the size stays right. In a section of 100 bytes an offset of 250 becomes 50, and at
        // most 50 bytes are replaced.
        const std::size_t at = le32(data + 1) % section.size();
        std::copy_n(data + 5, std::min(size - 5, section.size() - at), section.begin() + static_cast<std::ptrdiff_t>(at));
        if (device.load(section.data(), section.size()))
            device.use();
    }
    // Runs for refused sections too, since the next input may pick another device and must not
    // meet state left by this one.
    device.power_on();
}
