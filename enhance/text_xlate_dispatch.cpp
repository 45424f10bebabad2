/* text_xlate_dispatch.cpp: text replacement and capture at every guest
** function dispatch.
** Owns: text_xlate_on_dispatch, the scratch areas it writes below the guest
** stack and their ring, the capture inventory's updates.
** Leaves to others: the tables (text_xlate_tables.cpp), the fixed-address
** pass it starts (text_xlate_patches.cpp).
**
** Per argument register a0..a3, cheapest test first:
**   in RAM and textish first byte -> not inside a recent scratch area ->
**   record read (512-byte buffer) -> capture (mutex) -> table lookup (mutex)
**   -> control-byte guard -> conversion -> scratch area -> write, redirect.
** Every refusal leaves the register and RAM as they were. The game's own
** string is never written; each redirected register gets its own area: the
** first at (SP - 0x900) & ~7, each further one just below the one before.
*/
#include "enhance/text_xlate.h"
#include "enhance/text_xlate_internal.h"

#include "core/memory.h"
#include "debug/hooks.h"

#include <cstring>

namespace xlate {

namespace {

constexpr uint32_t kScratchRingSlots = 32;
// A register this far past a scratch area's start points into text this
// hook wrote (512 bytes and a two-byte terminator, rounded up).
constexpr uint32_t kScratchSpanBytes = 516;
constexpr uint32_t kScratchBelowSp = 0x900;
constexpr uint32_t kLowestSp = 0x80001000u;

uint32_t s_scratch_ring[kScratchRingSlots];
std::atomic<uint32_t> s_scratch_pos{0};

bool written_by_hook(uint32_t address)
{
    for (uint32_t start : s_scratch_ring)
        if (start != 0 && start <= address && address - start < kScratchSpanBytes)
            return true;
    return false;
}

bool starts_string(const uint8_t *ram, uint32_t address)
{
    const uint32_t before = address - 1;
    if (!in_range(before))
        return true;
    const uint8_t b = ram_byte(ram, before);
    return b == 0 || (b == 0xFF && in_range(address - 2) && ram_byte(ram, address - 2) == 0xFF);
}

// A byte below 0x20 other than a line feed or 0x10, outside a pair, means
// the record is not plain text.
bool has_control_byte(const uint8_t *bytes, uint32_t length)
{
    for (uint32_t i = 0; i < length;) {
        const uint8_t b = bytes[i];
        if (is_lead(b)) {
            i += (i + 1 < length && is_trail(bytes[i + 1])) ? 2 : 1;
            continue;
        }
        if (b < 0x20 && b != 0x0A && b != 0x10)
            return true;
        i++;
    }
    return false;
}

struct Record {
    uint32_t address;
    uint8_t bytes[kRecordBytes];
    uint32_t length;
    Term term;
    uint64_t key;
};

void capture(State &s, const Record &r, uint32_t pc, uint32_t ra)
{
    std::lock_guard<std::mutex> lock(s.mtx);
    const auto it = s.inventory.find(r.key);
    if (it != s.inventory.end()) {
        it->second.address = r.address;
        it->second.pc = pc;
        it->second.ra = ra;
        it->second.count++;
        return;
    }
    if (s.inventory.size() >= kInventoryCapacity)
        return;
    CapRec rec{};
    rec.stored = static_cast<uint8_t>(r.length < kCapturedBytes ? r.length : kCapturedBytes);
    std::memcpy(rec.bytes, r.bytes, rec.stored);
    rec.length = static_cast<uint16_t>(r.length);
    rec.address = r.address;
    rec.pc = pc;
    rec.ra = ra;
    rec.frame = static_cast<uint32_t>(s_frame_count);
    rec.count = 1;
    rec.term = r.term;
    rec.translated = table_find(s.table, r.key, r.bytes, r.length) != nullptr;
    s.inventory.emplace(r.key, rec);
}

// The replacement's text and terminator kind, copied out under the mutex.
bool look_up(State &s, const Record &r, std::string &text, Term &term)
{
    std::lock_guard<std::mutex> lock(s.mtx);
    const TableEntry *entry = table_find(s.table, r.key, r.bytes, r.length);
    if (!entry)
        return false;
    text = entry->text;
    term = entry->term;
    return true;
}

// The replacement as the game's message routines read it; false when it is
// empty or longer than 512 bytes.
bool guest_form(const std::string &text, Term term, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> converted;
    sj_transcode(text, converted);
    if (converted.empty())
        return false;
    for (const uint8_t b : converted) {
        if (b == 0x0A) {
            if (term == Term::Ffff) {
                out.push_back(0xFE);
                out.push_back(0xFF);
            }
        } else if (b == 0x0C) {
            out.push_back(0x30);
            out.push_back(0xFC);
        } else if (b == 0x0D) {
            out.push_back(0x10);
            out.push_back(0xFC);
        } else {
            out.push_back(b);
        }
    }
    return out.size() <= kRecordBytes;
}

// Where this dispatch's next replacement of `length` bytes goes: below the
// stack pointer for the first, right below the previous area for the others.
// 0 when the area would leave RAM.
uint32_t scratch_area(uint32_t sp, uint32_t previous_start, uint32_t length)
{
    uint32_t base;
    if (previous_start == 0) {
        if (sp < kLowestSp || !in_range(sp - kScratchBelowSp))
            return 0;
        base = sp - kScratchBelowSp;
    } else {
        if (previous_start < length + 2)
            return 0;
        base = previous_start - length - 2;
        if (!in_range(base))
            return 0;
    }
    const uint32_t start = base & ~7u;
    return in_range(start + length + 2) ? start : 0;
}

void write_guest(uint8_t *ram, uint32_t start, const std::vector<uint8_t> &bytes, Term term)
{
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    for (uint32_t i = 0; i < length; i++)
        if (in_range(start + i))
            ram[(start + i) & 0x1FFFFFu] = bytes[i];
    const uint32_t end = start + length;
    if (term == Term::Ffff) {
        if (in_range(end))
            ram[end & 0x1FFFFFu] = 0xFF;
        if (in_range(end + 1))
            ram[(end + 1) & 0x1FFFFFu] = 0xFF;
    } else if (in_range(end)) {
        ram[end & 0x1FFFFFu] = 0x00;
    }
}

__attribute__((noinline)) void dispatch_work(CPUState *cpu, uint32_t pc, bool capture_on, bool armed) noexcept
{
    try {
        State &s = state();
        uint8_t *ram = memory_get_ram_ptr();
        const uint64_t calls_before = g_calls.fetch_add(1, std::memory_order_relaxed);
        if (armed)
            fixed_address_pass(ram, calls_before);

        uint32_t previous_area = 0;
        for (int reg = 4; reg <= 7; reg++) {
            Record r;
            r.address = cpu->gpr[reg];
            if (!in_range(r.address) || !sj_first_byte_textish(ram_byte(ram, r.address)))
                continue;
            if (written_by_hook(r.address))
                continue;
            if (!sj_read_record(ram, r.address, r.bytes, &r.length, &r.term))
                continue;
            r.key = text_key(r.bytes, r.length);

            if (capture_on && starts_string(ram, r.address) && sj_capture_worthy(r.bytes, r.length))
                capture(s, r, pc, cpu->gpr[31]);
            if (!armed)
                continue;

            std::string text;
            Term entry_term = Term::Nul;
            if (!look_up(s, r, text, entry_term))
                continue;
            if (r.term != Term::Ffff && !switch_allow_nul() && has_control_byte(r.bytes, r.length))
                continue;
            const Term term = entry_term == Term::Nul ? r.term : entry_term;
            std::vector<uint8_t> bytes;
            if (!guest_form(text, term, bytes))
                continue;
            const uint32_t start = scratch_area(cpu->gpr[29], previous_area, static_cast<uint32_t>(bytes.size()));
            if (start == 0)
                continue;
            write_guest(ram, start, bytes, term);
            s_scratch_ring[s_scratch_pos.fetch_add(1, std::memory_order_relaxed) % kScratchRingSlots] = start;
            previous_area = start;
            cpu->gpr[reg] = start;
            g_hits.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (...) {
        // No memory or no lock: this dispatch changes nothing further.
    }
}

}  // namespace

void forget_scratch_ring()
{
    std::memset(s_scratch_ring, 0, sizeof s_scratch_ring);
    s_scratch_pos.store(0, std::memory_order_relaxed);
}

}  // namespace xlate

extern "C" void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc)
{
    // The disarmed path: two loads.
    const bool capture_on = xlate::g_capture_on.load(std::memory_order_relaxed);
    const bool armed = xlate::g_apply_armed.load(std::memory_order_acquire);
    if (!capture_on && !armed)
        return;
    xlate::dispatch_work(cpu, pc, capture_on, armed);
}
