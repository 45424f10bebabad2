/* state_fuzz_entry.cpp: containers and thumbnails from hostile bytes.
**
** Container edits are records of op, id, a little-endian u32 argument, a
** count n and n bytes; an op on an id the container lacks adds a section of
** that id. op % 9:
**   0 resize the payload by the signed argument (at least 0 bytes, at most
**     twice RAM's size), new bytes taken from the n bytes, then 0
**   1 write the n bytes at the argument (modulo the payload size)
**   2 store it compressed; with n >= 4 its raw length word lies (first 4)
**   3 the length field says the argument (n >= 4: the next 4 bytes are the
**     high word) whatever the payload holds
**   4 the flag word is the argument, the payload stays plain
**   5 drop the section       6 repeat it at the end (up to 48 sections)
**   7 its id becomes the argument
**   8 header word (argument % 9) becomes the first 4 of the n bytes
** The section count in the header follows the sections unless op 8 set it.
*/
#include "fuzz/state_fuzz_entry.h"

#include "fuzz_scratch.h"
#include "machine_reset.h"

#include "gpu/gte.h"
#include "state/overlay_draw_internal.h"
#include "state/rewind_menu.h"
#include "state/savestate.h"
#include "state/savestate_setup.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

/* A named namespace: the suite compiles its sources in batches, where the
** fixtures' own names stand beside these. */
namespace state_fuzz {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* ---- The machine ---------------------------------------------------------- */

/* The machine every input starts from: reset, then a little of each device
** set going, so sections hold more than power-on values. */
void start_machine(CPUState& cpu)
{
    state_test_reset_machine();
    cpu = CPUState{};
    cpu.prev_load_reg = cpu.pending_load_reg = PSX_NO_REG;
    cpu.pc = 0x80012340u;
    for (uint32_t r = 1; r < 32; r++)
        cpu.gpr[r] = 0x01010101u * r;
    cpu.cop0[12] = 0x40000401u;
    gte_canonicalize_cpu_state(&cpu);
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < 4096; i++)
        ram[0x10000 + i] = static_cast<uint8_t>(i * 7);
    memory_get_scratchpad_ptr()[5] = 0xA5;
    i_mask = 0x0D;
    i_stat = 0x01;
    psx_cycle_count = 1234567;
    timers_write(0x1F801108u, 0x0200);
    timers_write(0x1F801104u, 0x0058);
    timers_advance(3000);
    interrupts_advance_cycles(12345);
    for (uint32_t w : {0x08000001u, 0x05000000u, 0x06C60260u, 0x07042018u, 0x03000000u})
        gpu_write_gp1(w);
    for (uint32_t w : {0xE1000600u, 0xE5000000u, 0x02102030u, 0x00000000u, 0x00100010u})
        gpu_write_gp0(w);
    spu_write(0x1F801D80u, 0x3FFF);
    spu_write(0x1F801DAAu, 0xC000);
    dma_write(0x1F8010F0u, 0x07654321u);
    dma_write(0x1F801080u, 0x00010000u);
    const uint32_t dirty[4] = {0x1u, 0x80000000u, 0, 0x00FF00FFu};
    dirty_ram_set_bitmap_words(dirty, 4);
    for (uint32_t i = 0; i < 16; i++)
        g_psx_icache_tv[i] = 0x00010000u + 16 * i;
}

/* Time for every device after a load, so state a check let through is used. */
void run_a_little()
{
    int16_t audio[2 * 128];
    for (int i = 0; i < 4; i++) {
        psx_cycle_count += 5000;
        timers_advance(5000);
        interrupts_advance_cycles(5000);
        dma_advance(5000);
        cdrom_advance(5000);
        sio_advance(5000);
        spu_render(audio, 128);
        gpu_vblank_tick();
    }
    gpu_read_gpustat();
    mdec_read(0x1F801824u);
    cdrom_read(0x1F801800u);
    sio_read(0x1F801044u);
}

Bytes save_raw(CPUState& cpu)
{
    uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &length))
        std::abort();
    Bytes out(data, data + length);
    std::free(data);
    return out;
}

/* The machine as bytes, with the context record the load writes. */
Bytes machine_bytes(CPUState& cpu)
{
    Bytes b = save_raw(cpu);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&cpu);
    b.insert(b.end(), c, c + sizeof cpu);
    return b;
}

/* Loads the container; a refusal changes nothing, an accepted one gives a
** machine whose own save loads again. */
void load_and_judge(const Bytes& container)
{
    CPUState cpu;
    start_machine(cpu);
    const Bytes before = machine_bytes(cpu);
    const bool loaded =
        boot_state_prepare_buffer(container.data(), container.size(), kBios, kEntry) && boot_state_commit(&cpu);
    boot_state_discard();
    if (!loaded) {
        if (machine_bytes(cpu) != before)
            std::abort();
    } else {
        run_a_little();
        const Bytes again = save_raw(cpu);
        if (!boot_state_prepare_buffer(again.data(), again.size(), kBios, kEntry))
            std::abort();
        boot_state_discard();
    }
    state_test_reset_machine();
}

/* ---- Container edits ------------------------------------------------------ */

struct Section {
    uint32_t id = 0, flag = 0;
    Bytes payload;
    bool compress = false;
    bool lie_raw = false;
    uint32_t raw = 0;
    bool lie_length = false;
    uint64_t length = 0;
};

struct Container {
    uint32_t header[9] = {};
    bool count_set = false;
    std::vector<Section> sections;
};

/* The container of the start machine, split into its sections (once). */
const Container& base_container()
{
    static const Container base = [] {
        CPUState cpu;
        start_machine(cpu);
        const Bytes c = save_raw(cpu);
        state_test_reset_machine();
        Container out;
        for (int i = 0; i < 9; i++)
            out.header[i] = le32(c.data() + 4 * i);
        std::size_t pos = BOOT_STATE_HEADER_BYTES;
        while (pos + BOOT_STATE_SECTION_HEADER_BYTES <= c.size()) {
            Section s;
            s.id = le32(c.data() + pos);
            s.flag = le32(c.data() + pos + 4);
            const uint64_t n = le32(c.data() + pos + 8) | static_cast<uint64_t>(le32(c.data() + pos + 12)) << 32;
            pos += BOOT_STATE_SECTION_HEADER_BYTES;
            s.payload.assign(c.begin() + static_cast<std::ptrdiff_t>(pos),
                             c.begin() + static_cast<std::ptrdiff_t>(pos + n));
            pos += n;
            out.sections.push_back(std::move(s));
        }
        return out;
    }();
    return base;
}

/* Bounds of what edits build, so no input spends its time copying: twice
** the largest section (RAM), and a few repeats of every section. Lengths
** past the container's limits are what the length and raw length words say. */
constexpr int64_t kMaxPayloadBytes = 2 * PSX_RAM_SIZE;
constexpr std::size_t kMaxSections = 48;

Section& section_of(Container& c, uint32_t id)
{
    for (Section& s : c.sections)
        if (s.id == id)
            return s;
    c.sections.push_back(Section{});
    c.sections.back().id = id;
    return c.sections.back();
}

void apply_edit(Container& c, uint8_t op, uint32_t id, uint32_t arg, const uint8_t* bytes, std::size_t n)
{
    if (op % 9 == 8) {
        if (n >= 4) {
            c.header[arg % 9] = le32(bytes);
            c.count_set = c.count_set || arg % 9 == 7;
        }
        return;
    }
    Section& s = section_of(c, id);
    switch (op % 9) {
    case 0: {
        const int64_t want = static_cast<int64_t>(s.payload.size()) + static_cast<int32_t>(arg);
        const std::size_t size = static_cast<std::size_t>(std::clamp<int64_t>(want, 0, kMaxPayloadBytes));
        const std::size_t old = s.payload.size();
        s.payload.resize(size, 0);
        for (std::size_t i = old; i < size && i - old < n; i++)
            s.payload[i] = bytes[i - old];
        break;
    }
    case 1:
        if (!s.payload.empty())
            for (std::size_t i = 0, at = arg % s.payload.size(); i < n && at + i < s.payload.size(); i++)
                s.payload[at + i] = bytes[i];
        break;
    case 2:
        s.compress = true;
        s.lie_raw = n >= 4;
        if (s.lie_raw)
            s.raw = le32(bytes);
        break;
    case 3:
        s.lie_length = true;
        s.length = arg | (n >= 4 ? static_cast<uint64_t>(le32(bytes)) << 32 : 0);
        break;
    case 4:
        s.flag = arg;
        s.compress = false;
        break;
    case 5:
        for (std::size_t i = 0; i < c.sections.size(); i++)
            if (&c.sections[i] == &s) {
                c.sections.erase(c.sections.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        break;
    case 6:
        if (c.sections.size() < kMaxSections) {
            const Section copy = s;
            c.sections.push_back(copy);
        }
        break;
    default:
        s.id = arg;
        break;
    }
}

Bytes assemble(const Container& c)
{
    Bytes out;
    for (int i = 0; i < 9; i++)
        put32(out, i == 7 && !c.count_set ? static_cast<uint32_t>(c.sections.size()) : c.header[i]);
    for (const Section& s : c.sections) {
        Bytes payload;
        uint32_t flag = s.flag;
        if (s.compress) {
            uLongf packed = compressBound(static_cast<uLong>(s.payload.size()));
            Bytes z(packed);
            if (compress2(z.data(), &packed, s.payload.data(), static_cast<uLong>(s.payload.size()), 1) != Z_OK)
                packed = 0;
            put32(payload, s.lie_raw ? s.raw : static_cast<uint32_t>(s.payload.size()));
            payload.insert(payload.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(packed));
            flag = 1;
        } else {
            payload = s.payload;
        }
        const uint64_t length = s.lie_length ? s.length : payload.size();
        put32(out, s.id);
        put32(out, flag);
        put32(out, static_cast<uint32_t>(length));
        put32(out, static_cast<uint32_t>(length >> 32));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

void container_input(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    if (data[0] & 1) {
        Bytes container(data + 1, data + size);
        if ((data[0] & 2) && container.size() >= BOOT_STATE_HEADER_BYTES) {
            /* The header this build writes, so the sections behind it are read. */
            const Container& base = base_container();
            for (int i = 0; i < 7; i++)
                for (int b = 0; b < 4; b++)
                    container[4 * i + b] = static_cast<uint8_t>(base.header[i] >> (8 * b));
        }
        load_and_judge(container);
        return;
    }
    Container c = base_container();
    std::size_t at = 1;
    while (at + 7 <= size) {
        const uint8_t op = data[at], id = data[at + 1];
        const uint32_t arg = le32(data + at + 2);
        const std::size_t n = std::min<std::size_t>(data[at + 6], size - at - 7);
        apply_edit(c, op, id, arg, data + at + 7, n);
        at += 7 + n;
    }
    load_and_judge(assemble(c));
}

void thumb_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    savestate_configure((fuzz_scratch::dir() / "saves").c_str(), kBios, kEntry, "scph1001", 0);
    char path[1024];
    if (savestate_slot_path(1, path, sizeof path)) {
        /* The slot holds a state (its row shows a date), the thumbnail is
        ** the input. */
        const std::filesystem::path slot = std::filesystem::path(path).lexically_relative(fuzz_scratch::dir());
        fuzz_scratch::write(slot.string(), reinterpret_cast<const uint8_t*>("x"), 1);
        fuzz_scratch::write(std::filesystem::path(slot).replace_extension(".thumb").string(), data, size);
        uint32_t pixels[SAVESTATE_THUMB_PIXELS];
        if (savestate_read_thumb(1, pixels, SAVESTATE_THUMB_WIDTH, SAVESTATE_THUMB_HEIGHT)) {
            uint32_t image[96 * 72];
            const OverlayCanvas canvas = {image, 96, 72};
            overlay_thumb(&canvas, pixels, -10, 4, 120, 90, 1);
        }
        psx_savestate_menu_set_state(1, 1);
        psx_savestate_menu_note_slots_changed();
        const uint32_t* menu = nullptr;
        int width = 0, height = 0;
        psx_savestate_menu_overlay_image(&menu, &width, &height);
        psx_savestate_menu_set_state(0, 0);
        psx_savestate_menu_note_slots_changed();
    }
    savestate_reset();
}

} // namespace state_fuzz

void state_fuzz_container_input(const uint8_t* data, std::size_t size)
{
    state_fuzz::container_input(data, size);
}

void state_fuzz_thumb_input(const uint8_t* data, std::size_t size)
{
    state_fuzz::thumb_input(data, size);
}
