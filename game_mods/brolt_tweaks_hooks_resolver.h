/* brolt_tweaks_hooks_resolver.h: the builtin resolver "brolt.tweaks.hooks"
** of the voice package of the same id. Unlike the game's other resolvers it
** is reachable by name: the unit's static initialiser registers it through
** register_tweaks_hooks_resolver(), which a test that needs the
** registration can call again (a second call finds the id taken). */
#ifndef KORVANE_GAME_MODS_BROLT_TWEAKS_HOOKS_RESOLVER_H
#define KORVANE_GAME_MODS_BROLT_TWEAKS_HOOKS_RESOLVER_H

#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

namespace KorvaneV4::BroltMods {

// Registers resolve_tweaks_hooks under "brolt.tweaks.hooks"; the registry's
// answer (false when the id is taken).
bool register_tweaks_hooks_resolver(void);

// The builtin resolver: true with the writes of the voices that are on
// appended (none when no voice is), or false with one error line appended
// and `writes` exactly as it was before the call. The context is not read:
// which warning payload the disc gets is decided by the overlays' own
// condition on the native package's retranslation.
bool resolve_tweaks_hooks(const ModPackage &package, const ModSelection &selection,
                          const ModBuiltinResolverContext &context, std::vector<ModResolution::Write> &writes,
                          std::vector<std::string> &errors);

}  // namespace KorvaneV4::BroltMods

#endif
