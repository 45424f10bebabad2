// brolt_later_manifests.cpp: see brolt_later_manifests.h.
#include "brolt_later_manifests.h"

namespace game_mods_fixture {

// Builds the manifests of three tweak packages and fills their release tables with made-up stock
// bytes, so tests need no real game data. The fill functions keep the item names already in the
// table and replace only their texts: the digest item gets the test disc's digest, the others get
// hex. The bytes follow from the item's name or address alone, so a test can compute the same
// bytes again and seed them as guards. Where the tested code depends on real instructions, a guard
// function supplies those words instead.
ManifestBuilder new_game_manifest(const std::string &disc)
{
    ManifestBuilder builder("brolt.tweaks.new-game", "1.4.0", "builtin:brolt-new-game");
    builder.target("SLUS-04417", disc);
    std::vector<std::string> ids = {"arvek_life_upgrades", "ivrel_life_upgrades", "arvek_energy_upgrades",
                                    "ivrel_energy_upgrades", "arvek_starting_rank", "ivrel_starting_rank"};
    for (int n = 1; n <= 8; n++)
        ids.push_back("life_tank_" + std::to_string(n));
    for (int n = 1; n <= 4; n++)
        ids.push_back("reserve_tank_" + std::to_string(n));
    for (const char *id : {"available_armor_b", "available_armor_a", "available_armor_c", "available_ivrel",
                           "available_armor_d", "intro_stage_armor"})
        ids.push_back(id);
    // Numbers are padded to two digits, so the ids run from part_01 to part_24.
    for (int n = 1; n <= 24; n++)
        ids.push_back((n < 10 ? "part_0" : "part_") + std::to_string(n));
    for (const char *id :
         {"mark_no_item_rescuees", "found_rescuee_mark_status", "mark_rescuees_only", "randomize_rescuee_parts"})
        ids.push_back(id);
    for (int n = 1; n <= 8; n++) {
        ids.push_back("parts_life_up_" + std::to_string(n));
        ids.push_back("parts_energy_up_" + std::to_string(n));
    }
    // The lists above give 68 features. Nine of them get an option below, tied to the feature by
    // its id, so an id changed above must change there too.
    for (const std::string &id : ids)
        builder.feature(id);
    // The numbers are the default, then the lowest and highest value: 1, within 1 to 16.
    for (const char *id : {"arvek_life_upgrades", "ivrel_life_upgrades", "arvek_energy_upgrades",
                           "ivrel_energy_upgrades"})
        builder.integer_option(id, "count", 1, 1, 16);
    const std::vector<std::string> ranks = {"C", "B", "A", "SA", "GA", "PA", "UH"};
    builder.choice_option("arvek_starting_rank", "rank", "C", ranks)
        .choice_option("ivrel_starting_rank", "rank", "C", ranks)
        .choice_option("intro_stage_armor", "armor", "none", {"none", "armor_a", "armor_b", "armor_c"})
        .choice_option("found_rescuee_mark_status", "status", "dead", {"dead", "missing"})
        .choice_option("randomize_rescuee_parts", "mode", "only_parts", {"only_parts", "all_rescuees"});
    return builder;
}

ManifestBuilder ivrel_manifest(const std::string &disc)
{
    ManifestBuilder builder("brolt.tweaks.ivrel-techniques", "1.0.0", "builtin:brolt-ivrel-techniques");
    const char *feature = "ivrel_techniques";
    // Boolean options are written as raw TOML. The feature name is spelled out again inside the
    // text and has to match `feature` above, and the default is the quoted string "false", not a
    // TOML boolean.
    const auto boolean = [&](const char *id) {
        builder.raw(std::string("[[option]]\nfeature = \"ivrel_techniques\"\nid = \"") + id + "\"\nlabel = \"" + id +
                    "\"\ntype = \"boolean\"\ndefault = \"false\"\n");
    };
    builder.target("SLUS-04417", disc)
        .feature(feature)
        .choice_option(feature, "technique_a_input", "stock", {"stock", "down_special", "up_special"})
        .choice_option(feature, "technique_a_mode", "stock", {"stock", "press_back", "hold_release"})
        .choice_option(feature, "technique_b_input", "stock", {"stock", "up_special", "up_attack", "air_special"});
    boolean("technique_b_air_mode");
    builder.integer_option(feature, "technique_b_reps", 3, 1, 999)
        .choice_option(feature, "sidearm_a_activation", "stock", {"stock", "like_arvek", "down_special", "up_burst"});
    boolean("sidearm_b_like_arvek");
    return builder;
}

ManifestBuilder player_standalone_manifest(const std::string &disc)
{
    ManifestBuilder builder("brolt.tweaks.player-standalone", "1.1.0", "builtin:brolt-player-standalone");
    builder.target("SLUS-04417", disc)
        .feature("unlock_arvek_air_dash")
        .feature("sidearm_a_bug_fix")
        .feature("disable_ivrel_weapon_autoselect");
    return builder;
}

Bytes synthetic_item(const std::string &item, size_t length)
{
    // The name is folded into one byte that wraps at 256. For the name "A" that is 17 * 31 + 65 =
    // 592, which leaves 0x50, and the bytes then start 0x51, 0x57, 0x5F.
    uint8_t seed = 0x11;
    for (char c : item)
        seed = static_cast<uint8_t>(seed * 31 + static_cast<uint8_t>(c));
    Bytes bytes(length);
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<uint8_t>(seed + 7 * i) | 0x01;  // never zero, so never a cave's guard
    return bytes;
}

void fill_later_release_items(KorvaneV4::BroltMods::ReleaseData &data, const std::string &disc)
{
    for (const char *package : {"brolt.tweaks.new-game", "brolt.tweaks.ivrel-techniques"}) {
        // The loop variable is a reference, so assigning text changes the table itself.
        for (auto &[item, text] : data[package]) {
            if (item == KorvaneV4::BroltMods::kStockDiscDigestItem) {
                text = disc;
                continue;
            }
            // Item names end in the range's length ("...+<n>") or name a
            // known size.
            size_t length = 0;
            // "stock main_exe:0x80045518+4" gives 4. A name with neither a plus sign nor one of
            // the addresses below keeps length 0 and gets an empty text.
            if (const size_t plus = item.rfind('+'); plus != std::string::npos)
                length = std::stoul(item.substr(plus + 1));
            else if (item.find("0x8001e1b4") != std::string::npos)
                length = 8;
            else if (item.find("0x8001e164") != std::string::npos)
                length = 40;
            else if (item.find("0x8006d674") != std::string::npos)
                length = 512;
            // This also covers the weapon store at 0x80045518 with made-up bytes, so the
            // assignment of its real instruction has to stay after the loop.
            text = hex(synthetic_item(item, length));
        }
    }
    // The stock store the weapon-byte redirect is built from.
    data["brolt.tweaks.ivrel-techniques"]["stock main_exe:0x80045518+4"] = hex(ivrel_weapon_store_guard());
    // 36 bytes make nine instructions. Every shared item gets that length whatever its name says.
    for (auto &[item, text] : data[KorvaneV4::BroltMods::kSharedItems])
        text = hex(synthetic_item(item, 36));  // the press-back subroutine
}

Bytes ivrel_weapon_store_guard(void)
{
    return words({0xA2420093});  // sb $v0,0x93($s2)
}

Bytes player_sidearm_site_guard(void)
{
    // Thirteen words: the first is the no-op, the last two are the real instructions at bytes 44
    // to 51, and the 40 bytes between keep the pattern, which starts at 0x4C there. The pattern
    // goes in first because the other two are laid over it.
    Bytes site(52);
    for (size_t i = 0; i < site.size(); i++)
        site[i] = static_cast<uint8_t>(0x40 + 3 * i);
    const Bytes ends = words({0x02202821, 0x26060080});  // move $a1,$s1; addiu $a2,$s0,0x80
    std::fill(site.begin(), site.begin() + 4, 0);        // the stock no-op
    std::copy(ends.begin(), ends.end(), site.begin() + 44);
    return site;
}

Bytes player_redirect_guard(uint64_t address)
{
    // Below 0x80000000 the site holds sb $v0,0x93($s0); from there up it holds lbu $a1,0x93($s1).
    return words({address < 0x80000000u ? 0xA2020093u : 0x92250093u});
}

void fill_player_standalone_items(KorvaneV4::BroltMods::ReleaseData &data, const std::string &disc)
{
    // Byte lengths by guest address. A new item at another address needs an entry here, or the
    // at() lookup below throws.
    const std::map<uint64_t, size_t> lengths = {{0x80039120, 56}, {0x800314E4, 52}, {0x8007ACA0, 40},
                                                {0x8003F78C, 32}, {0x80076324, 24}, {0x800436D0, 16},
                                                {0x800763FC, 28}};
    for (auto &[item, text] : data["brolt.tweaks.player-standalone"]) {
        if (item == KorvaneV4::BroltMods::kStockDiscDigestItem) {
            text = disc;
            continue;
        }
        // The last "0x" in the name starts the address, and parsing stops at the first character
        // that is not a hex digit, so a length suffix after a plus sign does no harm.
        const uint64_t address = std::stoull(item.substr(item.rfind("0x") + 2), nullptr, 16);
        // This is a prefix test. It comes before the length lookup because these items are a
        // single instruction and need no entry in the map.
        if (item.rfind("weapon index guard", 0) == 0) {
            text = hex(player_redirect_guard(address));
            continue;
        }
        if (address == 0x800314E4) {
            text = hex(player_sidearm_site_guard());
            continue;
        }
        Bytes bytes(lengths.at(address));
        // The pattern starts from the length of the name: a 20-character name gives 0x3C, 0x3D and
        // so on. Names of equal length therefore share their bytes.
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<uint8_t>(item.size() * 3 + i);
        text = hex(bytes);
    }
}

}  // namespace game_mods_fixture
