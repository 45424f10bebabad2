// game_mods_fixture.cpp: see game_mods_fixture.h.
#include "game_mods_fixture.h"

#include "sha256_text.h"

#include <cstdio>
#include <fstream>

#include "mods/mod_package_manager.h"
#include "mods/mod_registry.h"

namespace game_mods_fixture {

namespace fs = std::filesystem;
using KorvaneV4::BroltMods::ReleaseData;

namespace {

// Adds the surrounding quotes and escapes nothing, so the text must not hold a quote or a
// backslash, either of which would change or break the TOML.
std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// Boss option keys by prefix, with the stock health of levels 1 to 4 (0:
// the boss has no such level).
struct BossRow {
    const char *prefix;
    // Indexed by level minus one: health[2] is level 3. A 0 makes damage_rules_manifest leave that
    // level's option out altogether.
    int health[4];
};
// Row order is the order in which the options appear in the manifest. The 20 rows hold 61 nonzero
// values, so they yield 61 options; boss_g, for example, gets levels 1, 3 and 4 but no level 2.
const BossRow kBossRows[] = {
    {"boss_a", {32, 0, 0, 0}},           {"boss_b", {127, 0, 0, 0}},
    {"boss_c", {48, 0, 0, 0}},           {"boss_d", {64, 0, 0, 0}},
    {"boss_e", {32, 38, 44, 48}},        {"boss_f", {48, 50, 52, 54}},
    {"boss_g", {48, 0, 52, 56}},         {"boss_h", {48, 48, 52, 56}},
    {"boss_i", {40, 0, 0, 0}},           {"boss_j", {56, 56, 60, 64}},
    {"boss_k", {32, 36, 40, 48}},        {"boss_l", {48, 52, 54, 56}},
    {"boss_m", {48, 50, 52, 56}},        {"boss_n_hidden_area", {48, 52, 56, 64}},
    {"boss_o", {50, 58, 62, 66}},        {"boss_p", {120, 122, 124, 125}},
    {"boss_n_secret_lab", {48, 52, 56, 64}}, {"boss_q", {52, 54, 56, 58}},
    {"boss_r", {48, 50, 52, 54}},        {"boss_r_second_form", {127, 0, 0, 0}},
};

// The widths of the 115 boss-health sites in site-table order: the kinds'
// widths, as the resolver's table lists them.
std::vector<size_t> site_widths(void)
{
    // The groups must add up to 115 sites: 7 + 9 + 14 + 60 + 15 + 5 + 5. By width they come to 131
    // bytes. The guards are later joined without separators, so one wrong width here would shift
    // every site after it.
    std::vector<size_t> widths;
    const auto add = [&](size_t count, size_t width) { widths.insert(widths.end(), count, width); };
    add(7, 1);              // bosses 1, 3, 4, 9, 20
    add(6, 2), add(1, 2), add(2, 2);  // boss 2: kinds 6, 7, 8
    add(14, 1);             // bosses 7, 14, 17
    for (int boss = 0; boss < 6; boss++)
        add(10, 1);         // bosses 5, 6, 8, 10, 11, 12: two bases, eight deltas
    for (int boss = 0; boss < 3; boss++)
        add(5, 1);          // bosses 13, 18, 19
    add(1, 1), add(4, 2);   // boss 15
    add(1, 1), add(1, 4), add(3, 1);  // boss 16
    return widths;
}

}  // namespace

// The id doubles as the display name. These are top-level keys, kept apart in head_ because TOML
// assigns any key that follows a table header to that table.
ManifestBuilder::ManifestBuilder(const std::string &id, const std::string &version, const std::string &resolver)
    : head_("id = " + quoted(id) + "\nversion = " + quoted(version) + "\nname = " + quoted(id) +
            "\nresolver = " + quoted(resolver) + "\n")
{
}

ManifestBuilder &ManifestBuilder::format_version(int version)
{
    // Only stored here and written out by text(), so it may be called at any point in the chain.
    format_version_ = version;
    return *this;
}

// Each call adds another target table. An empty digest leaves its key out rather than writing an
// empty value, which is how a test builds a target named by its executable digest alone.
ManifestBuilder &ManifestBuilder::target(const std::string &game_id, const std::string &disc_sha256,
                                         const std::string &exe_sha256)
{
    targets_ += "\n[[target]]\ngame_id = " + quoted(game_id) + "\n";
    if (!disc_sha256.empty())
        targets_ += "disc_sha256 = " + quoted(disc_sha256) + "\n";
    if (!exe_sha256.empty())
        targets_ += "exe_sha256 = " + quoted(exe_sha256) + "\n";
    return *this;
}

ManifestBuilder &ManifestBuilder::feature(const std::string &id, bool default_enabled)
{
    tables_ += "\n[[feature]]\nid = " + quoted(id) + "\nname = " + quoted(id) +
               "\ndefault_enabled = " + (default_enabled ? "true" : "false") + "\n";
    return *this;
}

// The bounds, step and default are written as given, with no check that they agree, so a test can
// also describe an option that breaks the rules. The id serves as the label too.
ManifestBuilder &ManifestBuilder::integer_option(const std::string &feature, const std::string &id,
                                                 int64_t default_value, int64_t min, int64_t max, int64_t step)
{
    tables_ += "\n[[option]]\nfeature = " + quoted(feature) + "\nid = " + quoted(id) + "\nlabel = " + quoted(id) +
               "\ntype = \"integer\"\ndefault = " + std::to_string(default_value) + "\nmin = " +
               std::to_string(min) + "\nmax = " + std::to_string(max) + "\nstep = " + std::to_string(step) + "\n";
    return *this;
}

ManifestBuilder &ManifestBuilder::choice_option(const std::string &feature, const std::string &id,
                                                const std::string &default_value,
                                                const std::vector<std::string> &values)
{
    tables_ += "\n[[option]]\nfeature = " + quoted(feature) + "\nid = " + quoted(id) + "\nlabel = " + quoted(id) +
               "\ntype = \"choice\"\ndefault = " + quoted(default_value) + "\nchoice = [";
    // An empty value is kept as a choice but labelled "empty". The values "normal" and "" become {
    // value = "normal", label = "normal" }, { value = "", label = "empty" }.
    for (size_t i = 0; i < values.size(); i++)
        tables_ += (i ? ", " : "") + std::string("{ value = ") + quoted(values[i]) + ", label = " +
                   quoted(values[i].empty() ? "empty" : values[i]) + " }";
    tables_ += "]\n";
    return *this;
}

ManifestBuilder &ManifestBuilder::plugin(const std::string &feature, const std::string &id)
{
    tables_ += "\n[[plugin]]\nfeature = " + quoted(feature) + "\nid = " + quoted(id) + "\n";
    return *this;
}

ManifestBuilder &ManifestBuilder::raw(const std::string &toml)
{
    // Lands after whatever tables were added so far, so the text should open with its own table
    // header; a bare key would join the table before it.
    tables_ += "\n" + toml;
    return *this;
}

std::string ManifestBuilder::text() const
{
    // The top-level keys have to come before the first table header. Targets precede features and
    // options whatever order the calls were made in, while features, options, plugins and raw text
    // keep their call order.
    return "format_version = " + std::to_string(format_version_) + "\n" + head_ + targets_ + tables_;
}

ManifestBuilder continuous_dash_manifest(const std::string &disc)
{
    // Both options are called "speed"; only the feature they belong to tells them apart. The
    // features are off by default, and the builder is returned by value so that a test can add to
    // its own copy.
    ManifestBuilder builder("brolt.tweaks.continuous-dash", "1.0.0", "builtin:brolt-continuous-dash");
    builder.target("SLUS-04417", disc)
        .feature("continuous_dash_speed_normal")
        .feature("continuous_dash_speed_hyper")
        .integer_option("continuous_dash_speed_normal", "speed", 300000, 0, 1000000)
        .integer_option("continuous_dash_speed_hyper", "speed", 67584, 0, 1000000);
    return builder;
}

ManifestBuilder mach_dash_manifest(const std::string &disc)
{
    const char *feature = "armor_a_mach_dash_behavior";
    ManifestBuilder builder("brolt.tweaks.mach-dash", "1.1.0", "builtin:brolt-mach-dash");
    builder.target("SLUS-04417", disc)
        .feature(feature)
        .choice_option(feature, "input", "normal", {"normal", "disabled", "hybrid"})
        .choice_option(feature, "wait", "normal", {"normal", "unlimited", "minimum", "no_stop"})
        .choice_option(feature, "cancel", "no_cancel", {"no_cancel", "press_back", "hold_release", "infinite"})
        .integer_option(feature, "duration", 15, 10, 50)
        .integer_option(feature, "speed", 540672, 200000, 600000)
        .integer_option(feature, "immunity", 9, 4, 50);
    return builder;
}

ManifestBuilder damage_rules_manifest(const std::string &disc)
{
    ManifestBuilder builder("brolt.tweaks.damage-rules", "1.2.0", "builtin:brolt-damage-rules");
    builder.target("SLUS-04417", disc)
        .feature("boss_health_by_level")
        .feature("boss_q_orb_explosion_damage")
        .feature("boss_q_vulnerable_to_normal_attacks");
    // Makes keys such as boss_e_level_2 with default 38. The shared range of 32 to 127 spans
    // exactly the lowest and highest stock values in kBossRows.
    for (const BossRow &row : kBossRows)
        for (int level = 1; level <= 4; level++)
            if (row.health[level - 1] != 0)
                builder.integer_option("boss_health_by_level",
                                       std::string(row.prefix) + "_level_" + std::to_string(level),
                                       row.health[level - 1], 32, 127);
    builder.integer_option("boss_q_orb_explosion_damage", "damage", 4, 1, 127);
    return builder;
}

Bytes words(std::initializer_list<uint32_t> little_endian_words)
{
    // The explicit vector picks the other overload; passing the braced list on as it is would call
    // this one again without end.
    return words(std::vector<uint32_t>(little_endian_words));
}

Bytes words(const std::vector<uint32_t> &little_endian_words)
{
    Bytes bytes;
    // Lowest byte first, as the little-endian console stores its code: 0x3C050001 becomes 01 00 05
    // 3C.
    for (uint32_t word : little_endian_words)
        for (int i = 0; i < 4; i++)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return bytes;
}

Bytes synthetic_foundation_guard(void)
{
    // lui a1,0x0001; lw v0,0(s0); lw v1,4(s0); lw a0,8(s0); add v0,v0,v1;
    // ori a1,a1,0x0800
    return words({0x3C050001, 0x8E020000, 0x8E030004, 0x8E040008, 0x00431020, 0x34A50800});
}

Bytes synthetic_speed_guard(uint64_t address)
{
    // lui/ori loading 200,000 (0x00030D40) into t1, or into t3.
    return address == 0x8003D5A8 ? words({0x3C090003, 0x35290D40}) : words({0x3C0B0003, 0x356B0D40});
}

Bytes synthetic_site_guard(size_t index, size_t width)
{
    // Site 0 is 81, and site 7, two bytes wide, is 8F 90. The sum wraps at 256, but the starts are
    // two apart and 115 sites span less than 256, so no two sites begin with the same byte.
    Bytes bytes;
    for (size_t k = 0; k < width; k++)
        bytes.push_back(static_cast<uint8_t>(0x81 + index * 2 + k));
    return bytes;
}

namespace {

Bytes pattern(size_t count, uint8_t first)
{
    Bytes bytes;
    for (size_t i = 0; i < count; i++)
        bytes.push_back(static_cast<uint8_t>(first + i));
    return bytes;
}

}  // namespace

Bytes synthetic_hook_guard(void)
{
    // The three patterns cover separate ranges: A0 to BF here, 50 to 6F for the hook and 70 to 97
    // for the cave. A comparison therefore shows at once when one was used in place of another.
    return pattern(32, 0xA0);
}

Bytes synthetic_hook(void)
{
    return pattern(32, 0x50);
}

Bytes synthetic_branch_guard(void)
{
    // beq v0,zero,0x80031920 (from 0x80031904)
    return words({0x10400006});
}

Bytes synthetic_cave(void)
{
    return pattern(40, 0x70);
}

std::string hex(const Bytes &bytes)
{
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

std::string sha256_text(const Bytes &bytes)
{
    return sha256_text_of(bytes.data(), bytes.size());
}

std::string sha256_text(const std::string &bytes)
{
    // Converting to Bytes selects the overload above, so text and binary input are hashed by the
    // same path.
    return sha256_text(Bytes(bytes.begin(), bytes.end()));
}

// Compares the number alone and ignores the write's target, returning the first match. The pointer
// refers into `writes` and is valid only until that vector changes.
const KorvaneV4::ModResolution::Write *write_at(const std::vector<KorvaneV4::ModResolution::Write> &writes,
                                                uint64_t address)
{
    for (const KorvaneV4::ModResolution::Write &write : writes)
        if (write.address == address)
            return &write;
    return nullptr;
}

std::vector<uint64_t> write_addresses(const std::vector<KorvaneV4::ModResolution::Write> &writes)
{
    std::vector<uint64_t> list;
    for (const KorvaneV4::ModResolution::Write &write : writes)
        list.push_back(write.address);
    return list;
}

ReleaseData synthetic_release_data(const std::string &disc)
{
    // All the sites go into one hex item, 131 bytes or 262 digits long, with no marks between
    // them; only the order and widths from site_widths say where each begins.
    Bytes site_guards;
    const std::vector<size_t> widths = site_widths();
    for (size_t i = 0; i < widths.size(); i++) {
        const Bytes guard = synthetic_site_guard(i, widths[i]);
        site_guards.insert(site_guards.end(), guard.begin(), guard.end());
    }
    const std::map<std::string, std::string> filled = {
        {KorvaneV4::BroltMods::kStockDiscDigestItem, disc},
        {"foundation guard main_exe:0x8003d694", hex(synthetic_foundation_guard())},
        {"speed guard main_exe:0x8003d5a8", hex(synthetic_speed_guard(0x8003D5A8))},
        {"speed guard main_exe:0x8003d5b0", hex(synthetic_speed_guard(0x8003D5B0))},
        {"boss health site guards", hex(site_guards)},
        {"vulnerability hook guard disc_user:0x19d88d64", hex(synthetic_hook_guard())},
        {"vulnerability hook disc_user:0x19d88d64", hex(synthetic_hook())},
        {"vulnerability branch guard main_exe:0x80031904", hex(synthetic_branch_guard())},
        {"vulnerability cave main_exe:0x8007a234", hex(synthetic_cave())},
    };
    // Only the names the shipped table lists: a resolver asking for another
    // name fails here as it would in the product.
    ReleaseData data = KorvaneV4::BroltMods::shipped_release_data();
    for (auto &[package_id, items] : data)
        for (auto &[item, text] : items)
            if (const auto found = filled.find(item); found != filled.end())
                text = found->second;
    return data;
}

KorvaneV4::ModSelection selection(const std::vector<FeatureChoice> &features)
{
    KorvaneV4::ModSelection choice;
    for (const FeatureChoice &feature : features) {
        // A feature named twice ends up with the later entry, since both write the same record.
        // The explicit flag is set for features turned off as well.
        KorvaneV4::ModFeatureSelection &record = choice.features[feature.feature];
        record.enabled = feature.enabled;
        record.enabled_explicit = true;
        record.values = feature.values;
    }
    return choice;
}

void GameModsTest::SetUp()
{
    release_ = synthetic_release_data();
    // Hands over a pointer to the member rather than a finished copy; tests edit release_ after
    // this call and expect the resolver to see the change.
    KorvaneV4::BroltMods::set_release_data_for_tests(&release_);
}

void GameModsTest::TearDown()
{
    // release_ dies with the fixture, so the pointer to it must be dropped first.
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
}

// Runs the resolver with this package as the only one in its context. Neither writes_ nor errors_
// is cleared here, so a test that resolves more than once has to clear them itself.
bool GameModsTest::resolve(const std::string &resolver_id, const KorvaneV4::ModPackage &package,
                           const KorvaneV4::ModSelection &choice)
{
    const KorvaneV4::ModBuiltinResolver *resolver = KorvaneV4::mod_find_builtin_resolver(resolver_id);
    EXPECT_NE(resolver, nullptr) << resolver_id;
    // EXPECT_NE records the failure but carries on, so this return is what prevents the null
    // dereference below.
    if (!resolver)
        return false;
    const std::map<std::string, const KorvaneV4::ModPackage *> packages = {{package.id, &package}};
    const std::map<std::string, KorvaneV4::ModSelection> selections = {{package.id, choice}};
    const KorvaneV4::ModBuiltinResolverContext context{packages, selections};
    return (*resolver)(package, choice, context, writes_, errors_);
}

KorvaneV4::ModPackage GameModsTest::read(const ManifestBuilder &builder) const
{
    return read_text(builder.text());
}

KorvaneV4::ModPackage GameModsTest::read_text(const std::string &text) const
{
    // Shared by all fixtures in the process, so every text gets a folder of its own: text0, text1
    // and so on.
    static int count = 0;
    const fs::path folder = cwd_.dir() / ("text" + std::to_string(count++));
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before the reader opens it. Binary mode keeps the line ends as built.
    std::ofstream(folder / "manifest.toml", std::ios::binary) << text;
    KorvaneV4::ModPackage package;
    std::string error;
    EXPECT_TRUE(KorvaneV4::ModPackageManager::read_manifest(folder / "manifest.toml", package, &error)) << error;
    return package;
}

std::string GameModsTest::errors_text() const
{
    std::string text;
    // Puts a newline between messages but none at the end, so a single error compares equal to its
    // bare text and no errors give an empty string.
    for (const std::string &line : errors_)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace game_mods_fixture
