/* brolt_release_data.cpp: the shipped release table and its lookups (see
** brolt_release_data.h). Every item below is missing from this build; the
** names are the ones the resolvers ask for. */
#include "game_mods/brolt_release_data.h"

#include "game_mods/brolt_resolver_support.h"

namespace KorvaneV4::BroltMods {

namespace {

const ReleaseData *g_test_data = nullptr;

const std::string *find_item(const std::string &package_id, const std::string &item)
{
    const ReleaseData &data = release_data();
    const auto package = data.find(package_id);
    if (package == data.end())
        return nullptr;
    const auto found = package->second.find(item);
    if (found == package->second.end() || found->second.empty())
        return nullptr;
    return &found->second;
}

void missing(const std::string &package_id, const std::string &item, std::vector<std::string> &errors)
{
    errors.push_back(package_id + ": release data missing: " + item);
}

}  // namespace

const ReleaseData &shipped_release_data(void)
{
    static const ReleaseData shipped = {
        {"brolt.tweaks.continuous-dash",
         {
             {kStockDiscDigestItem, ""},
             {"foundation guard main_exe:0x8003d694", ""},
             {"speed guard main_exe:0x8003d5a8", ""},
             {"speed guard main_exe:0x8003d5b0", ""},
         }},
        {"brolt.tweaks.damage-rules",
         {
             {kStockDiscDigestItem, ""},
             // The stock bytes of all boss-health sites, in site-table order.
             {"boss health site guards", ""},
             {"vulnerability hook guard disc_user:0x19d88d64", ""},
             {"vulnerability hook disc_user:0x19d88d64", ""},
             {"vulnerability branch guard main_exe:0x80031904", ""},
             {"vulnerability cave main_exe:0x8007a234", ""},
         }},
    };
    return shipped;
}

const ReleaseData &release_data(void)
{
    return g_test_data ? *g_test_data : shipped_release_data();
}

void set_release_data_for_tests(const ReleaseData *data)
{
    g_test_data = data;
}

bool release_disc_digest(const std::string &package_id, std::string &digest, std::vector<std::string> &errors)
{
    const std::string *text = find_item(package_id, kStockDiscDigestItem);
    if (!text) {
        missing(package_id, kStockDiscDigestItem, errors);
        return false;
    }
    digest = *text;
    return true;
}

bool release_bytes(const std::string &package_id, const std::string &item, size_t expected_bytes,
                   std::vector<uint8_t> &bytes, std::vector<std::string> &errors)
{
    const std::string *text = find_item(package_id, item);
    if (!text) {
        missing(package_id, item, errors);
        return false;
    }
    std::vector<uint8_t> decoded;
    const bool decodes = decode_hex(*text, decoded);
    if (expected_bytes != 0 && (!decodes || decoded.size() != expected_bytes)) {
        errors.push_back(package_id + ": release data damaged: " + item);
        return false;
    }
    bytes = std::move(decoded);
    return true;
}

}  // namespace KorvaneV4::BroltMods
