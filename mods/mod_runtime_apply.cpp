/* mod_runtime_apply.cpp: the committed plan reaching the running game.
** Nothing is written on trust: every write names the bytes it replaces.
**   entry point: all main-executable guards checked against guest RAM, then
**     all writes stored, or none; the decision is made once per commit;
**   state load: an applied plan (or one still undecided) is checked again,
**     accepting the bytes the plan itself owns, and stored again; a plan
**     rejected at the entry point stays unapplied;
**   CD sector: disc writes guarded sector by sector, overlays copied; the
**     first failed guard ends disc patching for the run.
** Guest RAM is reached through memory_get_ram_ptr, never the bus: the guards
** and writes lie in RAM (the resolver refuses others), and bus reads of I/O
** would have side effects. Changed bytes are marked as changed code so
** translated code over them is no longer trusted. */
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "mods/disc_sector_patch.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace KorvaneV4 {

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kRamMirrorsEnd = 0x800000u;  // RAM repeats through the low 8 MiB
constexpr uint32_t kMode2Form1MinBytes = 2072;  // header, sub-header and 2,048 user bytes
constexpr size_t kUserDataOffset = 24;
constexpr size_t kUserSectorBytes = 2048;

// The RAM byte behind a guest address, or null outside RAM and its mirrors.
uint8_t *ram_byte(uint64_t address)
{
    const uint32_t physical = static_cast<uint32_t>(address) & kPhysicalMask;
    if (physical >= kRamMirrorsEnd)
        return nullptr;
    return memory_get_ram_ptr() + (physical & (PSX_RAM_SIZE - 1));
}

void store_bytes(uint64_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        if (uint8_t *byte = ram_byte(address + i))
            *byte = bytes[i];
    dirty_ram_mark_executable_range(static_cast<uint32_t>(address) & kPhysicalMask,
                                    static_cast<uint32_t>(bytes.size()));
}

void apply_main_write(const ModResolution::Write &write)
{
    if (write.fields.empty()) {
        store_bytes(write.address, write.replacement);
        return;
    }
    for (const ModResolution::Write::Field &field : write.fields)
        store_bytes(write.address + field.offset, field.bytes);
}

// Applies every main_exe write; true when there was one.
bool apply_main_writes(const ModResolution &plan)
{
    bool applied = false;
    for (const ModResolution::Write &write : plan.writes) {
        if (write.target != ModPatchTarget::main_exe)
            continue;
        apply_main_write(write);
        applied = true;
    }
    return applied;
}

// The first guest address whose byte differs from the guards, accepting an
// owned byte where `owned` is given; false when every guard holds.
bool find_guard_failure(const ModResolution &plan, const std::map<uint32_t, uint8_t> *owned, uint32_t &failed_at)
{
    for (const ModResolution::Write &write : plan.writes) {
        if (write.target != ModPatchTarget::main_exe)
            continue;
        for (size_t i = 0; i < write.expected.size(); i++) {
            const uint32_t address = static_cast<uint32_t>(write.address + i);
            const uint8_t *byte = ram_byte(address);
            if (byte && *byte == write.expected[i])
                continue;
            if (byte && owned) {
                const auto found = owned->find(address);
                if (found != owned->end() && found->second == *byte)
                    continue;
            }
            failed_at = address;
            return true;
        }
    }
    return false;
}

// Each byte the plan writes, by guest address; a later write's byte wins.
std::map<uint32_t, uint8_t> owned_bytes(const ModResolution &plan)
{
    std::map<uint32_t, uint8_t> owned;
    const auto own = [&](uint64_t address, const std::vector<uint8_t> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++)
            owned[static_cast<uint32_t>(address + i)] = bytes[i];
    };
    for (const ModResolution::Write &write : plan.writes) {
        if (write.target != ModPatchTarget::main_exe)
            continue;
        if (write.fields.empty())
            own(write.address, write.replacement);
        for (const ModResolution::Write::Field &field : write.fields)
            own(write.address + field.offset, field.bytes);
    }
    return owned;
}

[[gnu::noinline]] void decide_at_entry(RuntimeMods &state)
{
    const ModResolution &plan = state.committed;
    state.main_decided = true;
    if (plan.writes.empty()) {
        state.main_applied = true;
        return;
    }
    uint32_t failed_at = 0;
    if (find_guard_failure(plan, nullptr, failed_at)) {
        std::fprintf(stderr,
                     "korvane: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     plan.fingerprint.c_str(), failed_at);
        state.main_applied = false;
        return;
    }
    apply_main_writes(plan);
    state.main_applied = true;
    std::printf("korvane: applied mod plan %s\n", plan.fingerprint.c_str());
}

// One pass over a sector of one kind: guard, writes, overlays. False when a
// guard failed (nothing of this pass was written).
bool patch_pass(RuntimeMods &state, uint32_t lba, bool raw, uint8_t *sector, size_t length_bytes)
{
    const ModPatchTarget kind = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    const uint64_t window_start = static_cast<uint64_t>(lba) * length_bytes;
    const uint64_t window_end = window_start + length_bytes;
    const ModResolution &plan = state.committed;
    const ModSectorIndex &write_index = raw ? state.raw_write_sectors : state.user_write_sectors;
    const ModSectorIndex &overlay_index = raw ? state.raw_overlay_sectors : state.user_overlay_sectors;

    const auto writes = write_index.find(lba);
    if (writes != write_index.end()) {
        const auto fits = [&](const ModResolution::Write &write) {
            return write.target == kind && write.address >= window_start && write.address < window_end &&
                   write.expected.size() <= window_end - write.address;
        };
        for (uint64_t index : writes->second) {
            const ModResolution::Write &write = plan.writes[index];
            if (!fits(write))
                continue;
            const size_t at = static_cast<size_t>(write.address - window_start);
            if (std::equal(write.expected.begin(), write.expected.end(), sector + at))
                continue;
            std::fprintf(stderr,
                         "korvane: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                         "disabled)\n",
                         plan.fingerprint.c_str(), lba, at);
            state.disc_rejected = true;
            return false;
        }
        for (uint64_t index : writes->second) {
            const ModResolution::Write &write = plan.writes[index];
            if (!fits(write))
                continue;
            const size_t at = static_cast<size_t>(write.address - window_start);
            if (write.fields.empty())
                std::copy(write.replacement.begin(), write.replacement.end(), sector + at);
            for (const ModResolution::Write::Field &field : write.fields)
                std::copy(field.bytes.begin(), field.bytes.end(), sector + at + field.offset);
        }
    }
    const auto overlays = overlay_index.find(lba);
    if (overlays != overlay_index.end()) {
        for (uint64_t index : overlays->second) {
            const ModResolution::Overlay &overlay = plan.overlays[index];
            const uint64_t from = std::max(overlay.offset, window_start);
            const uint64_t to = std::min(overlay.offset + overlay.payload.size(), window_end);
            if (overlay.target != kind || from >= to)
                continue;
            std::copy(overlay.payload.begin() + static_cast<ptrdiff_t>(from - overlay.offset),
                      overlay.payload.begin() + static_cast<ptrdiff_t>(to - overlay.offset),
                      sector + (from - window_start));
        }
    }
    return true;
}

}  // namespace

}  // namespace KorvaneV4

using KorvaneV4::mod_runtime_state;
using KorvaneV4::RuntimeMods;

void mod_runtime_on_dispatch(uint32_t pc)
{
    RuntimeMods &state = mod_runtime_state();
    if (!state.initialized || state.main_decided || (pc & KorvaneV4::kPhysicalMask) != state.entry_pc)
        return;
    KorvaneV4::decide_at_entry(state);
}

void mod_runtime_on_savestate_loaded(void)
{
    RuntimeMods &state = mod_runtime_state();
    const KorvaneV4::ModResolution &plan = state.committed;
    if (!state.initialized || !plan.ok)
        return;
    // Rejected at the entry point: the stock game keeps running unmodified.
    if (state.main_decided && !state.main_applied)
        return;
    // Whether decided or not, the restored RAM must hold the stock bytes or
    // the plan's own: a state saved with the plan applied passes.
    const std::map<uint32_t, uint8_t> owned = KorvaneV4::owned_bytes(plan);
    uint32_t failed_at = 0;
    if (KorvaneV4::find_guard_failure(plan, &owned, failed_at)) {
        std::fprintf(stderr,
                     "korvane: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                     plan.fingerprint.c_str(), failed_at);
        // The restored machine is not one the plan applies to: the entry
        // point decides again if it is reached.
        state.main_decided = false;
        state.main_applied = false;
        return;
    }
    const bool applied = KorvaneV4::apply_main_writes(plan);
    state.main_decided = true;
    state.main_applied = true;
    if (applied)
        std::printf("korvane: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}

void mod_runtime_patch_disc_sector(uint32_t lba, int32_t raw, uint8_t *sector, size_t length_bytes)
{
    RuntimeMods &state = mod_runtime_state();
    if (!state.initialized || !state.disc_patches_enabled || state.disc_rejected || !sector || length_bytes == 0)
        return;
    // A Mode 2 Form 1 sector read raw also carries user data at offset 24.
    const bool form1 = raw && length_bytes >= KorvaneV4::kMode2Form1MinBytes && sector[15] == 2 &&
                       (sector[18] & 0x20) == 0;
    if (!KorvaneV4::patch_pass(state, lba, raw != 0, sector, length_bytes))
        return;
    if (form1)
        KorvaneV4::patch_pass(state, lba, false, sector + KorvaneV4::kUserDataOffset, KorvaneV4::kUserSectorBytes);
}
