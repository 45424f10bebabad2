// The manifest reader, second half: patches in their three forms with their
// bounds, conditions, overlays with their payloads, plugins and derived
// discs; each refusal as "<manifest path>: <message>", then one manifest
// using everything, read into the expected record.
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "mods/manifest_internal.h"
#include "mods/package_text.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace manifest_fixture;

namespace {

// Builds manifest texts from small string helpers and hands them to the reader, then checks either
// the exact refusal or the fields of the accepted package. The helpers nest: this one writes a
// single option table of feature "f" with its id as label, kOptions joins several of these, and
// with_options() puts them ahead of a case's own tables, so a row spells out little more than the
// fault it tests. Several tests follow their refusals with a close neighbour that must be
// accepted, which shows that the rule is not too wide. Tests that read a manifest first enter a
// TempCwd, and payload files are written after that because their paths are relative.
std::string option(const std::string &id, const std::string &rest)
{
    return "[[option]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\n" + rest;
}

// The options every case below may name, all of feature "f".
const std::string kOptions =
    option("on", "type = \"boolean\"\n") + option("n", "type = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n") +
    option("wide", "type = \"integer\"\nmin = 1\nmax = 256\ndefault = 1\n") +
    option("from_zero", "type = \"integer\"\nmin = 0\nmax = 256\ndefault = 0\n") +
    option("lvl", "type = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 0\n") +
    option("mode", "type = \"choice\"\ndefault = \"a\"\nchoice = [{value = \"a\", label = \"A\"}, "
                   "{value = \"b\", label = \"B\"}]\n");

// A feature-style manifest of `format_version` with kOptions and `tables`.
std::string with_options(int format_version, const std::string &tables, const std::string &target_keys = "")
{
    // The second argument carries extra top-level keys, as in the full read at the end; the cases
    // built here need none.
    return feature_manifest(format_version, "", kOptions + tables, target_keys);
}

// The address is text, so a case can pass a negative number or one above 32 bits. The caller's
// `rest` must supply the replacement form and may go on with further keys of the same table.
std::string exe_patch(const std::string &address, const std::string &expected, const std::string &rest)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected +
           "\"\n" + rest;
}

// Disc patches are placed by `offset` where executable patches use `address`; the rest of the
// table is the same.
std::string disc_patch(const std::string &target, const std::string &offset, const std::string &expected,
                       const std::string &rest)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = " + offset + "\nexpected = \"" +
           expected + "\"\n" + rest;
}

// LUI $t0, 0x1234 then ORI $t0, $t0, 0x5678, as little-endian words.
const char kLinkedPair[] = "3412083c 78560835";
// As a word this is 0x3C281234: the byte 28 in place of 08 sets bit 21, the lowest bit of rs,
// while the target register is still $t0.
const char kLuiWithSource[] = "3412283c 78560835";    // rs = 1
// The second word is 0x35095678: it still reads $t0, but its result goes to $t1, so the two halves
// no longer build one value in one register.
const char kOriOtherRegister[] = "3412083c 78560935";  // ORI writes $t1

// Held once because four different faults share it: a disc target, an unaligned address, an
// addend, and a guard longer than the pair.
const char kTypedMipsPairMessage[] =
    "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
    "addend";

// Sixty-four lowercase hex digits have the form of a SHA-256, which is all the reader can ask for
// here, as no disc is present.
const std::string kTargetDisc(64, 'd');
// Passed as target_keys by the overlay cases, since a feature overlay is refused unless each
// target names its disc. Without it those rows could stop at that rule and not at their own.
const std::string kDiscTarget = "disc_sha256 = \"" + std::string(64, 'd') + "\"\n";

}  // namespace

// Some rows carry a second fault and so also pin the order of the checks: the patch with target
// "rom" has no replacement form at all, yet it must be refused for its target.
TEST(ManifestPatches, RefusesTheCommonFaultsOfEveryForm)
{
    // For the rows that write their own [[patch]] header, because exe_patch() fixes the feature
    // and the target.
    const std::string ok_exe = "address = 0x80010000\nexpected = \"00\"\n";
    TempCwd cwd;
    // Spaces in hex text are skipped, as the guard "0000 0224" in the full read shows, so a guard
    // of one space counts as empty and not as a bad digit.
    expect_refusals({
        {"unknown feature",
         with_options(6, "[[patch]]\nfeature = \"g\"\ntarget = \"main_exe\"\n" + ok_exe + "replace = \"01\"\n"),
         "patch references unknown feature"},
        {"unknown target", with_options(6, "[[patch]]\nfeature = \"f\"\ntarget = \"rom\"\n" + ok_exe),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"negative address", with_options(6, exe_patch("-4", "00", "replace = \"01\"\n")), "patch address is negative"},
        {"negative offset", with_options(6, disc_patch("disc_user", "-1", "00", "replace = \"01\"\n")),
         "patch offset is negative"},
        {"empty guard", with_options(6, exe_patch("0x80010000", " ", "replace = \"\"\n")),
         "patch expected must be non-empty hex"},
        {"odd guard", with_options(6, exe_patch("0x80010000", "abc", "replace = \"01\"\n")),
         "patch expected must be non-empty hex"},
        {"two forms",
         with_options(6, exe_patch("0x80010000", "00", "replace = \"01\"\nfields = [{replace = \"02\"}]\n")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"no form", with_options(6, exe_patch("0x80010000", "00", "")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"replacement length", with_options(6, exe_patch("0x80010000", "0000", "replace = \"01\"\n")),
         "patch expected/replace must be equal-length non-empty hex"},
    });
}

// The format number is part of each case. Format 1 stops at replace_from itself, format 2 allows
// it but not the typed MIPS encodings or omit_when_default, and format 3 allows these too, which
// lets the later rows reach the check they aim at.
TEST(ManifestPatches, RefusesEncodedReplacementsThatCannotBeWritten)
{
    // The default address is word-aligned and in guest RAM; the unaligned row is the one that
    // replaces it.
    const auto from = [](int fv, const std::string &expected, const std::string &table,
                         const std::string &address = "0x80010000") {
        return with_options(fv, exe_patch(address, expected, "replace_from = {" + table + "}\n"));
    };
    TempCwd cwd;
    // The encoded bytes must lie inside the guard: a u16le at offset 3 needs bytes 3 and 4, but a
    // four-byte guard ends at byte 3. The option's range is tested at both ends after the addend:
    // 1..256 is too large for a u8 at the top, while 0..256 minus one gives -1..255 and fails only
    // at the bottom. The typed MIPS rows each break one condition and keep the others, so every
    // part of that rule is tried alone.
    expect_refusals({
        {"format 1", from(1, "00", "option = \"n\", encoding = \"u8\""), "replace_from requires format_version 2"},
        {"unknown key", from(2, "00", "option = \"n\", encoding = \"u8\", scale = 2, bias = 1"),
         "replace_from has unknown field: bias"},
        {"negative offset", from(2, "00", "option = \"n\", encoding = \"u8\", offset = -1"),
         "replace_from offset must not be negative"},
        {"unknown encoding", from(2, "00", "option = \"n\", encoding = \"u24\""),
         "replace_from encoding is unsupported"},
        {"typed MIPS before format 3", from(2, kLinkedPair, "option = \"n\", encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"omit_when_default before format 3",
         from(2, "00", "option = \"n\", encoding = \"u8\", omit_when_default = true"),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"boolean option", from(3, "00", "option = \"on\", encoding = \"u8\""),
         "replace_from must reference a same-feature integer option"},
        {"past the guard", from(3, "00000000", "option = \"n\", encoding = \"u16le\", offset = 3"),
         "replace_from value exceeds expected byte range"},
        {"offset beyond the guard", from(3, "00", "option = \"n\", encoding = \"u8\", offset = 2"),
         "replace_from value exceeds expected byte range"},
        {"1..256 in u8", from(3, "00", "option = \"wide\", encoding = \"u8\""),
         "replace_from option range/addend does not fit encoding"},
        {"0..256 minus one in u8", from(3, "00", "option = \"from_zero\", encoding = \"u8\", addend = -1"),
         "replace_from option range/addend does not fit encoding"},
        {"typed MIPS on the disc",
         with_options(3, disc_patch("disc_raw", "0", kLinkedPair,
                                    "replace_from = {option = \"n\", encoding = \"mips_lui_ori_u32\"}\n")),
         kTypedMipsPairMessage},
        {"typed MIPS unaligned", from(3, kLinkedPair, "option = \"n\", encoding = \"mips_lui_ori_u32\"", "0x80010002"),
         kTypedMipsPairMessage},
        {"typed MIPS with an addend",
         from(3, kLinkedPair, "option = \"n\", encoding = \"mips_lui_ori_u32\", addend = 1"),
         kTypedMipsPairMessage},
        {"typed MIPS in a longer guard",
         from(3, std::string("00000000") + kLinkedPair, "option = \"n\", encoding = \"mips_lui_ori_u32\", offset = 4"),
         kTypedMipsPairMessage},
        {"LUI with a source register", from(3, kLuiWithSource, "option = \"n\", encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"ORI on another register", from(3, kOriOtherRegister, "option = \"n\", encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
    });
    // The option refused above for u8 is accepted once shifted: 1..256 minus one is 0..255,
    // exactly the range of a byte.
    ModPackage shifted = read_accepted(from(3, "00", "option = \"wide\", encoding = \"u8\", addend = -1"));
    // Must be an ASSERT, since the next line indexes the vector and would read past its end if it
    // were empty.
    ASSERT_EQ(shifted.patches.size(), 1u);
    EXPECT_EQ(shifted.patches[0].replace_from_addend, -1);
}

// Calls the range test directly, without a manifest. Signed overflow is undefined in C++, so the
// function cannot simply add the addend and look at the sum; the rows with INT64_MIN and INT64_MAX
// are there to catch that.
TEST(ManifestPatches, RangeFitTestStaysInsideSigned64BitArithmetic)
{
    struct Case {
        int64_t min, max;
        ModValueEncoding encoding;
        int64_t addend;
        // True only if both min + addend and max + addend can be held by the encoding.
        bool fits;
    };
    // The third row shifts -1..254 up to 0..255 and fits. The sixth has a top of 2^32, one more
    // than a 32-bit value can hold. In the last row nothing overflows: the bottom becomes -1 and
    // the top becomes 10, so a test of the upper end alone would wrongly accept it.
    const Case cases[] = {
        {0, 255, ModValueEncoding::u8, 0, true},
        {0, 255, ModValueEncoding::u8, 1, false},
        {-1, 254, ModValueEncoding::u8, 1, true},
        {0, 65535, ModValueEncoding::u16le, 0, true},
        {0, 0xFFFFFFFF, ModValueEncoding::u32le, 0, true},
        {0, 0x100000000, ModValueEncoding::mips_lui_ori_u32, 0, false},
        {0, INT64_MAX, ModValueEncoding::u32le, 1, false},                    // max + addend overflows
        {INT64_MIN, 0, ModValueEncoding::u32le, -1, false},                   // min + addend overflows
        {INT64_MIN, -INT64_MAX + 10, ModValueEncoding::u8, INT64_MAX, false},  // min + addend = -1
    };
    for (const Case &c : cases) {
        // The rows have no label, so the bounds and the addend identify the one that failed.
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " + " << c.addend);
        EXPECT_EQ(option_range_fits_encoding(c.min, c.max, c.encoding, c.addend), c.fits);
    }
}

// Sparse fields replace parts of one guard, each at its own offset within it. They must stay
// inside the guard and may not share a byte, and those fed by an option keep the range rules of
// replace_from.
TEST(ManifestPatches, RefusesSparseFieldsThatBreakTheirRules)
{
    // `list` is the text between the brackets, so a case can give no field, one, or several
    // separated by commas.
    const auto fields = [](int fv, const std::string &expected, const std::string &list,
                           const std::string &address = "0x80010000") {
        return with_options(fv, exe_patch(address, expected, "fields = [" + list + "]\n"));
    };
    TempCwd cwd;
    // An addend counts as part of the option form. Alone it therefore asks for the missing option
    // and encoding, beside a literal it makes two forms, and a field with only an offset has
    // neither. Alignment is judged where the field lands: offset 2 from 0x80010000 is 0x80010002,
    // not a word boundary. In the overlap rows a u16le at 0 takes bytes 0 and 1, so a literal at 1
    // collides, and the typed pair's second immediate takes bytes 4 and 5, so a literal at 5 does.
    expect_refusals({
        {"format 3", fields(3, "00", "{replace = \"01\"}"), "sparse patch fields require format_version 4"},
        {"no fields", fields(4, "00", ""), "sparse patch fields must not be empty"},
        {"unknown key", fields(4, "00", "{replace = \"01\", size = 1}"), "sparse patch field has unknown field: size"},
        {"negative offset", fields(4, "00", "{offset = -1, replace = \"01\"}"),
         "sparse patch field offset must not be negative"},
        {"literal with an addend", fields(4, "00", "{replace = \"01\", addend = 1}"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"empty field", fields(4, "00", "{offset = 0}"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"addend alone", fields(4, "00", "{addend = 1}"), "sparse dynamic field requires option and encoding"},
        {"option alone", fields(4, "00", "{option = \"n\"}"), "sparse dynamic field requires option and encoding"},
        {"empty literal", fields(4, "00", "{replace = \"_\"}"), "sparse patch literal field must be non-empty hex"},
        {"unknown encoding", fields(4, "00", "{option = \"n\", encoding = \"s8\"}"),
         "sparse dynamic field encoding is unsupported"},
        {"choice option", fields(4, "00", "{option = \"mode\", encoding = \"u8\"}"),
         "sparse dynamic field must reference a same-feature integer option"},
        {"range", fields(4, "00", "{option = \"wide\", encoding = \"u8\"}"),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"typed MIPS off a word",
         fields(4, std::string("0000") + kLinkedPair, "{offset = 2, option = \"n\", encoding = \"mips_lui_ori_u32\"}"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"typed MIPS short guard", fields(4, "3412083c", "{option = \"n\", encoding = \"mips_lui_ori_u32\"}"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"typed MIPS unlinked", fields(4, kOriOtherRegister, "{option = \"n\", encoding = \"mips_lui_ori_u32\"}"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"typed MIPS with an addend",
         fields(4, kLinkedPair, "{option = \"n\", encoding = \"mips_lui_ori_u32\", addend = 1}"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"literal past the guard", fields(4, "00000000", "{offset = 3, replace = \"0102\"}"),
         "sparse patch field exceeds expected guard"},
        {"value past the guard", fields(4, "00000000", "{offset = 3, option = \"n\", encoding = \"u16le\"}"),
         "sparse patch field exceeds expected guard"},
        {"u16 then u8 inside it",
         fields(4, "00000000", "{option = \"n\", encoding = \"u16le\"}, {offset = 1, replace = \"01\"}"),
         "sparse patch fields overlap"},
        {"typed MIPS immediate taken",
         fields(4, kLinkedPair, "{option = \"n\", encoding = \"mips_lui_ori_u32\"}, {offset = 5, replace = \"01\"}"),
         "sparse patch fields overlap"},
    });
    // The typed MIPS field owns bytes 0-1 and 4-5 only.
    ModPackage p = read_accepted(
        fields(4, kLinkedPair,
               "{option = \"n\", encoding = \"mips_lui_ori_u32\"}, {offset = 2, replace = \"0a\"}, {offset = 6, "
               "option = \"lvl\", encoding = \"u16le\", addend = 100}"));
    // Bytes 2-3 and 6-7 hold the opcodes and registers of the pair, so a literal at 2 and a u16le
    // over 6-7 fit around the two immediates without an overlap.
    ASSERT_EQ(p.patches.size(), 1u);
    const std::vector<ModPatchField> &f = p.patches[0].fields;
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].encoding, ModValueEncoding::mips_lui_ori_u32);
    // A field fed by an option carries no bytes of its own; its encoding and option name say what
    // to write.
    EXPECT_TRUE(f[0].replacement.empty());
    EXPECT_EQ(f[1].offset, 2u);
    EXPECT_EQ(f[1].replacement, std::vector<uint8_t>{0x0A});
    // The literal gives no encoding, so u8 is merely what the field holds by default; the
    // non-empty replacement is what marks it as a literal.
    EXPECT_EQ(f[1].encoding, ModValueEncoding::u8);
    EXPECT_EQ(f[2].option, "lvl");
    // The range of lvl, 0..10, becomes 100..110 and fits a u16le.
    EXPECT_EQ(f[2].addend, 100);
}

// Placement has to be right for the whole guard and not just its first byte, so the rows come in
// pairs on either side of a limit.
TEST(ManifestPatches, GuardsMustLieInGuestRamOrInsideOneSector)
{
    struct Case {
        const char *label;
        std::string patch;
        const char *message;  // nullptr: accepted
    };
    const std::string four = "00000000", eight = "0000000000000000";
    // The guard doubles as the replacement, so their lengths always match and the place is the
    // only thing left to refuse.
    const auto exe = [](const std::string &address, const std::string &guard) {
        return exe_patch(address, guard, "replace = \"" + guard + "\"\n");
    };
    // A user sector has 2048 bytes and a raw one 2352. From offset 2046 two bytes are left in the
    // first and 306 in the second, so three bytes cross a boundary on disc_user but not on
    // disc_raw.
    const auto disc = [](const std::string &target, const std::string &offset, const std::string &guard) {
        return disc_patch(target, offset, guard, "replace = \"" + guard + "\"\n");
    };
    // RAM ends at 0x80200000 in KSEG0, so four bytes at 0x801FFFFC just fit and eight do not. Four
    // bytes at 0xFFFFFFFC end exactly at 2^32: that is still within the address space, so the
    // refusal is about RAM, while eight bytes give the 32-bit message. For the sector index,
    // 8796093020160 / 2048 is 4294967295, the largest 32-bit value, and the next sector starts at
    // 8796093022208, which is 2^32 sectors in.
    const Case cases[] = {
        {"last word of KSEG0 RAM", exe("0x801FFFFC", four), nullptr},
        {"KUSEG RAM", exe("0x00001000", four), nullptr},
        {"last word of KSEG1 RAM", exe("0xA01FFFFC", four), nullptr},
        {"past the end of RAM", exe("0x801FFFFC", eight), "main_exe patch must lie in guest RAM"},
        {"I/O registers", exe("0x1F801070", four), "main_exe patch must lie in guest RAM"},
        {"KSEG2", exe("0xFFFFFFFC", four), "main_exe patch must lie in guest RAM"},
        {"past 32 bits", exe("0xFFFFFFFC", eight), "main_exe patch exceeds 32-bit guest address space"},
        {"above 32 bits", exe("0x100000000", four), "main_exe patch exceeds 32-bit guest address space"},
        {"user sector end", disc("disc_user", "2046", "0000"), nullptr},
        {"across a user sector", disc("disc_user", "2046", "000000"), "disc patch may not cross a sector boundary"},
        {"inside a raw sector", disc("disc_raw", "2046", "000000"), nullptr},
        {"\"disc\" counts raw sectors", disc("disc", "2046", "000000"), nullptr},
        {"across a raw sector", disc("disc", "2351", "0000"), "disc patch may not cross a sector boundary"},
        {"last indexable sector", disc("disc_user", "8796093020160", "00"), nullptr},
        {"sector past 32 bits", disc("disc_user", "8796093022208", "00"), "disc patch LBA exceeds runtime index range"},
    };
    TempCwd cwd;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Rows with a null message must instead be read without a refusal and yield their one
        // patch.
        if (c.message)
            EXPECT_EQ(refusal_of(with_options(6, c.patch)), c.message);
        else
            EXPECT_EQ(read_accepted(with_options(6, c.patch)).patches.size(), 1u);
    }
    // The loop shows only that "disc" is accepted; this shows that it is stored as disc_raw, so
    // later code has no third target to handle.
    ModPackage disc_package = read_accepted(with_options(6, disc("disc", "2046", "000000")));
    EXPECT_EQ(disc_package.patches.at(0).target, ModPatchTarget::disc_raw);
}

// The option lvl runs from 0 to 10 in steps of 3, so 0, 3, 6 and 9 are its step points. The cases
// depend on those numbers in kOptions.
TEST(ManifestPatches, IntegerPredicatesNeedASelectableValue)
{
    const auto when = [](int fv, const std::string &table) {
        return with_options(fv, exe_patch("0x80010000", "00", "replace = \"01\"\nwhen_integer = {" + table + "}\n"));
    };
    TempCwd cwd;
    // Bounds apply to every operator: "lt 11" is refused although each value of lvl would satisfy
    // it. Equality and inequality also need a step point, because comparing with 4 or 5 would give
    // the same answer for every setting.
    expect_refusals({
        {"format 3", when(3, "option = \"lvl\", op = \"eq\", value = 3"), "when_integer requires format_version 4"},
        {"unknown key", when(4, "option = \"lvl\", op = \"eq\", value = 3, values = [3]"),
         "when_integer has unknown field: values"},
        {"unknown op", when(4, "option = \"lvl\", op = \"==\", value = 3"),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"boolean option", when(4, "option = \"on\", op = \"eq\", value = 1"),
         "when_integer must reference a same-feature integer option"},
        {"past max", when(4, "option = \"lvl\", op = \"lt\", value = 11"),
         "when_integer value is outside option bounds"},
        {"between step points", when(4, "option = \"lvl\", op = \"eq\", value = 4"),
         "when_integer equality value is not selectable"},
        {"between step points, ne", when(4, "option = \"lvl\", op = \"ne\", value = 5"),
         "when_integer equality value is not selectable"},
    });
    // An order test may fall between step points, since it still divides them: "lt 4" holds for 0
    // and 3 but not for 6 and 9.
    ModPackage p = read_accepted(when(4, "option = \"lvl\", op = \"lt\", value = 4"));
    ASSERT_EQ(p.patches.size(), 1u);
    // Zero is a value that can be compared with, so presence has its own flag and is not read from
    // when_integer_value.
    EXPECT_TRUE(p.patches[0].has_when_integer);
    EXPECT_EQ(p.patches[0].when_integer_option, "lvl");
    EXPECT_EQ(p.patches[0].when_integer_op, ModIntegerPredicateOp::lt);
    EXPECT_EQ(p.patches[0].when_integer_value, 4);
}

// A condition can be written as the when_option/when_value pair, as a `when` table, or as both.
// The two are merged into one map, and values are text for every option type, such as "true" or
// "7".
TEST(ManifestConditions, MergeBothFormsAndRefuseConflictsUnknownsAndBadValues)
{
    const auto patch_when = [](const std::string &keys) {
        return with_options(6, exe_patch("0x80010000", "00", "replace = \"01\"\n" + keys));
    };
    TempCwd cwd;
    // The conflict row names mode twice with different values; the accepted manifest below does so
    // with equal ones. The value "4" is within the bounds of lvl but not on a step. The plugin row
    // shows that the message begins with the kind of table that holds the condition.
    expect_refusals({
        {"option without value", patch_when("when_option = \"mode\"\n"),
         "patch condition requires both when_option and when_value"},
        {"conflict", patch_when("when_option = \"mode\"\nwhen_value = \"a\"\nwhen = {mode = \"b\"}\n"),
         "patch has conflicting conditions for mode"},
        {"unknown option", patch_when("when = {speed = \"1\"}\n"), "patch references unknown option"},
        {"bad value", patch_when("when = {lvl = \"4\"}\n"), "patch condition has invalid option value"},
        {"other kinds name themselves",
         with_options(5, "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_value = \"a\"\n"),
         "plugin condition requires both when_option and when_value"},
    });
    ModPackage p = read_accepted(
        patch_when("when_option = \"mode\"\nwhen_value = \"b\"\nwhen = {on = \"true\", mode = \"b\", n = \"7\"}\n"));
    // at() throws if the list is empty, so the test fails there and does not read past the end.
    const ModPatch &patch = p.patches.at(0);
    // Both forms give mode = "b", which becomes a single entry, so three entries remain.
    EXPECT_EQ(patch.conditions, (std::map<std::string, std::string>{{"mode", "b"}, {"n", "7"}, {"on", "true"}}));
    EXPECT_EQ(patch.when_option, "mode");  // the smallest id, not the when_option key
    EXPECT_EQ(patch.when_value, "b");
}

// An overlay names a payload file by path and digest, so beyond the text of the manifest the
// reader also checks the file itself: that it opens, is not empty and has the stated digest.
TEST(ManifestOverlays, RefusesEachFaultWithItsOwnMessage)
{
    // Must be computed from the same text that is written to payload.bin below, or the later rows
    // would fail on the checksum before reaching their own fault.
    const std::string digest = fingerprint_text("overlay bytes");
    const auto overlay = [&](const std::string &keys) { return "[[overlay]]\nfeature = \"f\"\n" + keys; };
    // Writes every key an overlay needs, leaving `rest` for one extra; rows that test a missing or
    // bad early key use overlay() directly.
    const auto at = [&](const std::string &file, const std::string &sha, const std::string &rest = "") {
        return overlay("target = \"disc_user\"\noffset = 0\nfile = \"" + file + "\"\nsha256 = \"" + sha + "\"\n" +
                       rest);
    };
    // Only the letters a to f change, so the digest must contain at least one of them for this row
    // to differ from a valid overlay.
    std::string upper = digest;
    for (char &c : upper)
        c = (char)toupper(c);
    TempCwd cwd;
    write_file("pkg/payload.bin", "overlay bytes");
    // Its row passes the true digest of an empty text, so the refusal comes from the empty payload
    // and not from a checksum mismatch.
    write_file("pkg/empty.bin", "");
    // The path rows are refused on the text of the path, with no message about opening a file.
    // "cannot open pkg/missing.bin" shows that payload paths are taken from the package directory.
    // In the last row one target has a digest and the added one with game_id "*" has none, which
    // is enough to refuse the overlay: the rule holds for each target, not for at least one.
    expect_refusals({
        {"legacy package", manifest(6, "", overlay("target = \"disc_user\"\n")),
         "disc overlays require explicit [[feature]] ownership"},
        {"unknown feature", with_options(6, "[[overlay]]\nfeature = \"g\"\n", kDiscTarget),
         "overlay references unknown feature"},
        {"\"disc\" target", with_options(6, overlay("target = \"disc\"\n"), kDiscTarget),
         "overlay target must be disc_raw or disc_user"},
        {"negative offset", with_options(6, overlay("target = \"disc_raw\"\noffset = -2\n"), kDiscTarget),
         "overlay offset is negative"},
        {"climbing path", with_options(6, at("../x", digest), kDiscTarget), "overlay file path is unsafe"},
        {"absolute path", with_options(6, at("/etc/passwd", digest), kDiscTarget), "overlay file path is unsafe"},
        {"upper-case digest", with_options(6, at("payload.bin", upper), kDiscTarget),
         "overlay hashes must be lowercase SHA-256"},
        {"bad expected digest", with_options(6, at("payload.bin", digest, "expected_sha256 = \"abc\"\n"), kDiscTarget),
         "overlay hashes must be lowercase SHA-256"},
        {"missing payload", with_options(6, at("missing.bin", digest), kDiscTarget), "cannot open pkg/missing.bin"},
        {"empty payload", with_options(6, at("empty.bin", fingerprint_text("")), kDiscTarget),
         "overlay payload is empty"},
        {"changed payload", with_options(6, at("payload.bin", fingerprint_text("other bytes")), kDiscTarget),
         "overlay payload checksum failed"},
        {"when_feature before format 4",
         with_options(3,
                      at("payload.bin", digest, "when_feature = {package = \"a\", feature = \"b\", enabled = true}\n"),
                      kDiscTarget),
         "overlay when_feature requires format_version 4"},
        {"when_feature unknown key",
         with_options(4, at("payload.bin", digest, "when_feature = {package = \"a\", feature = \"b\", state = 1}\n"),
                      kDiscTarget),
         "overlay when_feature has unknown field: state"},
        {"when_feature bad id",
         with_options(4,
                      at("payload.bin", digest, "when_feature = {package = \"A\", feature = \"b\", enabled = true}\n"),
                      kDiscTarget),
         "overlay when_feature references an invalid id"},
        {"target without a disc digest", with_options(6, at("payload.bin", digest)),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"one target of two without",
         with_options(6, "[[target]]\ngame_id = \"*\"\n" + at("payload.bin", digest), kDiscTarget),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
    });
}

// Plugins are refused by package style first and by format next: the legacy row already has format
// 6, so its format cannot be the reason.
TEST(ManifestPlugins, NeedFeaturesFormatFiveAndValidIds)
{
    // Ends inside the table, so keys appended to this text still belong to the plugin.
    const std::string plugin = "[[plugin]]\nfeature = \"f\"\nid = \"bezel\"\n";
    TempCwd cwd;
    expect_refusals({
        {"legacy package", manifest(6, "", plugin), "plugins require explicit [[feature]] ownership"},
        {"format 4", with_options(4, plugin), "plugins require format_version 5"},
        {"unknown feature", with_options(5, "[[plugin]]\nfeature = \"g\"\nid = \"bezel\"\n"),
         "plugin references unknown feature"},
        {"bad id", with_options(5, "[[plugin]]\nfeature = \"f\"\nid = \"Bezel\"\n"), "invalid plugin id"},
    });
    // The keys after the second copy fall under its header, so order and when apply to the second
    // plugin alone.
    ModPackage p = read_accepted(with_options(5, plugin + plugin + "order = -3\nwhen = {on = \"true\"}\n"));
    ASSERT_EQ(p.plugins.size(), 2u);  // ids need not be unique
    EXPECT_EQ(p.plugins[0].order, 0);
    // The plugin with order -3 stays second: the reader keeps the order of the file and leaves
    // sorting to its callers.
    EXPECT_EQ(p.plugins[1].order, -3);
    EXPECT_EQ(p.plugins[1].conditions.at("on"), "true");
}

// Here the ownership rule is the other way round from overlays and plugins: derived discs are
// accepted in legacy packages and refused in feature-style ones.
TEST(ManifestDerivedDiscs, BelongToLegacyPackagesAndNeedTheirDelta)
{
    // Two different digests, so that a reader that swapped the patch and output hashes would be
    // caught below.
    const std::string a(64, 'a'), b(64, 'b');
    // The option has no feature key, as the package is a legacy one; its choices en and fr are
    // what the conditions below may name.
    const auto derived = [&](const std::string &keys) {
        return manifest(6, "",
                        "[[option]]\nid = \"lang\"\nlabel = \"Language\"\ntype = \"choice\"\ndefault = \"en\"\n"
                        "choice = [{value = \"en\", label = \"English\"}, {value = \"fr\", label = \"French\"}]\n"
                        "[[derived_disc]]\n" +
                            keys);
    };
    // The size is passed as text and placed without quotes, so it is read as a number.
    const auto disc = [&](const std::string &patch, const std::string &size, const std::string &rest = "") {
        return derived("patch = \"" + patch + "\"\npatch_sha256 = \"" + a + "\"\noutput_size = " + size +
                       "\noutput_sha256 = \"" + b + "\"\n" + rest);
    };
    TempCwd cwd;
    // Its digest is not the run of a's given as patch_sha256, yet the last manifest is accepted:
    // at this stage the delta has to exist, while its contents are not compared, unlike an overlay
    // payload.
    write_file("pkg/delta.vcdiff", "delta");
    // The feature-style row leaves out nearly every key and is still refused for its style, so
    // that check comes first. The digest row drops one character and leaves 63. The condition row
    // asks for "de", which is not among the choices.
    expect_refusals({
        {"feature-style package", feature_manifest(6, "", "[[derived_disc]]\npatch = \"delta.vcdiff\"\n"),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"kind", disc("delta.vcdiff", "1", "kind = \"bsdiff\"\n"), "derived_disc kind must be vcdiff"},
        {"climbing path", disc("../delta.vcdiff", "1"), "derived_disc patch path is unsafe"},
        {"digest",
         derived("patch = \"delta.vcdiff\"\npatch_sha256 = \"" + a.substr(1) + "\"\noutput_sha256 = \"" + b +
                 "\"\noutput_size = 1\n"),
         "derived_disc hashes must be lowercase SHA-256"},
        {"empty output", disc("delta.vcdiff", "0"), "derived_disc output_size must be positive"},
        {"condition", disc("delta.vcdiff", "1", "when = {lang = \"de\"}\n"),
         "derived_disc condition has invalid option value"},
        {"missing delta", disc("missing.vcdiff", "1"), "derived_disc patch asset is missing: pkg/missing.vcdiff"},
    });
    ModPackage p = read_accepted(disc("delta.vcdiff", "737280000", "when_option = \"lang\"\nwhen_value = \"fr\"\n"));
    ASSERT_EQ(p.derived_discs.size(), 1u);
    const ModDerivedDisc &d = p.derived_discs[0];
    EXPECT_EQ(d.kind, "vcdiff");
    // The stored path includes the package directory, so it can be opened from the working
    // directory as it is.
    EXPECT_EQ(d.patch, std::filesystem::path("pkg/delta.vcdiff"));
    EXPECT_EQ(d.patch_sha256, a);
    EXPECT_EQ(d.output_size, 737280000);
    EXPECT_EQ(d.output_sha256, b);
    EXPECT_EQ(d.when_option, "lang");
    EXPECT_EQ(d.when_value, "fr");
    // The when_option/when_value pair also fills the map, so code that evaluates conditions can
    // look at the map alone.
    EXPECT_EQ(d.conditions.size(), 1u);
}

// Reads all the tables together, to catch faults that the single-table tests cannot show, such as
// keys landing in the wrong record or defaults that depend on position.
TEST(ManifestFullRead, AManifestUsingEveryTableLoadsIntoTheExpectedRecord)
{
    TempCwd cwd;
    write_file("pkg/data/title.tim", "new title screen");
    // Taken from the file on disk, since the reader compares the digest with those same bytes.
    const std::string title_digest = sha256sum_of("pkg/data/title.tim");
    // Stops here if the helper returned no proper digest; otherwise the overlay would be refused
    // and the failure would seem to lie in the reader.
    ASSERT_EQ(title_digest.size(), 64u);
    // In TOML a key belongs to the last header above it, so each table must be complete before the
    // next one starts. The values have to agree with one another too: the defaults 4 for gain and
    // 6 for cap satisfy the nondecreasing constraint, and gain's range 0..9 plus one fits its
    // u16le field.
    const std::string text = feature_manifest(
        6,
        "author = \"Ann\"\nsource_url = \"https://example.org/pkg\"\nresolver = \"builtin:tweaks\"\n"
        "conflicts = [\"rival\"]\n",
        kOptions +
            "[[feature]]\nid = \"extra\"\nname = \"Extra\"\nchannel = \"developer\"\ndefault_enabled = true\n"
            "[[option]]\nfeature = \"extra\"\nid = \"gain\"\nlabel = \"Gain\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
            "default = 4\n"
            "[[option]]\nfeature = \"extra\"\nid = \"cap\"\nlabel = \"Cap\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
            "default = 6\n"
            "[[resource]]\nfeature = \"extra\"\nid = \"music\"\nlabel = \"Music folder\"\nformat = \"directory\"\n"
            "[[constraint]]\nfeature = \"extra\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
            "options = [\"gain\", \"cap\"]\n"
            "[[constraint]]\nfeature = \"extra\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"
            "requires_option = \"mode\"\nrequires_value = \"b\"\n"
            "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80012340\nexpected = \"0000 0224\"\n"
            "replace = \"01000224\"\nwhen_option = \"on\"\nwhen_value = \"true\"\n"
            "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80012348\nexpected = \"" +
            kLinkedPair +
            "\"\nreplace_from = {option = \"n\", encoding = \"mips_lui_ori_u32\", omit_when_default = true}\n"
            "order = 10\n"
            "[[patch]]\nfeature = \"extra\"\ntarget = \"disc_user\"\noffset = 4096\nexpected = \"00000000\"\n"
            "fields = [{offset = 0, replace = \"ff\"}, {offset = 2, option = \"gain\", encoding = \"u16le\", "
            "addend = 1}]\nwhen_integer = {option = \"cap\", op = \"ge\", value = 3}\n"
            "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 235200\nfile = \"data/title.tim\"\n"
            "sha256 = \"" +
            title_digest +
            "\"\nwhen = {mode = \"b\"}\nwhen_feature = {package = \"base\", feature = \"hd\", enabled = false}\n"
            "[[plugin]]\nfeature = \"extra\"\nid = \"bezel\"\n",
        kDiscTarget);
    ModPackage p = read_accepted(text);

    EXPECT_EQ(p.format_version, 6);
    EXPECT_EQ(p.id, "pkg");
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.resolver, "builtin:tweaks");
    EXPECT_EQ(p.conflicts, std::vector<std::string>{"rival"});
    ASSERT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.targets[0].disc_sha256, kTargetDisc);
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_EQ(p.features[1].channel, ModChannel::developer);
    EXPECT_TRUE(p.features[1].default_enabled);
    // Six options come from kOptions and two from feature "extra", so index 7 is cap.
    ASSERT_EQ(p.options.size(), 8u);
    EXPECT_EQ(p.options[7].feature, "extra");
    // Defaults are kept as text even for integer options, in the same form as condition values.
    EXPECT_EQ(p.options[7].default_value, "6");
    ASSERT_EQ(p.resources.size(), 1u);
    EXPECT_EQ(p.resources[0].format, "directory");
    ASSERT_EQ(p.constraints.size(), 2u);
    EXPECT_EQ(p.constraints[1].requires_value, "b");

    ASSERT_EQ(p.patches.size(), 3u);
    const ModPatch &whole = p.patches[0];
    EXPECT_EQ(whole.address, 0x80012340u);
    // The bytes stay in the order written and are not swapped into a word; the space in the text
    // leaves no trace.
    EXPECT_EQ(whole.expected, (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x24}));
    EXPECT_EQ(whole.replacement, (std::vector<uint8_t>{0x01, 0x00, 0x02, 0x24}));
    EXPECT_EQ(whole.when_option, "on");
    EXPECT_EQ(whole.order, 0);
    const ModPatch &typed = p.patches[1];
    EXPECT_EQ(typed.replace_from_option, "n");
    EXPECT_EQ(typed.replace_from_encoding, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_EQ(typed.replace_from_offset, 0u);
    EXPECT_TRUE(typed.omit_when_default);
    // The bytes depend on the setting of n, so none are stored at this point.
    EXPECT_TRUE(typed.replacement.empty());
    EXPECT_EQ(typed.order, 10);
    const ModPatch &sparse = p.patches[2];
    EXPECT_EQ(sparse.feature, "extra");
    EXPECT_EQ(sparse.target, ModPatchTarget::disc_user);
    // A disc offset is stored in the same member as an executable address, so `target` must be
    // looked at before the number is used.
    EXPECT_EQ(sparse.address, 4096u);
    ASSERT_EQ(sparse.fields.size(), 2u);
    // This field takes bytes 2 and 3 and the literal takes byte 0, which leaves byte 1 of the
    // guard unchanged.
    EXPECT_EQ(sparse.fields[1].offset, 2u);
    EXPECT_EQ(sparse.fields[1].encoding, ModValueEncoding::u16le);
    EXPECT_EQ(sparse.fields[1].addend, 1);
    EXPECT_TRUE(sparse.has_when_integer);
    EXPECT_EQ(sparse.when_integer_op, ModIntegerPredicateOp::ge);
    // With no order key a patch takes its index in the list, here 2. The explicit 10 on the patch
    // before it does not carry over.
    EXPECT_EQ(sparse.order, 2);
    // when_integer is kept apart from the text conditions, so code that checks only the map would
    // miss it.
    EXPECT_TRUE(sparse.conditions.empty());
    EXPECT_TRUE(sparse.when_option.empty());

    ASSERT_EQ(p.overlays.size(), 1u);
    const ModOverlay &o = p.overlays[0];
    EXPECT_EQ(o.target, ModPatchTarget::disc_raw);
    // This is 100 × 2352, the first byte of raw sector 100.
    EXPECT_EQ(o.offset, 235200u);
    EXPECT_EQ(o.path, std::filesystem::path("pkg/data/title.tim"));
    EXPECT_EQ(o.sha256, title_digest);
    // The manifest states no size; it is taken from the payload file.
    EXPECT_EQ(o.size, std::string("new title screen").size());
    EXPECT_EQ(o.conditions.at("mode"), "b");
    EXPECT_TRUE(o.has_when_feature);
    EXPECT_EQ(o.when_feature_package, "base");
    EXPECT_EQ(o.when_feature_feature, "hd");
    // False is a real condition, that the other feature be off, so has_when_feature is needed to
    // tell it from no condition at all.
    EXPECT_FALSE(o.when_feature_enabled);
    ASSERT_EQ(p.plugins.size(), 1u);
    EXPECT_EQ(p.plugins[0].id, "bezel");
    EXPECT_EQ(p.plugins[0].feature, "extra");
    // The one table left out, because a feature-style package may not contain it.
    EXPECT_TRUE(p.derived_discs.empty());
}
