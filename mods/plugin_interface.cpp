/* plugin_interface.cpp: the psx_mod_ queries, guest memory access and
** allocators native plugins call (mods/plugin_interface.h). Option values
** come from the selection, resources from the committed plan, and both only
** once a plan is committed. */
#include "mods/plugin_interface.h"

#include <cstring>
#include <string>

#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/fntrace.h"
#include "enhance/ws_native_hooks.h"
#include "gpu/gpu.h"
#include "mods/mod_runtime_state.h"

namespace {

using KorvaneV4::mod_runtime_state;
using KorvaneV4::RuntimeMods;

// The buffer is emptied first so a refusal always leaves it empty.
void empty_buffer(char *out, uint32_t capacity)
{
    // With a capacity of 0 not even the terminator may be written.
    if (out && capacity != 0)
        out[0] = '\0';
}

// Returns 1 once the text and its terminator are in `out`. An empty text counts as nothing to
// report and gives 0. The terminator needs a byte of its own, so 7 characters require a capacity
// of at least 8.
int copy_whole(const std::string &text, char *out, uint32_t capacity)
{
    if (text.empty() || text.size() >= capacity)
        return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

bool plan_committed(const RuntimeMods &state)
{
    return state.initialized && state.committed.ok;
}

void display_info(GpuDisplayInfo &info)
{
    // Cleared first so that a field the query does not fill reads as 0, not as stack contents.
    std::memset(&info, 0, sizeof info);
    gpu_get_display_info(&info);
}

}  // namespace

int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *out,
                         uint32_t capacity)
{
    // Runs before the argument checks, so a null id also leaves the buffer empty; a null `out` is
    // tolerated.
    empty_buffer(out, capacity);
    if (!package_id || !feature_id || !option_id || !out || capacity == 0)
        return 0;
    const RuntimeMods &state = mod_runtime_state();
    if (!plan_committed(state))
        return 0;
    // An option whose effective value is the empty text gives 0, the same result as a refusal.
    return copy_whole(state.manager.feature_option_value(package_id, feature_id, option_id), out, capacity);
}

int psx_mod_current_resource_path(const char *resource_id, char *out, uint32_t capacity)
{
    empty_buffer(out, capacity);
    if (!resource_id || !*resource_id || !out || capacity == 0)
        return 0;
    const RuntimeMods &state = mod_runtime_state();
    const KorvaneV4::ModResolution::Plugin *plugin = state.current_plugin;
    // The running plugin supplies the package and feature for the search below, so without one
    // there is nothing to match against.
    if (!plan_committed(state) || !plugin)
        return 0;
    for (const KorvaneV4::ModResolution::Resource &resource : state.committed.resources) {
        // All three ids must match, because a resource id alone may also occur in another feature.
        // The first match decides: if its path does not fit, the search ends with 0.
        if (resource.package_id == plugin->package_id && resource.feature_id == plugin->feature_id &&
            resource.id == resource_id)
            return copy_whole(resource.path.string(), out, capacity);
    }
    return 0;
}

int psx_mod_game_started(void)
{
    return fntrace_is_game_started() ? 1 : 0;
}

int psx_mod_widescreen_x_margin(void)
{
    return psx_ws_x_margin();
}

int psx_mod_display_width(void)
{
    GpuDisplayInfo info;
    display_info(info);
    return info.width;
}

int psx_mod_display_height(void)
{
    GpuDisplayInfo info;
    display_info(info);
    return info.height;
}

uint32_t psx_mod_read_byte(uint32_t address)
{
    return psx_read_byte(address);
}

uint32_t psx_mod_read_half(uint32_t address)
{
    return psx_read_half(address);
}

uint32_t psx_mod_read_word(uint32_t address)
{
    return psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint32_t value)
{
    // The upper bits are dropped before the store, so 0x1FF writes 0xFF.
    psx_write_byte(address, value & 0xFFu);
}

void psx_mod_write_half(uint32_t address, uint32_t value)
{
    // Keeps the low 16 bits: 0x12345 writes 0x2345.
    psx_write_half(address, value & 0xFFFFu);
}

void psx_mod_write_word(uint32_t address, uint32_t value)
{
    psx_write_word(address, value);
}

void psx_mod_write_code_word(uint32_t address, uint32_t value)
{
    psx_write_word(address, value);
    // The store takes the address as given, but the mark takes it without its top three bits. The
    // cached and uncached views of one word, 0x80010000 and 0xA0010000, therefore both mark
    // 0x00010000.
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size_bytes, uint32_t alignment)
{
    // A refusal comes back as address 0, which the plugin must check before it writes through the
    // result.
    return psx_mod_memory_alloc(size_bytes, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size_bytes, uint32_t alignment)
{
    return psx_mod_gpu_dma_memory_alloc(size_bytes, alignment);
}
