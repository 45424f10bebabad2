/* developer_strip.cpp: strip_developer_features, for a package manager that
** does not keep developer-channel features (see mod_package.h). Only the
** owning feature decides what goes: a kept constraint or overlay that names
** a removed feature stays as it is. */
#include "mods/mod_package.h"

#include <algorithm>
#include <set>

namespace KorvaneV4 {

namespace {

template <typename Item>
void remove_owned(std::vector<Item> &items, const std::set<std::string> &removed)
{
    std::erase_if(items, [&](const Item &item) { return removed.count(item.feature) != 0; });
}

}  // namespace

bool strip_developer_features(ModPackage &package)
{
    if (package.features.empty())
        return false;
    std::set<std::string> removed;
    for (const ModFeature &feature : package.features)
        if (feature.channel == ModChannel::developer)
            removed.insert(feature.id);
    if (removed.empty())
        return true;
    std::erase_if(package.features, [&](const ModFeature &feature) { return removed.count(feature.id) != 0; });
    remove_owned(package.options, removed);
    remove_owned(package.constraints, removed);
    remove_owned(package.patches, removed);
    remove_owned(package.overlays, removed);
    remove_owned(package.plugins, removed);
    remove_owned(package.resources, removed);
    return !package.features.empty();
}

}  // namespace KorvaneV4
