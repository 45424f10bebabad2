/* ws_interp_sites_first_form.cpp: the widescreen site questions of
** interpreted code for a configuration without widescreen: no site lists, no
** cull immediates, margin 0, so every answer leaves the guest's own result.
** The widescreen culling and backdrop modules replace this file. */
#include "enhance/ws_interp_sites.h"

// Answers the interpreter's widescreen questions without any tables of its own. Each yes/no
// question, and the activation margin, goes through one helper to an optional probe callback,
// which gets the question's name and a single number; with no probe set the answer is 0. The value
// functions never consult the probe: they compute the plain MIPS comparison or hand the value
// back. Quietness depends on the probe alone, so installing one also makes the interpreter's
// shortcut unavailable.
WsSiteProbe g_ws_site_probe;
int g_ws_bd_from_interp;
uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

// The name is the key a probe tells questions apart by, so it has to stay in step with the
// function that asks. Questions without an argument pass 0.
static int ask(const char *name, uint32_t arg)
{
    return g_ws_site_probe ? g_ws_site_probe(name, arg) : 0;
}

// With a probe installed this must be 0, because quiet promises that every site question answers 0
// and a probe may answer otherwise.
int psx_ws_interp_sites_quiet(void)
{
    return g_ws_site_probe == nullptr;
}

int psx_ws_func_has_screen_cull(const uint32_t *words, uint32_t count)
{
    return ask("func_has_screen_cull", count);
}

// The probe sees only the index, not the code window; a negative index arrives wrapped, -1 as
// 0xFFFFFFFF.
int psx_ws_cull_bltz_at(const uint32_t *words, uint32_t count, int index)
{
    return ask("cull_bltz_at", (uint32_t)index);
}

int psx_ws_is_cull_bias_site(uint32_t pc)
{
    return ask("is_cull_bias_site", pc);
}

int psx_ws_is_cull_slti_site(uint32_t pc)
{
    return ask("is_cull_slti_site", pc);
}

int psx_ws_is_cull_slti_lower_site(uint32_t pc)
{
    return ask("is_cull_slti_lower_site", pc);
}

int psx_ws_is_cull_negsub_site(uint32_t pc)
{
    return ask("is_cull_negsub_site", pc);
}

int psx_ws_is_cull_vxrange_site(uint32_t pc)
{
    return ask("is_cull_vxrange_site", pc);
}

int psx_ws_is_cull_depth_site(uint32_t pc)
{
    return ask("is_cull_depth_site", pc);
}

int psx_ws_is_cull_range_site(uint32_t pc)
{
    return ask("is_cull_range_site", pc);
}

int psx_ws_is_cull_plane_nx_site(uint32_t pc)
{
    return ask("is_cull_plane_nx_site", pc);
}

int psx_ws_is_cull_xclip_load_site(uint32_t pc)
{
    return ask("is_cull_xclip_load_site", pc);
}

int psx_ws_is_backdrop_site(uint32_t pc)
{
    return ask("is_backdrop_site", pc);
}

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn)
{
    return ask("is_signed_x_bound_site", pc);
}

int psx_ws_is_cull_w_imm(uint32_t imm)
{
    return ask("is_cull_w_imm", imm);
}

int psx_ws_auto_cull_on(void)
{
    return ask("auto_cull_on", 0);
}

int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t result, uint32_t *out)
{
    return ask("cull_keep_site", pc);
}

int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t result, uint32_t *out)
{
    return ask("aspect_cone_site", pc);
}

int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t *out)
{
    return ask("angle_site", pc);
}

int psx_ws_activation_margin(void)
{
    return ask("activation_margin", 0);
}

int32_t psx_ws_screen_x_bound(int32_t value)
{
    return value;
}

// SLTI sign-extends its 16-bit immediate: 0xFFFF means -1, so value -5 gives 1 and value 0 gives
// 0.
int psx_ws_cull_slti(int32_t value, uint32_t imm)
{
    return value < (int32_t)(int16_t)imm;
}

int psx_ws_cull_slti_lower(int32_t value, uint32_t imm)
{
    return value < (int32_t)(int16_t)imm;
}

// SLTIU also sign-extends the immediate but then compares unsigned. With imm 320 a value of -1 is
// 0xFFFFFFFF and gives 0, so one test accepts exactly 0..319; imm 0xFFFF becomes 0xFFFFFFFF, not
// 65535.
int psx_ws_cull_sltiu(uint32_t value, uint32_t imm)
{
    return value < (uint32_t)(int32_t)(int16_t)imm;
}

int psx_ws_cull_vxrange(uint32_t value, uint32_t imm)
{
    return value < (uint32_t)(int32_t)(int16_t)imm;
}

int psx_ws_cull_bltz(int32_t value)
{
    return value < 0;
}

int psx_ws_backdrop_preload(void)
{
    return ask("backdrop_preload", 0);
}

// Records nothing; its one effect is to clear the interpreter flag, which therefore has to be set
// again before each note that relies on it.
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int magnitude, uint32_t before, uint32_t after, int32_t count,
                               int32_t scroll, uint32_t byte, uint32_t base, uint32_t pointer)
{
    g_ws_bd_from_interp = 0;
}
