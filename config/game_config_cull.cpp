/* game_config_cull.cpp: [widescreen.cull] and its guarded sites.
** Owns: the fifteen culling site lists, the keep and angle sites, the
** aspect-cone test with its three object queues, the guard margins and the
** screen-size immediates. Every guarded site is checked against the MIPS
** encoding its patch expects, so a wrong address in the file is refused here
** instead of corrupting guest code later.
** Instruction fields: op = bits 31..26, rs = 25..21, rt = 20..16,
** imm = 15..0, funct = 5..0.
*/
#include "config/config_values.h"
#include "config/game_config_internal.h"

#include <fmt/format.h>

#include <set>

namespace KorvaneV4::game_toml {

namespace {

// Fills the culling part of a GameConfig in one pass that starts at read_cull_section: plain
// address lists first, then keep and angle sites, the optional cone table, and last the margins,
// immediates and switches. A guarded entry is built in a local struct and joins its vector only
// after its checks pass, so a stored site has a matching opcode and a physical address unique
// within its list. The code after each fail call relies on that call not returning. Messages
// raised here start with cfg.config_path, so that field has to be filled beforehand.
constexpr uint32_t OP_SPECIAL = 0;
constexpr uint32_t OP_ADDI = 8;
constexpr uint32_t OP_ADDIU = 9;
constexpr uint32_t OP_SLTI = 10;
constexpr uint32_t OP_SLTIU = 11;
// Funct numbers select an operation only when the op field is 0, so they are tested together with
// OP_SPECIAL.
constexpr uint32_t FUNCT_SLT = 42;
constexpr uint32_t FUNCT_SLTU = 43;

// The member pointer lets one loop fill every plain list, so a new list needs only a GameConfig
// vector and a row in the table.
struct CullListKey {
    const char *key;
    std::vector<uint32_t> GameConfig::*list;
};

// Rows are read from top to bottom, which decides which bad list is reported first. These lists
// hold bare addresses without an expected word, unlike the keep, angle and cone sites.
const CullListKey CULL_LISTS[] = {
    {"bias_sites", &GameConfig::cull_bias_sites},
    {"range_sites", &GameConfig::cull_range_sites},
    {"a1_sites", &GameConfig::cull_a1_sites},
    {"screen_x_sites", &GameConfig::cull_screen_x_sites},
    {"slti_sites", &GameConfig::cull_slti_sites},
    {"slti_lower_sites", &GameConfig::cull_slti_lower_sites},
    {"bltz_sites", &GameConfig::cull_bltz_sites},
    {"negsub_sites", &GameConfig::cull_negsub_sites},
    {"vxrange_sites", &GameConfig::cull_vxrange_sites},
    {"depth_sites", &GameConfig::cull_depth_sites},
    {"plane_nx_sites", &GameConfig::cull_plane_nx_sites},
    {"xclip_load_sites", &GameConfig::cull_xclip_load_sites},
    {"nclip_keep_sites", &GameConfig::cull_nclip_keep_sites},
    {"nclip_exact_sites", &GameConfig::cull_nclip_exact_sites},
    {"branch_keep_sites", &GameConfig::cull_branch_keep_sites},
};

// The word is unsigned, so the shift brings in zeros and no mask is needed: 0x28420200 >> 26 is
// 10, an SLTI.
uint32_t op_of(uint32_t word) { return word >> 26; }
uint32_t rs_of(uint32_t word) { return (word >> 21) & 31; }
uint32_t funct_of(uint32_t word) { return word & 63; }

// Adds to whatever the list already holds and does nothing when the key is absent. A caller whose
// list has defaults must clear it first, or the file's values would join the defaults instead of
// replacing them.
void append_cull_list(const toml::value &cull, const std::string &key, std::vector<uint32_t> &list)
{
    if (!cull.contains(key))
        return;
    for (uint32_t value : read_hex_list(cull, key, "widescreen.cull." + key))
        list.push_back(value);
}

/* An integer key that falls back on absence and on any other TOML type. */
int64_t lenient_int(const toml::value &table, const std::string &key, int64_t fallback)
{
    // A value of the wrong type is treated like a missing one, without a message:
    // hysteresis_pixels = "8" is a string, so it yields the fallback 0.
    const toml::value *value = child(table, key);
    return (value && value->is_integer()) ? value->as_integer() : fallback;
}

// Reads the optional keep entries in file order. Each one names a compare instruction and the
// constant result, 0 or 1, recorded for it.
void read_keep_sites(const toml::value &cull, GameConfig &cfg)
{
    const toml::value *list = child(cull, "keep");
    if (!list)
        return;
    const std::string &path_text = cfg.config_path.string();
    std::set<uint32_t> physical_addresses;
    for (const toml::value &entry : list->as_array()) {
        WidescreenCullKeepSite site;
        site.address = read_hex(entry, "address", "widescreen.cull.keep.address");
        site.expected = read_hex(entry, "expected", "widescreen.cull.keep.expected");
        const int64_t result = read_int(entry, "result");
        const uint32_t op = op_of(site.expected);
        // The immediate forms are known by op alone, while the register forms share op 0 and need
        // the funct too. For example, 0x0043102A has op 0 and funct 42, so it passes as SLT.
        const bool is_compare = op == OP_SLTI || op == OP_SLTIU ||
                                (op == OP_SPECIAL && (funct_of(site.expected) == FUNCT_SLT ||
                                                      funct_of(site.expected) == FUNCT_SLTU));
        if (!is_compare)
            fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path_text));
        if (result != 0 && result != 1)
            fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", path_text));
        // insert reports false in .second when the masked address is already in the set. KSEG0
        // 0x80012340 and KSEG1 0xA0012340 both reduce to 0x00012340, so they count as one site
        // even though the stored address keeps its segment bits.
        if (!physical_addresses.insert(site.address & PHYS_MASK).second)
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path_text,
                             site.address));
        site.result = static_cast<int32_t>(result);
        cfg.cull_keep.push_back(site);
    }
}

// Reads the optional angle entries, each of which must be an instruction that loads a small
// positive constant. The duplicate set is local, so an address is compared with other angle
// entries only, not with keep or cone sites.
void read_angle_sites(const toml::value &cull, GameConfig &cfg)
{
    const toml::value *list = child(cull, "angle");
    if (!list)
        return;
    const std::string &path_text = cfg.config_path.string();
    std::set<uint32_t> physical_addresses;
    for (const toml::value &entry : list->as_array()) {
        WidescreenAngleSite site;
        site.address = read_hex(entry, "address", "widescreen.cull.angle.address");
        site.expected = read_hex(entry, "expected", "widescreen.cull.angle.expected");
        const uint32_t op = op_of(site.expected);
        const uint32_t imm = site.expected & 0xFFFF;
        // With rs as $zero the instruction yields its immediate alone. 0x24020100 passes with op
        // 9, rs 0 and imm 256; 0x24420100 is refused because rs is 2. The immediate is taken
        // without sign extension, so a negative one such as 0xFFFF reads as 65535 and falls
        // outside the range.
        if ((op != OP_ADDI && op != OP_ADDIU) || rs_of(site.expected) != 0 || imm < 1 || imm > 1023)
            fail(fmt::format("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with "
                             "imm in [1, 1023]",
                             path_text));
        if (site.address % 4 != 0)
            fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path_text,
                             site.address));
        if (!physical_addresses.insert(site.address & PHYS_MASK).second)
            fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", path_text, site.address));
        cfg.cull_angle.push_back(site);
    }
}

/* Three hex words under `key` of the cone table (required). */
std::array<uint32_t, 3> read_triple(const toml::value &cone, const std::string &key,
                                    const std::string &path_text)
{
    // toml::find throws on a missing key, and the size test has to come before the loop, which
    // indexes three elements unconditionally. The elements must be TOML strings, as
    // toml::get<std::string> rejects a bare integer.
    const toml::array &values = toml::find(cone, key).as_array();
    if (values.size() != 3)
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values",
                         path_text, key));
    std::array<uint32_t, 3> out{};
    for (size_t i = 0; i < 3; i++)
        out[i] = static_cast<uint32_t>(
            parse_hex(toml::get<std::string>(values[i]), "widescreen.cull.aspect_cone." + key));
    return out;
}

// Expects the cone-wide registers to be in cfg already, since a site that omits a register
// inherits the value from there.
void read_cone_sites(const toml::value &cone, GameConfig &cfg)
{
    const std::string &path_text = cfg.config_path.string();
    const toml::value *list = child(cone, "sites");
    // An absent list and an empty one are refused alike, so a cone table that loads has at least
    // one site.
    if (!list || list->as_array().empty())
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry",
                         path_text));

    std::set<uint32_t> physical_addresses;
    for (const toml::value &entry : list->as_array()) {
        WidescreenAspectConeSite site;
        site.address = read_hex(entry, "address", "widescreen.cull.aspect_cone.sites.address");
        site.expected = read_hex(entry, "expected", "widescreen.cull.aspect_cone.sites.expected");

        // The patch rewrites a signed compare against the cosine threshold:
        // SLTI carries it as its immediate, SLT (zero shift field) has none.
        int64_t default_threshold = -1;
        const uint32_t op = op_of(site.expected);
        const bool is_slti = op == OP_SLTI;
        // The mask 0x7FF covers funct and the shift field above it, so equality with 42 also
        // demands a zero shift field.
        const bool is_slt = op == OP_SPECIAL && (site.expected & 0x7FF) == FUNCT_SLT;
        if (!is_slti && !is_slt)
            fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT",
                             path_text));
        if (is_slti)
            default_threshold = site.expected & 0xFFFF;
        // An explicit integer wins over the immediate. SLTI 0x28420200 without the key gets 512,
        // and with cosine_threshold = 300 it gets 300. SLT without the key keeps -1, which the
        // range test below turns into an error. A negative SLTI immediate reads as 32768 or more,
        // so it fails too unless the key overrides it.
        const int64_t threshold = lenient_int(entry, "cosine_threshold", default_threshold);
        if (threshold < 1 || threshold > 1023)
            fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in "
                             "[1, 1023] (and is required for SLT)",
                             path_text));
        site.cosine_threshold = static_cast<int32_t>(threshold);

        // Pairs each key with its inherited value and its destination, so the four registers share
        // one range check. The pointers refer to this iteration's local site and must not outlive
        // it.
        const struct {
            const char *key;
            int32_t cone_value;
            int32_t *field;
        } regs[] = {
            {"object_reg", cfg.aspect_cone_object_reg, &site.object_reg},
            {"x_reg", cfg.aspect_cone_x_reg, &site.x_reg},
            {"z_reg", cfg.aspect_cone_z_reg, &site.z_reg},
            {"y_reg", cfg.aspect_cone_y_reg, &site.y_reg},
        };
        for (const auto &reg : regs) {
            // Unlike the threshold, a register key that is present goes through read_int, so it is
            // not replaced by the fallback when its type is wrong.
            const int64_t number = entry.contains(reg.key) ? read_int(entry, reg.key) : reg.cone_value;
            if (number < 0 || number > 31)
                fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]",
                                 path_text, reg.key));
            *reg.field = static_cast<int32_t>(number);
        }

        const toml::value *guard = child(entry, "queue_guard");
        // The guard is on unless the file gives a real boolean false; a value of another type also
        // leaves it on.
        site.queue_guard = (guard && guard->is_boolean()) ? guard->as_boolean() : true;

        if (site.address % 4 != 0)
            fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path_text,
                             site.address));
        if (!physical_addresses.insert(site.address & PHYS_MASK).second)
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path_text, site.address));
        cfg.aspect_cone_sites.push_back(site);
    }
}

// Validates the whole table in locals first, then copies it to cfg, then reads the sites. Values
// stay 64-bit until their range is known, so the later narrowing casts cannot change them.
void read_aspect_cone(const toml::value &cone, GameConfig &cfg)
{
    const std::string &path_text = cfg.config_path.string();
    const std::string cone_msg = path_text + ": [widescreen.cull.aspect_cone] ";

    const uint32_t forward_addr = read_hex(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
    const int64_t type_offset = read_int(cone, "object_type_offset");
    const int64_t object_reg = read_int(cone, "object_reg");
    const int64_t x_reg = read_int(cone, "x_reg");
    const int64_t z_reg = read_int(cone, "z_reg");
    const int64_t y_reg = read_int(cone, "y_reg");
    const int64_t hysteresis = lenient_int(cone, "hysteresis_pixels", 0);
    const int64_t reserve = lenient_int(cone, "queue_reserve", 0);

    auto outside = [](int64_t v, int64_t lo, int64_t hi) { return v < lo || v > hi; };
    if (outside(type_offset, 0, 65535))
        fail(cone_msg + "object_type_offset must be in [0, 65535]");
    if (outside(x_reg, 0, 31) || outside(object_reg, 0, 31) || outside(z_reg, 0, 31) || outside(y_reg, 0, 31))
        fail(cone_msg + "register indices must be in [0, 31]");
    if (outside(hysteresis, 0, 256) || outside(reserve, 0, 256))
        fail(cone_msg + "hysteresis_pixels and queue_reserve must be in [0, 256]");
    // MIPS halfword loads need an even address, hence the test against 2 here and for the queue
    // counters, where instruction sites are tested against 4.
    if (forward_addr % 2 != 0)
        fail(cone_msg + "forward_addr must be halfword-aligned");

    const std::array<uint32_t, 3> count_addrs = read_triple(cone, "queue_count_addrs", path_text);

    const toml::array &capacity_values = toml::find(cone, "queue_capacities").as_array();
    if (capacity_values.size() != 3)
        fail(cone_msg + "queue_capacities must contain exactly three values");
    // Held in 64 bits so the range test sees the number as written: 4294967297 cut to 32 bits
    // first would become 1 and pass.
    std::array<int64_t, 3> capacities{};
    for (size_t i = 0; i < 3; i++) {
        capacities[i] = capacity_values[i].as_integer();
        // Only negative values stop here, before the masks are read. Zero and values above 32767
        // are caught in the queue loop below.
        if (capacities[i] < 0)
            fail(cone_msg + "queue_capacities values must be non-negative");
    }

    const std::array<uint32_t, 3> masks = read_triple(cone, "queue_type_masks", path_text);

    // Queue by queue, so queue 0's tests all come before any of queue 1's.
    for (size_t i = 0; i < 3; i++) {
        if (count_addrs[i] % 2 != 0)
            fail(cone_msg + "queue_count_addrs values must be halfword-aligned");
        if (capacities[i] < 1 || capacities[i] > 32767)
            fail(cone_msg + "queue_capacities values must be in [1, 32767]");
        // At least one slot must remain beyond the reserve: with a reserve of 32, a capacity of 32
        // is refused and 33 is accepted.
        if (reserve >= capacities[i])
            fail(cone_msg + "queue_reserve must be smaller than every queue capacity");
        // Each object type belongs to exactly one queue.
        const bool overlaps = (i == 1 && (masks[1] & masks[0]) != 0) ||
                              (i == 2 && (masks[2] & (masks[0] | masks[1])) != 0);
        if (overlaps)
            fail(cone_msg + "queue_type_masks must not overlap");
    }

    cfg.aspect_cone_forward_addr = forward_addr;
    cfg.aspect_cone_object_type_offset = static_cast<uint32_t>(type_offset);
    cfg.aspect_cone_object_reg = static_cast<int32_t>(object_reg);
    cfg.aspect_cone_x_reg = static_cast<int32_t>(x_reg);
    cfg.aspect_cone_z_reg = static_cast<int32_t>(z_reg);
    cfg.aspect_cone_y_reg = static_cast<int32_t>(y_reg);
    cfg.aspect_cone_hysteresis_pixels = static_cast<int32_t>(hysteresis);
    cfg.aspect_cone_queue_reserve = static_cast<int32_t>(reserve);
    cfg.aspect_cone_queue_count_addrs = count_addrs;
    for (size_t i = 0; i < 3; i++)
        cfg.aspect_cone_queue_capacities[i] = static_cast<int32_t>(capacities[i]);
    cfg.aspect_cone_queue_type_masks = masks;

    // Has to follow the assignments above; run earlier, sites without their own registers would
    // inherit the old cfg values, 0 by default.
    read_cone_sites(cone, cfg);
}

// Returns 0 for an absent key, and both ends of the range, 0 and 256, are accepted.
int32_t read_guard_margin(const toml::value &cull, const std::string &key, const std::string &path_text)
{
    if (!cull.contains(key))
        return 0;
    const int64_t pixels = read_int(cull, key);
    if (pixels < 0 || pixels > 256)
        fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", path_text, key));
    return static_cast<int32_t>(pixels);
}

}  // namespace

// Expects cfg to hold its defaults and config_path on entry. Lists are appended to, so running it
// twice on one cfg would double the plain lists.
void read_cull_section(const toml::value &cull, GameConfig &cfg)
{
    const std::string &path_text = cfg.config_path.string();
    for (const CullListKey &entry : CULL_LISTS)
        append_cull_list(cull, entry.key, cfg.*entry.list);
    read_keep_sites(cull, cfg);
    read_angle_sites(cull, cfg);
    // Without this table the cone fields keep their defaults and the site list stays as it was;
    // once the table is present, its required keys must be there too.
    if (const toml::value *cone = child(cull, "aspect_cone"))
        read_aspect_cone(*cone, cfg);
    cfg.cull_guard_pixels = read_guard_margin(cull, "guard_pixels", path_text);
    cfg.cull_activation_guard_pixels = read_guard_margin(cull, "activation_guard_pixels", path_text);
    if (cull.contains("screen_w_imms")) {
        // The defaults 320 and 321 are dropped only when the file names the key, so an absent key
        // keeps them. The height list below works the same way with 224 and 241.
        cfg.cull_screen_w_imms.clear();
        append_cull_list(cull, "screen_w_imms", cfg.cull_screen_w_imms);
    }
    if (cull.contains("screen_h_imms")) {
        cfg.cull_screen_h_imms.clear();
        append_cull_list(cull, "screen_h_imms", cfg.cull_screen_h_imms);
    }
    if (cull.contains("auto_screen_x"))
        cfg.cull_auto_screen_x = read_bool(cull, "auto_screen_x");
    if (cull.contains("auto_backdrop"))
        cfg.cull_auto_backdrop = read_bool(cull, "auto_backdrop");
}

}  // namespace KorvaneV4::game_toml
