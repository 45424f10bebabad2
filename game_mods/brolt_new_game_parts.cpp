/* brolt_new_game_parts.cpp: the rescuee step of the new-game resolver (see
** brolt_new_game.h): parts, life-up and energy-up items granted at the start
** through the foundation cave, marks on the rescued characters that carry
** them (the found table at 0x800769A0, one nibble per slot), and the two
** fixed alternative parts layouts of the game's table at 0x8006D674.
** Nothing is drawn at random: the layouts are constants. */
#include <array>

#include "game_mods/brolt_new_game.h"
#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"

namespace KorvaneV4::BroltMods::NewGame {

namespace {

// Key under which append_rescuee_writes asks release_bytes for the stock parts table; the address
// inside it is only text here and is not parsed.
constexpr const char *kPartsTableGuardItem = "parts table guard main_exe:0x8006d674";
// With one nibble per slot the found table needs 64 bytes, and with one 32-bit word per slot the
// parts table needs 512.
constexpr size_t kSlots = 128;

// cave_byte and mask pick the cave bit that grants a part at the start; slot and part_bit say
// which table word carries it in the stock layout. Cave bytes 128, 129, 124 and 125 hold bytes 0
// to 3 of the part word, so part_bit 0x1000 is mask 0x10 in byte 129. Keep both forms in step when
// a row changes.
struct PartRow {
    uint8_t cave_byte;
    uint8_t mask;
    uint8_t slot;
    uint32_t part_bit;
};
// part_01 .. part_24 in order.
constexpr PartRow kParts[24] = {
    {128, 0x10, 93, 0x10},       {128, 0x20, 106, 0x20},      {128, 0x40, 9, 0x40},
    {128, 0x80, 33, 0x80},       {128, 0x04, 70, 0x4},        {128, 0x08, 29, 0x8},
    {129, 0x10, 59, 0x1000},     {129, 0x20, 45, 0x2000},     {129, 0x40, 21, 0x4000},
    {129, 0x80, 4, 0x8000},      {129, 0x01, 118, 0x100},     {129, 0x02, 58, 0x200},
    {129, 0x04, 109, 0x400},     {129, 0x08, 115, 0x800},     {124, 0x10, 72, 0x100000},
    {124, 0x20, 110, 0x200000},  {124, 0x40, 94, 0x400000},   {124, 0x80, 62, 0x800000},
    {124, 0x01, 91, 0x10000},    {124, 0x02, 79, 0x20000},    {124, 0x04, 14, 0x40000},
    {124, 0x08, 46, 0x80000},    {125, 0x01, 18, 0x1000000},  {125, 0x02, 122, 0x2000000}};
// Entry k belongs to feature parts_life_up_(k+1). The slots ascend, so the numbering agrees with
// the slot-order count used for the other layouts.
constexpr uint8_t kLifeUpSlots[8] = {0, 26, 41, 61, 68, 89, 96, 121};
constexpr uint8_t kEnergyUpSlots[8] = {2, 20, 44, 53, 76, 86, 102, 124};

// A layout entry: a slot and what it carries (1..24 part_NN, kLifeUp, kEnergyUp).
constexpr uint8_t kLifeUp = 100, kEnergyUp = 101;
struct LayoutEntry {
    uint8_t slot;
    uint8_t item;
};
// The same 40 slots as the stock layout with their contents rearranged: each of the 24 parts once,
// eight life-ups and eight energy-ups. The slots left empty are therefore the stock ones.
constexpr LayoutEntry kOnlyParts[40] = {
    {0, kEnergyUp}, {2, 12},        {4, kEnergyUp},  {9, 18},          {14, kLifeUp},  {18, kLifeUp},
    {20, 13},       {21, kLifeUp},  {26, kEnergyUp}, {29, 10},         {33, 1},        {41, kEnergyUp},
    {44, 11},       {45, 24},       {46, kLifeUp},   {53, 19},         {58, kEnergyUp}, {59, 8},
    {61, 5},        {62, 4},        {68, kLifeUp},   {70, 9},          {72, kLifeUp},  {76, kEnergyUp},
    {79, 16},       {86, 14},       {89, 6},         {91, 3},          {93, kEnergyUp}, {94, 23},
    {96, kEnergyUp}, {102, kLifeUp}, {106, 17},      {109, 22},        {110, 20},      {115, 15},
    {118, 21},      {121, kLifeUp}, {122, 2},        {124, 7}};
// Also carries each part once and eight of both other items, but in a different set of 40 slots,
// so its empty slots differ from the stock ones.
constexpr LayoutEntry kAllRescuees[40] = {
    {5, kLifeUp},    {6, 21},         {9, 24},          {10, kEnergyUp},  {11, kLifeUp},   {17, kLifeUp},
    {27, kEnergyUp}, {28, 14},        {32, 12},         {38, kLifeUp},    {41, 23},        {42, 4},
    {43, kEnergyUp}, {47, kEnergyUp}, {48, 18},         {54, kLifeUp},    {57, kEnergyUp}, {63, 15},
    {67, kLifeUp},   {72, 16},        {76, 10},         {78, 8},          {85, kLifeUp},   {86, kEnergyUp},
    {87, 13},        {92, 20},        {98, 22},         {100, kLifeUp},   {103, 19},       {106, 1},
    {107, 9},        {108, 5},        {111, 7},         {113, 6},         {115, kEnergyUp}, {116, 2},
    {118, kEnergyUp}, {119, 11},      {122, 3},         {124, 17}};

// Turns a layout item into its table word. Items other than the two constants must be 1 to 24,
// since they index kParts directly: item 12 gives kParts[11], 0x200. The words 1 and 2 cannot be
// mistaken for a part, whose lowest bit is 0x4.
uint32_t item_word(uint8_t item)
{
    if (item == kLifeUp)
        return 1;
    if (item == kEnergyUp)
        return 2;
    return kParts[item - 1].part_bit;
}

// Even slots use the low nibble and odd slots the high one: slot 93 with status 3 ORs 0x30 into
// byte 46. Because it ORs, a nibble must be zero or already hold the same status; 2 over 4 would
// give 6.
void mark(std::vector<uint8_t> &found, size_t slot, uint8_t status)
{
    found[slot / 2] |= static_cast<uint8_t>(slot % 2 ? status << 4 : status);
}

// Nibble 2 in every slot of the stock layout that carries nothing.
std::vector<uint8_t> no_item_template(void)
{
    std::vector<uint8_t> found(kFoundTableBytes, 0);
    const std::vector<uint8_t> stock = layout_bytes(PartsLayout::stock);
    for (size_t slot = 0; slot < kSlots; slot++)
        if (load_word(stock, 4 * slot) == 0)
            mark(found, slot, 2);
    return found;
}

bool enabled(const ModSelection &selection, const std::string &feature_id)
{
    return feature_selected_on(selection, feature_id);
}

// Feature numbers start at 1 and have two digits, so index 8 gives part_09 and index 9 gives
// part_10.
std::string part_feature(size_t index)
{
    return std::string(index < 9 ? "part_0" : "part_") + std::to_string(index + 1);
}

}  // namespace

// Builds the whole table as one word per slot at offset 4 * slot, leaving unlisted slots zero.
// That zero is what no_item_template and resolve_rescuee_items read as a slot without an item.
std::vector<uint8_t> layout_bytes(PartsLayout layout)
{
    std::vector<uint8_t> bytes(kPartsTableBytes, 0);
    if (layout == PartsLayout::stock) {
        for (const PartRow &row : kParts)
            store_word(bytes, 4 * row.slot, row.part_bit);
        for (int k = 0; k < 8; k++) {
            store_word(bytes, 4 * kLifeUpSlots[k], 1);
            store_word(bytes, 4 * kEnergyUpSlots[k], 2);
        }
        return bytes;
    }
    for (const LayoutEntry &entry : layout == PartsLayout::only_parts ? kOnlyParts : kAllRescuees)
        store_word(bytes, 4 * entry.slot, item_word(entry.item));
    return bytes;
}

// Reads the options first, then sets grant bits in the cave and marks in the outcome. Each refusal
// comes before the first cave change, so a false return leaves the cave as it was passed in.
bool resolve_rescuee_items(const ModPackage &package, const ModSelection &selection, bool layouts_available,
                           std::vector<uint8_t> &cave, RescueeOutcome &outcome, std::vector<std::string> &errors)
{
    uint8_t status = 2;
    if (enabled(selection, "found_rescuee_mark_status")) {
        const std::string text = option_value(package, selection, "found_rescuee_mark_status", "status");
        if (text == "dead") {
            status = 3;
        } else if (text == "missing") {
            status = 4;
        } else {
            errors.push_back(package.id + "/found_rescuee_mark_status: status is outside the trusted domain");
            return false;
        }
    }
    // Holds back only the part bits in the cave; selected life-ups and energy-ups are still
    // granted there.
    const bool marks_only = enabled(selection, "mark_rescuees_only");
    const bool no_item_marks = enabled(selection, "mark_no_item_rescuees");

    outcome.layout = PartsLayout::stock;
    if (enabled(selection, "randomize_rescuee_parts")) {
        const std::string mode = option_value(package, selection, "randomize_rescuee_parts", "mode");
        if (mode == "only_parts") {
            outcome.layout = PartsLayout::only_parts;
        } else if (mode == "all_rescuees") {
            outcome.layout = PartsLayout::all_rescuees;
        } else {
            errors.push_back(package.id + "/randomize_rescuee_parts: mode is outside the trusted domain");
            return false;
        }
        // Both layouts also place items in slots 99 to 127, which are not
        // written: until the whole game table is checked, some items would
        // be lost or doubled.
        if (!layouts_available) {
            errors.push_back(package.id + "/randomize_rescuee_parts: this layout is not available yet");
            return false;
        }
    }

    outcome.found_table.assign(kFoundTableBytes, 0);
    outcome.write_found_table = false;
    if (no_item_marks) {
        outcome.found_table = no_item_template();
        // The template holds only nibbles 0 and 2, so the two halves can be changed one after the
        // other: with status 3, 0x22 becomes 0x23 and then 0x33, while 0x20 becomes 0x30.
        if (status != 2)
            for (uint8_t &byte : outcome.found_table) {
                if ((byte & 0x0F) == 2)
                    byte = static_cast<uint8_t>((byte & 0xF0) | status);
                if ((byte >> 4) == 2)
                    byte = static_cast<uint8_t>((byte & 0x0F) | status << 4);
            }
        outcome.write_found_table = true;
    }

    bool life_up[8] = {}, energy_up[8] = {};
    for (int k = 0; k < 8; k++) {
        life_up[k] = enabled(selection, "parts_life_up_" + std::to_string(k + 1));
        energy_up[k] = enabled(selection, "parts_energy_up_" + std::to_string(k + 1));
    }

    if (outcome.layout == PartsLayout::stock) {
        for (int k = 0; k < 8; k++) {
            if (life_up[k]) {
                // Bit k stands for feature number k + 1, so parts_life_up_8 sets 0x80.
                cave[kCaveLifeUpItems] |= static_cast<uint8_t>(1u << k);
                mark(outcome.found_table, kLifeUpSlots[k], status);
                outcome.write_found_table = true;
            }
            if (energy_up[k]) {
                cave[kCaveEnergyUpItems] |= static_cast<uint8_t>(1u << k);
                mark(outcome.found_table, kEnergyUpSlots[k], status);
                outcome.write_found_table = true;
            }
        }
        for (size_t i = 0; i < 24; i++) {
            if (!enabled(selection, part_feature(i)))
                continue;
            if (!marks_only)
                cave[kParts[i].cave_byte] |= kParts[i].mask;
            mark(outcome.found_table, kParts[i].slot, status);
            outcome.write_found_table = true;
        }
        return true;
    }

    // For another layout the cave bits stay the same, but the marks must follow the items to their
    // new slots, so they are worked out from the layout's words instead of the stock slot lists.
    bool any_item = false;
    for (int k = 0; k < 8; k++) {
        if (life_up[k])
            cave[kCaveLifeUpItems] |= static_cast<uint8_t>(1u << k);
        if (energy_up[k])
            cave[kCaveEnergyUpItems] |= static_cast<uint8_t>(1u << k);
        any_item = any_item || life_up[k] || energy_up[k];
    }
    uint32_t part_bits = 0;
    for (size_t i = 0; i < 24; i++) {
        if (!enabled(selection, part_feature(i)))
            continue;
        if (!marks_only)
            cave[kParts[i].cave_byte] |= kParts[i].mask;
        part_bits |= kParts[i].part_bit;
    }
    if (no_item_marks || part_bits != 0 || any_item) {
        // Drops any marks made from the stock layout; they would otherwise stay on slots that
        // carry something in the chosen one.
        outcome.found_table.assign(kFoundTableBytes, 0);
        const std::vector<uint8_t> layout = layout_bytes(outcome.layout);
        // The nth life-up or energy-up in slot order belongs to feature number n. In kOnlyParts,
        // parts_life_up_1 thus marks slot 14, where the stock layout has slot 0. The limit of 8
        // keeps the index inside the arrays.
        size_t life_seen = 0, energy_seen = 0;
        for (size_t slot = 0; slot < kSlots; slot++) {
            const uint32_t word = load_word(layout, 4 * slot);
            bool marked = false;
            if (word == 0)
                marked = no_item_marks;
            else if (word == 1)
                marked = ++life_seen <= 8 && life_up[life_seen - 1];
            else if (word == 2)
                marked = ++energy_seen <= 8 && energy_up[energy_seen - 1];
            else
                marked = (word & part_bits) == word;
            if (marked)
                mark(outcome.found_table, slot, status);
        }
        outcome.write_found_table = true;
    }
    return true;
}

// Appends the found table first and the parts table after it, so a false return can leave the
// first write in the list; the caller passes a list it can discard.
bool append_rescuee_writes(const RescueeOutcome &outcome, std::vector<ModResolution::Write> &writes,
                           std::vector<std::string> &errors)
{
    if (outcome.write_found_table)
        writes.push_back(make_write(kFoundTableAddress, std::vector<uint8_t>(kFoundTableBytes, 0),
                                    outcome.found_table));
    if (outcome.layout == PartsLayout::stock)
        return true;
    std::vector<uint8_t> stock;
    if (!release_bytes(kPackageId, kPartsTableGuardItem, 0, stock, errors))
        return false;
    std::vector<uint8_t> chosen = layout_bytes(outcome.layout);
    if (stock.size() != kPartsTableBytes || chosen.size() != kPartsTableBytes) {
        errors.push_back(std::string(kPackageId) + ": invalid parts table size");
        return false;
    }
    // Both are cut to the same written length only after the full-size check, because resize would
    // pad a short table with zeros and hide the error.
    stock.resize(kPartsTableWrittenBytes);
    chosen.resize(kPartsTableWrittenBytes);
    writes.push_back(make_write(kPartsTableAddress, std::move(stock), std::move(chosen)));
    return true;
}

}  // namespace KorvaneV4::BroltMods::NewGame
