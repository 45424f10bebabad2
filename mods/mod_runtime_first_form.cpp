/* mod_runtime_first_form.cpp: no mod packages are read yet, so every plan is
** the empty plan: nothing to commit, activate or patch. */
#include "mods/mod_runtime.h"

namespace KorvaneV4 {

bool mod_runtime_initialize(const std::filesystem::path &, const std::string &, uint32_t,
                            const std::filesystem::path &, std::string &error)
{
    error.clear();
    return true;
}

bool mod_runtime_clear_for_netplay(std::string &error)
{
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::filesystem::path &, std::string &error)
{
    error.clear();
    return true;
}

std::filesystem::path mod_runtime_effective_disc_path(void)
{
    return {};
}

}  // namespace KorvaneV4

void mod_runtime_activate_plugins(void) {}
void mod_runtime_enable_disc_patches(void) {}
