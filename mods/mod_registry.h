/* mod_registry.h: the only ways a mod reaches native code. Activation and
** per-vblank plugins keyed by identifier, built-in resolvers keyed by
** identifier, and function-entry plugins keyed by name and guest PC. Code
** linked into the executable registers from static initialisers; each
** registry is built on first use, so the order of initialisers does not
** matter. A manifest only names an identifier: nothing here loads code
** from outside the executable.
** Identifiers follow the package identifier rule (valid_id). The first
** registration of an identifier (per slot for plugins) wins; every refusal
** is a false or 0 result without a message. */
#ifndef KORVANE_MODS_MOD_REGISTRY_H
#define KORVANE_MODS_MOD_REGISTRY_H

#include <stdint.h>

#include "dispatch/guest_interface.h"

typedef void (*PsxModPluginFunction)(void);
typedef void (*PsxModFunctionEntryCallback)(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
extern "C" {
#endif

/* 0 for a null identifier, else as mod_register_activation_plugin. */
int psx_mod_register_activation_plugin(const char *id, PsxModPluginFunction function);
int psx_mod_register_vblank_plugin(const char *id, PsxModPluginFunction function);
/* 0 for a null or empty name, a null callback, PC 0, or a (name, PC) pair
** already registered; else appends the row. */
int psx_mod_register_function_entry_plugin(const char *name, uint32_t pc, PsxModFunctionEntryCallback callback);
/* Calls, in registration order, every row registered for exactly this PC
** (all 32 bits: a KSEG0 row does not fire for the KSEG1 address). Nothing
** for a null context. */
void psx_mod_function_entry(CPUState *cpu, uint32_t pc);
/* 1 while any function-entry plugin is registered. */
int psx_mod_function_entry_plugins(void);

#ifdef __cplusplus
}

#include <string>

#include "mods/mod_resolution.h"

namespace KorvaneV4 {

bool mod_register_activation_plugin(const std::string &id, PsxModPluginFunction function);
bool mod_register_vblank_plugin(const std::string &id, PsxModPluginFunction function);
// True when the identifier has an activation or a per-vblank function.
bool mod_plugin_registered(const std::string &id);
// Call the slot's function when there is one; otherwise nothing.
void mod_invoke_activation_plugin(const std::string &id);
void mod_invoke_vblank_plugin(const std::string &id);

bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver);
// The callable registered under `id`, or nullptr.
const ModBuiltinResolver *mod_find_builtin_resolver(const std::string &id);

void mod_clear_plugins_for_tests(void);
void mod_clear_builtin_resolvers_for_tests(void);
// Tests only: nothing in the system removes a function-entry row.
void mod_clear_function_entry_plugins_for_tests(void);

}  // namespace KorvaneV4
#endif

#endif
