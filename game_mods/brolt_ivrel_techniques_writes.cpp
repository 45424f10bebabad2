/* brolt_ivrel_techniques_writes.cpp: the writes of the ivrel-techniques
** resolver for an accepted IvrelState: button masks and code in the hero's
** code of the executable, helper routines in zero-filled areas of it
** (0x8007A840, shared byte for byte with the mach-dash package; 0x80079F30;
** 0x80076324), the overlay code loaded from disc (user-data offsets
** 0x19C84A7C to 0x19C8782F, never crossing a sector), and, with the
** retranslated text of "brolt.tweaks.native" on, its button hints.
** Guards and the code blocks that rewrite the game's routines are release
** data (brolt_release_data.h), the press-back helper one item shared with
** mach-dash; the masks, branch, repetition limit, hint entries, the branch
** made a no-op and the weapon-byte store moved to 0x1D6 are set here. The
** writes are built in a list of their own and appended only when all of
** them could be built. */
#include <cstdio>

#include "game_mods/brolt_ivrel_techniques.h"
#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"

namespace KorvaneV4::BroltMods::Ivrel {

namespace {

constexpr const char *kWriteLabel = "ivrel_techniques";
using Bytes = std::vector<uint8_t>;

struct Site {
    ModPatchTarget target;
    uint64_t address;
    size_t length;
};

std::string site_name(const Site &site)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s:0x%llx+%zu", site.target == ModPatchTarget::main_exe ? "main_exe" : "disc_user",
                  static_cast<unsigned long long>(site.address), site.length);
    return text;
}

Bytes hex_bytes(const char *text)
{
    Bytes bytes;
    decode_hex(text, bytes);
    return bytes;
}

class Emitter {
public:
    explicit Emitter(std::vector<std::string> &errors) : errors_(errors) {}

    // The stock bytes of `site`, from the release table.
    bool stock(const Site &site, Bytes &bytes)
    {
        return ok_ && (ok_ = release_bytes(kPackageId, "stock " + site_name(site), site.length, bytes, errors_));
    }
    // A release code block `what` for `site`.
    bool code(const char *what, const Site &site, Bytes &bytes)
    {
        return ok_ &&
               (ok_ = release_bytes(kPackageId, std::string(what) + " " + site_name(site), site.length, bytes, errors_));
    }
    void add(const Site &site, Bytes guard, Bytes replacement)
    {
        append_write(out_, site.target, site.address, std::move(guard), std::move(replacement), kPackageId,
                     kWriteLabel);
    }
    // The stock bytes as guard, the release block `what` as replacement.
    void rewrite(const char *what, const Site &site)
    {
        Bytes guard, replacement;
        if (stock(site, guard) && code(what, site, replacement))
            add(site, std::move(guard), std::move(replacement));
    }
    // A cave in a zero-filled area: guard zeros, the release block.
    void cave(const char *what, const Site &site)
    {
        Bytes replacement;
        if (code(what, site, replacement))
            add(site, Bytes(site.length, 0), std::move(replacement));
    }
    // The press-back helper cave, from the item shared with mach-dash.
    void shared_cave(const char *item, const Site &site)
    {
        Bytes replacement;
        if (ok_ && (ok_ = shared_release_bytes(kPackageId, item, site.length, replacement, errors_)))
            add(site, Bytes(site.length, 0), std::move(replacement));
    }
    // The stock load or store of the offset `from` made one of `to`.
    void redirect(const Site &site, uint16_t from, uint16_t to)
    {
        Bytes guard;
        if (!stock(site, guard))
            return;
        Bytes replacement = guard;
        if (!redirect_offset(replacement, 0, from, to)) {
            errors_.push_back(std::string(kPackageId) + ": release data damaged: stock " + site_name(site));
            ok_ = false;
            return;
        }
        add(site, std::move(guard), std::move(replacement));
    }
    // The stock word with its low immediate byte (a button mask) replaced;
    // `mask` < 0 keeps it (the write only guards the word).
    void mask(const Site &site, int mask)
    {
        Bytes guard;
        if (!stock(site, guard))
            return;
        Bytes replacement = guard;
        if (mask >= 0)
            replacement[0] = static_cast<uint8_t>(mask);
        add(site, std::move(guard), std::move(replacement));
    }
    // Three 4-byte hint entries over the stock ones; null: stock kept.
    void hint(const Site &site, const char *entries)
    {
        Bytes guard;
        if (!stock(site, guard))
            return;
        Bytes replacement = entries ? hex_bytes(entries) : guard;
        add(site, std::move(guard), std::move(replacement));
    }
    bool finish(std::vector<ModResolution::Write> &writes)
    {
        if (ok_)
            writes.insert(writes.end(), out_.begin(), out_.end());
        return ok_;
    }

private:
    std::vector<std::string> &errors_;
    std::vector<ModResolution::Write> out_;
    bool ok_ = true;
};

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

constexpr Site kTechniqueATest1 = {kDisc, 0x19C84C94, 4};
constexpr Site kTechniqueATest2 = {kDisc, 0x19C84CA8, 4};
constexpr Site kPressBackHelper = {kExe, 0x8007A840, 36};
// Technique A's trigger test, split where the sector ends.
constexpr Site kTriggerHead = {kDisc, 0x19C877B0, 80};
constexpr Site kTriggerTail = {kDisc, 0x19C87800, 48};
constexpr size_t kHoldReleaseMaskOffset = 24;
constexpr Site kTechniqueBHandler = {kDisc, 0x19C84D78, 228};
constexpr Site kCounterClear1 = {kExe, 0x8003B3C0, 4};
constexpr Site kCounterClear2 = {kExe, 0x8003CDB8, 4};
constexpr Site kTechniqueBTest1 = {kDisc, 0x19C84DB4, 4};
constexpr Site kTechniqueBTest2 = {kDisc, 0x19C84DC8, 4};
constexpr Site kSidearmCost = {kExe, 0x8003F78C, 32};
constexpr Site kSidearmCostCave = {kExe, 0x80076324, 24};
constexpr Site kSidearmCave = {kExe, 0x80079F30, 36};
constexpr Site kSidearmOverlayA = {kDisc, 0x19C866F0, 48};
constexpr Site kSidearmOverlayShort = {kDisc, 0x19C866F0, 40};
constexpr Site kSidearmOverlayB = {kDisc, 0x19C874DC, 68};
constexpr Site kSidearmOverlayBurst = {kDisc, 0x19C84E80, 76};
constexpr Site kSidearmExeLong = {kExe, 0x80045F84, 124};
constexpr Site kSidearmExeArvek = {kExe, 0x80045FA0, 96};
constexpr Site kSidearmExe16 = {kExe, 0x80046000, 16};
constexpr Site kSidearmExe64 = {kExe, 0x80045828, 64};
// The weapon byte stored to the one-shot byte instead.
constexpr Site kSidearmWeaponStore = {kExe, 0x80045518, 4};
constexpr uint16_t kWeaponByte = 0x93, kOneShotByte = 0x1D6;
constexpr Site kSidearmBTest = {kDisc, 0x19C84A7C, 16};
constexpr Site kSidearmBBranch = {kExe, 0x8004397C, 4};
constexpr Site kHintTechniqueA = {kDisc, 0x1A21FC58, 12};
constexpr Site kHintTechniqueB = {kDisc, 0x1A21FCA0, 12};
constexpr Site kHintSidearmA = {kDisc, 0x1A21FA7C, 12};
constexpr Site kHintSidearmB = {kDisc, 0x1A21F794, 108};

// Technique B's handler: where the built block holds the values set here.
constexpr size_t kHandlerFirstMask = 48;
constexpr size_t kHandlerBranch = 56;
constexpr size_t kHandlerSecondMask = 60;
constexpr size_t kHandlerRepetitions = 72;
constexpr uint32_t kOpcodeBeq = 0x04, kOpcodeBne = 0x05;

void technique_a(const IvrelState &state, Emitter &emit)
{
    if (state.technique_a_input == kADownSpecial) {
        emit.mask(kTechniqueATest1, 0x08);
        emit.mask(kTechniqueATest2, 0x20);
    } else if (state.technique_a_input == kAUpSpecial) {
        emit.mask(kTechniqueATest1, -1);
        emit.mask(kTechniqueATest2, 0x20);
    }
    if (state.technique_a_mode == kAPressBack) {
        emit.shared_cave(kPressBackItem, kPressBackHelper);
        emit.rewrite("press-back trigger", kTriggerHead);
        emit.rewrite("press-back trigger", kTriggerTail);
    } else if (state.technique_a_mode == kAHoldRelease) {
        Bytes guard, replacement;
        if (emit.stock(kTriggerHead, guard) && emit.code("hold-release trigger", kTriggerHead, replacement)) {
            replacement[kHoldReleaseMaskOffset] = state.technique_a_input == kADownSpecial ? 0x28
                                                  : state.technique_a_input == kAUpSpecial ? 0x24
                                                                                            : 0x14;
            emit.add(kTriggerHead, std::move(guard), std::move(replacement));
        }
        emit.rewrite("hold-release trigger", kTriggerTail);
    }
}

void technique_b(const IvrelState &state, Emitter &emit)
{
    if (state.technique_b_air_mode) {
        Bytes guard, handler;
        if (emit.stock(kTechniqueBHandler, guard) && emit.code("air handler", kTechniqueBHandler, handler)) {
            const int input = state.technique_b_input;
            handler[kHandlerFirstMask] = input == kStock ? 0x08 : 0x04;
            const uint32_t branch = load_word(handler, kHandlerBranch) & 0x03FFFFFFu;
            store_word(handler, kHandlerBranch, branch | (input == kBAirSpecial ? kOpcodeBne : kOpcodeBeq) << 26);
            if (input == kStock || input == kBUpSpecial)
                handler[kHandlerSecondMask] = 0x20;
            else if (input == kBUpAttack)
                handler[kHandlerSecondMask] = 0x10;
            store_half(handler, kHandlerRepetitions, static_cast<uint16_t>(state.technique_b_reps & 0xFF));
            emit.add(kTechniqueBHandler, std::move(guard), std::move(handler));
        }
        emit.rewrite("counter clear", kCounterClear1);
        emit.rewrite("counter clear", kCounterClear2);
    } else if (state.technique_b_input == kBUpSpecial) {
        emit.mask(kTechniqueBTest1, 0x04);
        emit.mask(kTechniqueBTest2, -1);
    }
}

void sidearm_a(const IvrelState &state, Emitter &emit)
{
    if (state.sidearm_a == kStock)
        return;
    emit.rewrite("sidearm cost", kSidearmCost);
    emit.cave("sidearm cost", kSidearmCostCave);
    switch (state.sidearm_a) {
    case kSidearmLikeArvek:
        emit.rewrite("like-arvek", kSidearmExeArvek);
        emit.rewrite("like-arvek", kSidearmExe16);
        emit.rewrite("like-arvek", kSidearmExe64);
        emit.redirect(kSidearmWeaponStore, kWeaponByte, kOneShotByte);
        emit.rewrite("like-arvek", kSidearmOverlayA);
        emit.rewrite("like-arvek", kSidearmOverlayB);
        emit.cave("like-arvek", kSidearmCave);
        break;
    case kSidearmDownSpecial:
        emit.rewrite("down-special", kSidearmOverlayShort);
        emit.cave("down-special", kSidearmCave);
        emit.rewrite("down-special", kSidearmExeLong);
        emit.rewrite("down-special", kSidearmExe16);
        emit.rewrite("down-special", kSidearmExe64);
        emit.redirect(kSidearmWeaponStore, kWeaponByte, kOneShotByte);
        break;
    case kSidearmUpBurst:
        emit.rewrite("up-burst", kSidearmOverlayBurst);
        emit.rewrite("up-burst", kSidearmOverlayB);
        emit.cave("up-burst", kSidearmCave);
        emit.rewrite("up-burst", kSidearmExeLong);
        emit.rewrite("up-burst", kSidearmExe16);
        emit.rewrite("up-burst", kSidearmExe64);
        emit.redirect(kSidearmWeaponStore, kWeaponByte, kOneShotByte);
        break;
    default:
        break;
    }
}

void sidearm_b(const IvrelState &state, Emitter &emit)
{
    if (!state.sidearm_b_like_arvek)
        return;
    emit.rewrite("weapon test", kSidearmBTest);
    Bytes guard;
    if (emit.stock(kSidearmBBranch, guard))
        emit.add(kSidearmBBranch, std::move(guard), Bytes(4, 0));  // the branch becomes a no-op
}

void hints(const IvrelState &state, Emitter &emit)
{
    if (state.technique_a_input == kADownSpecial)
        emit.hint(kHintTechniqueA, "00F8F0F200FAFBF200FD05F2");
    else if (state.technique_a_input == kAUpSpecial)
        emit.hint(kHintTechniqueA, "00F9F0F200FAFBF200FD05F2");

    if (state.technique_b_air_mode && state.technique_b_input == kStock)
        emit.hint(kHintTechniqueB, nullptr);
    else if (state.technique_b_input == kBUpSpecial)
        emit.hint(kHintTechniqueB, "00F9F0F200FAFBF200FD05F2");
    else if (state.technique_b_input == kBUpAttack)
        emit.hint(kHintTechniqueB, "00F9F0F200FAFBF200FB05F2");
    else if (state.technique_b_input == kBAirSpecial)
        emit.hint(kHintTechniqueB, "00E8E9F300FAFBF200FD05F2");

    if (state.sidearm_a == kSidearmDownSpecial)
        emit.hint(kHintSidearmA, "00F8F0F200FAFBF200FD05F2");
    else if (state.sidearm_a == kSidearmUpBurst)
        emit.hint(kHintSidearmA, "00F9F0F200FAFBF200FC05F2");

    if (state.sidearm_b_like_arvek)
        emit.rewrite("like-arvek hint list", kHintSidearmB);
}

}  // namespace

bool emit_writes(const IvrelState &state, bool retranslation, std::vector<ModResolution::Write> &writes,
                 std::vector<std::string> &errors)
{
    Emitter emit(errors);
    technique_a(state, emit);
    technique_b(state, emit);
    sidearm_a(state, emit);
    sidearm_b(state, emit);
    if (retranslation)
        hints(state, emit);
    return emit.finish(writes);
}

}  // namespace KorvaneV4::BroltMods::Ivrel
