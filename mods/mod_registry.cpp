/* mod_registry.cpp: the three process-wide registries of native mod code.
** Each is a function-local static, so registration from any translation
** unit's static initialiser finds it built, whatever the initialiser order.
** No locks: registration happens before main or on the main thread before
** the guest starts, and invocation on the emulation thread. */
#include "mods/mod_registry.h"

#include <map>
#include <vector>

#include "mods/package_text.h"

namespace KorvaneV4 {

namespace {

// An entry exists only together with at least one filled slot.
struct RegisteredPlugin {
    // Null marks a slot as free; register_slot fills each at most once.
    PsxModPluginFunction activation = nullptr;
    PsxModPluginFunction vblank = nullptr;
};

struct FunctionEntryPlugin {
    // Owns a copy of the text, so the caller's buffer need not outlive the registration.
    std::string name;
    uint32_t pc;
    PsxModFunctionEntryCallback callback;
};

std::map<std::string, RegisteredPlugin> &registered_plugins()
{
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

std::map<std::string, ModBuiltinResolver> &builtin_resolvers()
{
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

std::vector<FunctionEntryPlugin> &function_entry_plugins()
{
    // A vector rather than a map: calls follow registration order, and several rows may share one
    // PC.
    static std::vector<FunctionEntryPlugin> rows;
    return rows;
}

// The member pointer picks the slot, so one body serves both plugin kinds. An identifier may fill
// both slots through two calls, but a second function for the same slot is refused.
bool register_slot(const std::string &id, PsxModPluginFunction function, PsxModPluginFunction RegisteredPlugin::*slot)
{
    if (!valid_id(id) || function == nullptr)
        return false;
    auto found = registered_plugins().find(id);
    if (found != registered_plugins().end() && found->second.*slot != nullptr)
        return false;
    // Only here can the entry be created, after every refusal has returned, so a rejected call
    // leaves no entry with two null slots behind.
    registered_plugins()[id].*slot = function;
    return true;
}

void invoke_slot(const std::string &id, PsxModPluginFunction RegisteredPlugin::*slot)
{
    // Looked up with find, since operator[] would add an empty entry for an unknown identifier.
    auto found = registered_plugins().find(id);
    if (found != registered_plugins().end() && found->second.*slot != nullptr)
        (found->second.*slot)();
}

}  // namespace

bool mod_register_activation_plugin(const std::string &id, PsxModPluginFunction function)
{
    return register_slot(id, function, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(const std::string &id, PsxModPluginFunction function)
{
    return register_slot(id, function, &RegisteredPlugin::vblank);
}

bool mod_plugin_registered(const std::string &id)
{
    auto found = registered_plugins().find(id);
    return found != registered_plugins().end() &&
           (found->second.activation != nullptr || found->second.vblank != nullptr);
}

void mod_invoke_activation_plugin(const std::string &id)
{
    invoke_slot(id, &RegisteredPlugin::activation);
}

void mod_invoke_vblank_plugin(const std::string &id)
{
    invoke_slot(id, &RegisteredPlugin::vblank);
}

bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver)
{
    // An empty std::function is refused here because calling one later would throw.
    if (!valid_id(id) || !resolver)
        return false;
    // emplace leaves an existing entry alone and reports false in `second`, which is what makes
    // the first registration win.
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

const ModBuiltinResolver *mod_find_builtin_resolver(const std::string &id)
{
    auto found = builtin_resolvers().find(id);
    // The pointer leads into the map's own node, so it survives later registrations and ends only
    // when the registry is cleared.
    return found == builtin_resolvers().end() ? nullptr : &found->second;
}

void mod_clear_plugins_for_tests(void)
{
    registered_plugins().clear();
}

void mod_clear_builtin_resolvers_for_tests(void)
{
    builtin_resolvers().clear();
}

void mod_clear_function_entry_plugins_for_tests(void)
{
    function_entry_plugins().clear();
}

}  // namespace KorvaneV4

using namespace KorvaneV4;

int psx_mod_register_activation_plugin(const char *id, PsxModPluginFunction function)
{
    // The null test must come first: the call converts `id` to std::string, which is undefined for
    // a null pointer.
    return id != nullptr && mod_register_activation_plugin(id, function) ? 1 : 0;
}

int psx_mod_register_vblank_plugin(const char *id, PsxModPluginFunction function)
{
    return id != nullptr && mod_register_vblank_plugin(id, function) ? 1 : 0;
}

int psx_mod_register_function_entry_plugin(const char *name, uint32_t pc, PsxModFunctionEntryCallback callback)
{
    if (name == nullptr || name[0] == '\0' || callback == nullptr || pc == 0)
        return 0;
    std::vector<FunctionEntryPlugin> &rows = function_entry_plugins();
    // Only the pair has to be new. The same name may be registered at two PCs, and two names at
    // one PC both get called.
    for (const FunctionEntryPlugin &row : rows)
        if (row.pc == pc && row.name == name)
            return 0;
    rows.push_back({name, pc, callback});
    return 1;
}

int psx_mod_function_entry_plugins(void)
{
    return function_entry_plugins().empty() ? 0 : 1;
}

void psx_mod_function_entry(CPUState *cpu, uint32_t pc)
{
    if (cpu == nullptr)
        return;
    // Indexed: a callback may register another row and grow the list.
    std::vector<FunctionEntryPlugin> &rows = function_entry_plugins();
    // The size is read again on each pass, so a row that a callback adds for this same PC still
    // runs within this call. Nothing is read through the old row after its callback returns, so a
    // reallocation of the list does no harm.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].pc == pc)
            rows[i].callback(cpu, pc);
}
