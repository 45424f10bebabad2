/* brolt_mach_dash_resolver.cpp: the builtin resolver "brolt-mach-dash" of
** the package "brolt.tweaks.mach-dash": armour A's dash (how it starts,
** how long it waits, how it is cancelled, its length, speed and the
** immunity frames after a cancel).
** Several operations rewrite the same bytes (the dash-start code is
** replaced whole by one table and in part by others), so every operation
** is merged into a map of single-byte cells first: a later operation's
** replacement byte wins, their stock bytes must agree. Only then is the map
** cut into writes, one per run of consecutive bytes, so the mod framework
** sees no overlapping writes of this package.
** Stock bytes are release data, one item per site however many rows guard
** it; rows in the executable's zero-filled free area are guarded by zero
** bytes. The new code of most rows is release data too, but where the
** change is one the game's code shows in a word or two (a no-op, a jump, a
** load of 0, the store that clears the dash counter) it is built here from
** the stock word, and the speed block at 0x8007A800 is assembled from
** guest/brolt_mach_dash_block.S. The press-back subroutine is the one
** ivrel-techniques writes too, read from the items both share. The speed
** is a 32-bit constant loaded by a lui/ori pair in the dash-start code: an
** addiu low half at or above 0x8000 would be sign-extended into another
** value, so the replacement code is checked to hold lui/ori there. */
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4 {

namespace {

using namespace BroltMods;

constexpr const char *kPackageId = "brolt.tweaks.mach-dash";
constexpr const char *kFeature = "armor_a_mach_dash_behavior";
constexpr std::array<const char *, 1> kFeatures = {kFeature};
constexpr std::array<const char *, 6> kOptionIds = {"input", "wait", "cancel", "duration", "speed", "immunity"};

constexpr int64_t kStockDuration = 15;
constexpr int64_t kStockSpeed = 540672;  // 0x84000
constexpr int64_t kStockImmunity = 9;

constexpr uint64_t kDurationAddress = 0x8003F37C;
constexpr uint64_t kSpeedUpperAddress = 0x19C7A6E0;
constexpr uint64_t kSpeedLowerAddress = 0x19C7A6E4;
constexpr uint64_t kImmunityAddress = 0x8007A8EC;

// Where a row's new bytes come from.
enum class Code {
    release,        // the release item "<item> <site>"
    press_back,     // the subroutine ivrel-techniques shares (kPressBackItem)
    no_op,          // the stock counter increment made a no-op
    jump_continue,  // j 0x801EAF50 over the stock branch-if-zero
    jump_block,     // j 0x8007A800 with $a0 = 1 over the first two words
    speed_block,    // kSpeedBlock
    load_zero,      // the stock half-word load of +0x80 made a load of 0
    clear_counter,  // sh $zero,0x1D4($s0) over the stock no-op
};

// One row of an operation table. Its stock bytes are the first `length`
// bytes of the release item "<stock> <site>" (`stock_bytes` long, one item
// for every row guarding the site), or zero bytes where `stock` is null: the
// executable's free area, or the stock no-op of kCancelShared row 1.
struct Operation {
    ModPatchTarget target;
    uint64_t address;
    size_t length;
    const char *stock;
    size_t stock_bytes;
    Code code;
    const char *item;  // the replacement's item, for Code::release
};

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

constexpr const char *kDashStart = "dash start guard";  // 76 bytes at 0x19C7A6DC
constexpr const char *kDashTimer = "dash timer guard";  // 40 bytes at 0x19C7BF68

constexpr Operation kMachBase[] = {
    {kDisc, 0x19C7A6DC, 48, kDashStart, 76, Code::release, "mach base dash start"},
    {kExe, 0x8007A800, 24, nullptr, 0, Code::speed_block, nullptr},
    {kDisc, 0x19C7A778, 120, "mach base movement guard", 120, Code::release, "mach base movement"},
};
constexpr Operation kWaitUnlimited[] = {
    {kDisc, 0x19C7A738, 4, "wait unlimited counter guard", 4, Code::no_op, nullptr}};
constexpr Operation kWaitMinimum[] = {
    {kDisc, 0x19C7A728, 4, "wait minimum branch guard", 4, Code::jump_continue, nullptr}};
constexpr Operation kWaitNoStop[] = {{kDisc, 0x19C7A6DC, 8, kDashStart, 76, Code::jump_block, nullptr}};
constexpr Operation kInputDisabled[] = {
    {kExe, 0x8003F33C, 4, "input disabled load guard", 4, Code::load_zero, nullptr}};
constexpr Operation kInputHybrid[] = {
    {kDisc, 0x19C7A6DC, 76, kDashStart, 76, Code::release, "input hybrid dash start"},
    {kExe, 0x8007A880, 36, nullptr, 0, Code::release, "input hybrid block"},
};
constexpr Operation kHybridCancel[] = {
    {kDisc, 0x19C7A750, 12, "hybrid cancel jump guard", 12, Code::release, "hybrid cancel jump"},
    {kExe, 0x8007A8A4, 56, nullptr, 0, Code::release, "hybrid cancel block"},
};
constexpr Operation kPressBack[] = {{kExe, 0x8007A840, 36, nullptr, 0, Code::press_back, nullptr}};
constexpr Operation kCancelShared[] = {
    {kExe, 0x8003F340, 4, nullptr, 0, Code::clear_counter, nullptr},
    {kExe, 0x8007A8DC, 20, nullptr, 0, Code::release, "cancel counter subroutine"},
};
constexpr Operation kCancelHold[] = {
    {kDisc, 0x19C7BF68, 40, kDashTimer, 40, Code::release, "cancel hold timer"},
    {kExe, 0x8007A828, 24, nullptr, 0, Code::release, "cancel hold input test"},
    {kDisc, 0x19C7A75C, 8, "cancel hold input call guard", 8, Code::release, "cancel hold input call"},
    {kExe, 0x800768F4, 56, nullptr, 0, Code::release, "cancel hold speed block"},
};
constexpr Operation kCancelPressBack[] = {
    {kDisc, 0x19C7BF68, 40, kDashTimer, 40, Code::release, "cancel press-back timer"}};
constexpr Operation kCancelInfinite[] = {
    {kDisc, 0x19C7BF68, 40, kDashTimer, 40, Code::release, "cancel infinite timer"}};

// Where the rows built here go on.
constexpr uint32_t kContinueAddress = 0x801EAF50;
constexpr uint32_t kSpeedBlockAddress = 0x8007A800;
// guest/brolt_mach_dash_block.S: speed word +0x1D8 = 0x63000, timer byte
// +0x85 = 20, on to 0x801EAF50.
constexpr const char *kSpeedBlock = "0600013C00302134D80101AE14000124D4AB0708850001A2";
constexpr int16_t kInputOffset = 0x80;
constexpr int16_t kDashCounterOffset = 0x1D4;


struct Cell {
    uint8_t stock;
    uint8_t replacement;
};
using CellMap = std::map<std::pair<int, uint64_t>, Cell>;

bool apply_bytes(CellMap &cells, ModPatchTarget target, uint64_t address, const std::vector<uint8_t> &stock,
                 const std::vector<uint8_t> &replacement, std::vector<std::string> &errors)
{
    if (stock.empty() || stock.size() != replacement.size()) {
        errors.push_back(std::string(kPackageId) + ": malformed trusted operation");
        return false;
    }
    for (size_t i = 0; i < stock.size(); i++) {
        const auto key = std::make_pair(static_cast<int>(target), address + i);
        const auto found = cells.find(key);
        if (found != cells.end() && found->second.stock != stock[i]) {
            errors.push_back(std::string(kPackageId) + ": overlapping trusted stock guards disagree");
            return false;
        }
        cells[key] = Cell{stock[i], replacement[i]};
    }
    return true;
}

bool apply_u8(CellMap &cells, uint64_t address, uint8_t stock, uint8_t replacement, std::vector<std::string> &errors)
{
    return apply_bytes(cells, kExe, address, {stock}, {replacement}, errors);
}

// The replacement's word at `at` and the next must be lui rt / ori rt,rt:
// the pair the speed halves are written into.
bool holds_speed_pair(const std::vector<uint8_t> &code, size_t at)
{
    const uint32_t lui = load_word(code, at);
    const uint32_t ori = load_word(code, at + 4);
    const uint32_t rt = mips_rt(lui);
    return mips_opcode(lui) == kMipsLui && mips_opcode(ori) == kMipsOri && mips_rs(ori) == rt && mips_rt(ori) == rt;
}

// The new bytes of a row built here from its stock bytes; false (with the
// damaged message) when the stock word is not the one the change is for.
bool build_code(const Operation &row, const std::vector<uint8_t> &stock, const std::string &stock_item,
                std::vector<uint8_t> &code, std::vector<std::string> &errors)
{
    const uint32_t word = row.length >= 4 ? load_word(stock, 0) : 0;
    const uint32_t opcode = mips_opcode(word);
    bool fits = true;
    switch (row.code) {
    case Code::no_op:  // an addi or addiu of 1
        fits = (opcode == kMipsAddi || opcode == kMipsAddiu) && (word & 0xFFFF) == 1;
        code = mips_code({kMipsNop});
        break;
    case Code::jump_continue:  // beq against $zero; its delay slot stays
        fits = opcode == kMipsBeq && (mips_rs(word) == kMipsZero || mips_rt(word) == kMipsZero);
        code = mips_code({mips_j(kContinueAddress)});
        break;
    case Code::jump_block:
        code = mips_code({mips_j(kSpeedBlockAddress), mips_immediate(kMipsAddiu, kMipsA0, kMipsZero, 1)});
        break;
    case Code::speed_block:
        decode_hex(kSpeedBlock, code);
        break;
    case Code::load_zero:  // lh or lhu of the object's +0x80; its register gets 0
        fits = (opcode == kMipsLh || opcode == kMipsLhu) && mips_rs(word) == kMipsS0 &&
               (word & 0xFFFF) == static_cast<uint16_t>(kInputOffset);
        code = mips_code({mips_immediate(kMipsAddiu, mips_rt(word), kMipsZero, 0)});
        break;
    case Code::clear_counter:
        code = mips_code({mips_memory(kMipsSh, kMipsZero, kMipsS0, kDashCounterOffset)});
        break;
    case Code::release:
    case Code::press_back:
        break;
    }
    if (!fits) {
        errors.push_back(std::string(kPackageId) + ": release data damaged: " + stock_item);
        return false;
    }
    return true;
}

bool read_operation(const Operation &row, std::vector<uint8_t> &stock, std::vector<uint8_t> &replacement,
                    std::vector<std::string> &errors)
{
    const std::string site = site_name(row.target, row.address);
    const std::string stock_item = row.stock ? std::string(row.stock) + " " + site : std::string();
    if (!row.stock)
        stock.assign(row.length, 0);
    else if (!release_bytes(kPackageId, stock_item, row.stock_bytes, stock, errors))
        return false;
    stock.resize(row.length);
    if (row.code == Code::press_back)
        return shared_release_bytes(kPackageId, kPressBackItem, row.length, replacement, errors);
    if (row.code != Code::release)
        return build_code(row, stock, stock_item, replacement, errors);
    const std::string item = std::string(row.item) + " " + site;
    if (!release_bytes(kPackageId, item, row.length, replacement, errors))
        return false;
    // The dash-start replacements carry the speed pair whose immediates the
    // speed option rewrites; the counter subroutine compares with the
    // immunity byte that option rewrites.
    const bool dash_start = row.target == kDisc && row.address == 0x19C7A6DC && row.length >= 12;
    const bool counter = row.target == kExe && row.address == 0x8007A8DC;
    if ((dash_start && !holds_speed_pair(replacement, kSpeedUpperAddress - row.address)) ||
        (counter && replacement[kImmunityAddress - row.address] != kStockImmunity)) {
        errors.push_back(std::string(kPackageId) + ": release data damaged: " + item);
        return false;
    }
    return true;
}

template <size_t N>
bool apply(CellMap &cells, const Operation (&table)[N], std::vector<std::string> &errors)
{
    for (const Operation &row : table) {
        std::vector<uint8_t> stock, replacement;
        if (!read_operation(row, stock, replacement, errors) ||
            !apply_bytes(cells, row.target, row.address, stock, replacement, errors))
            return false;
    }
    return true;
}

bool check_contract(const ModPackage &package, std::vector<std::string> &errors)
{
    const bool identity = package.id == kPackageId && package.version == "1.1.0" &&
                          package.resolver == "builtin:brolt-mach-dash";
    const bool one_target = package.targets.size() == 1 && package.targets[0].game_id == kGameId &&
                            package.targets[0].exe_sha256.empty();
    const bool one_feature =
        package.features.size() == 1 && package.features[0].id == kFeature && !package.features[0].default_enabled;
    const bool shape = package.options.size() == kOptionIds.size() && package.patches.empty() &&
                       package.overlays.empty() && package.derived_discs.empty();
    if (!identity || !one_target || !one_feature || !shape) {
        errors.push_back(package.id + ": trusted manifest contract mismatch");
        return false;
    }
    std::string digest;
    if (!release_disc_digest(package.id, digest, errors))
        return false;
    if (package.targets[0].disc_sha256 != digest) {
        errors.push_back(package.id + ": trusted manifest contract mismatch");
        return false;
    }
    std::set<std::string> have;
    for (const ModOption &option : package.options)
        if (option.feature == kFeature)
            have.insert(option.id);
    if (have != std::set<std::string>(kOptionIds.begin(), kOptionIds.end())) {
        errors.push_back(package.id + ": trusted option inventory mismatch");
        return false;
    }
    return true;
}

bool integer(const ModPackage &package, const ModSelection &selection, const char *option_id, int64_t minimum,
             int64_t maximum, int64_t &value, std::vector<std::string> &errors)
{
    const ModOption *option = find_option(package, kFeature, option_id);
    if (!option || !parse_decimal(option_text(selection, *option), INT32_MIN, INT32_MAX, value) || value < minimum ||
        value > maximum) {
        errors.push_back(package.id + "/" + option_id + ": value outside trusted source range");
        return false;
    }
    return true;
}

bool one_of(const std::string &value, std::initializer_list<const char *> domain)
{
    for (const char *choice : domain)
        if (value == choice)
            return true;
    return false;
}

struct Choices {
    std::string input, wait, cancel;
    int64_t duration = kStockDuration, speed = kStockSpeed, immunity = kStockImmunity;
};

bool apply_choices(CellMap &cells, const Choices &c, std::vector<std::string> &errors)
{
    const bool base = !(c.input == "normal" && c.wait == "normal" && c.duration == kStockDuration &&
                        c.speed == kStockSpeed);
    if ((base && !apply(cells, kMachBase, errors)) ||
        (c.wait == "unlimited" && !apply(cells, kWaitUnlimited, errors)) ||
        (c.wait == "minimum" && !apply(cells, kWaitMinimum, errors)) ||
        (c.wait == "no_stop" && !apply(cells, kWaitNoStop, errors)) ||
        (c.input == "disabled" && !apply(cells, kInputDisabled, errors)) ||
        (c.input == "hybrid" && !apply(cells, kInputHybrid, errors)))
        return false;
    if (c.duration != kStockDuration &&
        !apply_u8(cells, kDurationAddress, kStockDuration, static_cast<uint8_t>(c.duration), errors))
        return false;
    if (c.speed != kStockSpeed) {
        // The stock bytes under the two immediates, from the dash-start guard.
        std::vector<uint8_t> stock;
        if (!release_bytes(kPackageId, std::string(kDashStart) + " " + site_name(kDisc, kMachBase[0].address),
                           kMachBase[0].stock_bytes, stock, errors))
            return false;
        const size_t upper = kSpeedUpperAddress - kMachBase[0].address;
        const size_t lower = kSpeedLowerAddress - kMachBase[0].address;
        const auto speed = static_cast<uint32_t>(c.speed);
        const std::vector<uint8_t> upper_half = {static_cast<uint8_t>(speed >> 16), static_cast<uint8_t>(speed >> 24)};
        const std::vector<uint8_t> lower_half = {static_cast<uint8_t>(speed), static_cast<uint8_t>(speed >> 8)};
        if (!apply_bytes(cells, kDisc, kSpeedUpperAddress, {stock[upper], stock[upper + 1]}, upper_half, errors) ||
            !apply_bytes(cells, kDisc, kSpeedLowerAddress, {stock[lower], stock[lower + 1]}, lower_half, errors))
            return false;
    }
    if (c.cancel == "no_cancel")
        return true;
    const bool holds = c.cancel == "hold_release" || c.cancel == "infinite";
    return !(c.input == "hybrid" && holds && !apply(cells, kHybridCancel, errors)) &&
           !(c.cancel == "press_back" && !apply(cells, kPressBack, errors)) && apply(cells, kCancelShared, errors) &&
           !(holds && !apply(cells, kCancelHold, errors)) &&
           !(c.cancel == "press_back" && !apply(cells, kCancelPressBack, errors)) &&
           !(c.cancel == "infinite" && !apply(cells, kCancelInfinite, errors)) &&
           !(c.immunity != kStockImmunity &&
             !apply_u8(cells, kImmunityAddress, 0, static_cast<uint8_t>(c.immunity), errors));
}

// Cuts the cell map into maximal runs of one target and consecutive
// addresses, one write each.
void emit(const CellMap &cells, std::vector<ModResolution::Write> &writes)
{
    std::vector<uint8_t> stock, replacement;
    std::pair<int, uint64_t> start{}, next{};
    const auto flush = [&] {
        if (!stock.empty())
            append_write(writes, static_cast<ModPatchTarget>(start.first), start.second, std::move(stock),
                         std::move(replacement), kPackageId, kFeature);
        stock.clear();
        replacement.clear();
    };
    for (const auto &[key, cell] : cells) {
        if (stock.empty() || key != next) {
            flush();
            start = key;
        }
        stock.push_back(cell.stock);
        replacement.push_back(cell.replacement);
        next = {key.first, key.second + 1};
    }
    flush();
}

bool resolve_mach_dash(const ModPackage &package, const ModSelection &selection, const ModBuiltinResolverContext &,
                       std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)
{
    if (!check_contract(package, errors))
        return false;
    const auto known = [](const std::string &, const std::string &key) {
        return one_of(key, {"input", "wait", "cancel", "duration", "speed", "immunity"});
    };
    if (!vet_selection(package, selection, kFeatures, known, false, errors))
        return false;
    const ModFeatureSelection *record = selected(selection, kFeature);
    if (!record || !record->enabled_explicit || !record->enabled)
        return true;

    Choices c;
    c.input = option_text(selection, *find_option(package, kFeature, "input"));
    c.wait = option_text(selection, *find_option(package, kFeature, "wait"));
    c.cancel = option_text(selection, *find_option(package, kFeature, "cancel"));
    if (!integer(package, selection, "duration", 10, 50, c.duration, errors) ||
        !integer(package, selection, "speed", 200000, 600000, c.speed, errors) ||
        !integer(package, selection, "immunity", 4, 50, c.immunity, errors))
        return false;
    if (!one_of(c.input, {"normal", "disabled", "hybrid"}) ||
        !one_of(c.wait, {"normal", "unlimited", "minimum", "no_stop"}) ||
        !one_of(c.cancel, {"no_cancel", "press_back", "hold_release", "infinite"})) {
        errors.push_back(package.id + ": choice outside trusted source domain");
        return false;
    }
    if (c.wait == "no_stop") {
        c.duration = kStockDuration;
        c.speed = kStockSpeed;
        if (c.input == "hybrid")
            c.input = "normal";
    }
    if (c.cancel == "no_cancel")
        c.immunity = kStockImmunity;

    CellMap cells;
    if (!apply_choices(cells, c, errors))
        return false;
    emit(cells, writes);
    return true;
}

[[maybe_unused]] const bool registered = mod_register_builtin_resolver("brolt-mach-dash", resolve_mach_dash);

}  // namespace

}  // namespace KorvaneV4

extern "C" const int brolt_mach_dash_resolver_unit = 1;
