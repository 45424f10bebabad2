// The IPS, IPS32 and BPS appliers.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ips_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

void append(Bytes &to, const Bytes &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Writes the low width bytes of value, highest first: 0x0102 at width 3 gives 00 01 02. Bits above
// the width are dropped without a sign, so the caller picks a width that holds the value.
void append_be(Bytes &to, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; i--)
        to.push_back((uint8_t)(value >> (8 * i)));
}

// Offset, two-byte size, then the data. IPS takes 3-byte offsets and IPS32 takes 4. The data must
// hold 1 to 65535 bytes: a size of 0 would read as a run, and a larger one would lose its upper
// bits.
Bytes ips_record(uint64_t offset, const Bytes &data, int width = 3)
{
    Bytes record;
    append_be(record, offset, width);
    append_be(record, data.size(), 2);
    append(record, data);
    return record;
}

Bytes ips_run(uint64_t offset, uint16_t count, uint8_t fill, int width = 3)
{
    Bytes record;
    append_be(record, offset, width);
    // A size of zero is what marks a run; a two-byte count and one fill byte then stand where the
    // data would be.
    append_be(record, 0, 2);
    append_be(record, count, 2);
    record.push_back(fill);
    return record;
}

struct Applied {
    // Starts as neither 1 (applied) nor 0 (refused), the two results the tests compare with.
    int result = -1;
    Bytes image;
};

// Runs any applier, since they share one signature, and copies the result into a vector so that no
// test has to free it. On a refusal the image stays empty, and the check on the outputs runs here
// for every test that goes through this helper.
Applied apply(int (*applier)(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t **, size_t *),
              const Bytes &source, const Bytes &patch)
{
    Applied applied;
    uint8_t *out = nullptr;
    // An arbitrary start value: if a refusing applier wrote even a zero length, the comparison
    // below would notice.
    size_t length = 12345;
    applied.result = applier(source.data(), source.size(), patch.data(), patch.size(), &out, &length);
    if (applied.result == 1)
        applied.image.assign(out, out + length);
    else
        EXPECT_TRUE(out == nullptr && length == 12345) << "a refusal leaves the outputs alone";
    // The applier hands over a buffer from malloc. After a refusal the pointer is still null,
    // which free accepts.
    free(out);
    return applied;
}

uint32_t crc_of(const Bytes &bytes)
{
    return (uint32_t)crc32(0, bytes.data(), (uInt)bytes.size());
}

// BPS numbers: 7 bits a byte, the top bit ends, each continuation adds one
// step (the format's bijective encoding).
void append_bps_number(Bytes &to, uint64_t value)
{
    for (;;) {
        uint8_t low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            to.push_back(0x80 | low);
            return;
        }
        to.push_back(low);
        // Taking one off gives every number a single spelling. 127 is the byte FF and 128 is 00
        // 80; without this step 128 would come out as 00 81, which a decoder reads as 256.
        value--;
    }
}

void append_bps_offset(Bytes &to, int64_t offset)
{
    // The sign sits in the lowest bit and the magnitude above it: 6 becomes 12 and -8 becomes 17,
    // before the number encoding is applied.
    append_bps_number(to, (uint64_t)(offset < 0 ? -offset : offset) << 1 | (offset < 0 ? 1 : 0));
}

// The values are the format's own, since append_bps_action puts them unchanged into the low two
// bits.
enum BpsAction { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

void append_bps_action(Bytes &to, BpsAction action, uint64_t length)
{
    // The length is stored less one, so it must be at least 1; a zero would wrap around to a huge
    // number. A target copy of 4 bytes is 3 << 2 | 3 = 15, the single byte 8F.
    append_bps_number(to, (length - 1) << 2 | action);
}

// Amounts added to the footer's CRCs. Zeros leave a valid patch, and a 1 is enough to make that
// one check fail.
struct BpsCrcs {
    int64_t source_delta = 0;
    int64_t target_delta = 0;
    int64_t patch_delta = 0;
};

// Header, body and footer; the deltas spoil one CRC on purpose.
Bytes bps_patch(const Bytes &source, uint64_t source_size, uint64_t target_size, const Bytes &actions,
                const Bytes &target, BpsCrcs spoil = {})
{
    Bytes patch = bytes_of("BPS1");
    append_bps_number(patch, source_size);
    append_bps_number(patch, target_size);
    // The metadata length. It must agree with the bytes left after the resize below, or the
    // metadata would run into the actions or leave a byte in front of them.
    append_bps_number(patch, 3);
    append(patch, bytes_of("meta"));
    patch.resize(patch.size() - 1); // three bytes of metadata
    append(patch, actions);
    // The footer is little-endian, unlike the big-endian IPS fields from append_be.
    auto le32 = [&patch](uint32_t value) {
        for (int i = 0; i < 4; i++)
            patch.push_back((uint8_t)(value >> (8 * i)));
    };
    le32(crc_of(source) + (uint32_t)spoil.source_delta);
    le32(crc_of(target) + (uint32_t)spoil.target_delta);
    // This CRC covers everything before it, including the two CRCs just written; its argument is
    // computed before the lambda appends a byte. A spoiled source or target CRC therefore still
    // gets a right patch CRC, and the refusal must come from the spoiled field.
    le32(crc_of(patch) + (uint32_t)spoil.patch_delta);
    return patch;
}

// Source "ABCDEFGH"; target "ABCD" read, "xy" from the patch, "GH" copied
// from the source, "HHHH" as a run of the byte just behind the output, and
// "AB" through a negative source offset.
const Bytes kSource = bytes_of("ABCDEFGH");
// Fourteen bytes: 4 + 2 + 2 + 4 + 2, in the order of the actions below.
const Bytes kTarget = bytes_of("ABCDxyGHHHHHAB");

// Encodes the steps that turn kSource into kTarget. The source and target copies each keep their
// own position, which starts at 0, moves by the signed offset and then advances by the bytes
// copied, so the order of the actions matters.
Bytes all_four_actions()
{
    Bytes actions;
    append_bps_action(actions, kSourceRead, 4);
    append_bps_action(actions, kTargetRead, 2);
    append(actions, bytes_of("xy"));
    append_bps_action(actions, kSourceCopy, 2);
    // From 0 to 6, where "GH" stands; after two bytes the source position is 8.
    append_bps_offset(actions, 6);
    append_bps_action(actions, kTargetCopy, 4);
    // Eight bytes are out by now, so position 7 is the last "H". The copy of 4 reads bytes that it
    // has itself just written, so it has to go byte by byte; a block copy would pick up unwritten
    // memory.
    append_bps_offset(actions, 7);
    append_bps_action(actions, kSourceCopy, 2);
    // Back from 8 to 0, where "AB" stands.
    append_bps_offset(actions, -8);
    return actions;
}

// The record at 1 gives "axydef" and the run at 4 gives "axydzz". The record at 10 then starts
// past the 6-byte image, so the output grows to 13 bytes and the untouched bytes 6 to 9 must be
// zero.
TEST(IpsApply, AppliesRecordsRunsAndGrowsTheImageWithAZeroedGap)
{
    Bytes patch = bytes_of("PATCH");
    append(patch, ips_record(1, bytes_of("xy")));
    append(patch, ips_run(4, 2, 'z'));
    append(patch, ips_record(10, bytes_of("end")));
    append(patch, bytes_of("EOF"));
    Applied applied = apply(ips_apply, bytes_of("abcdef"), patch);
    ASSERT_EQ(applied.result, 1);
    Bytes want = bytes_of("axydzz");
    want.resize(10, 0);
    append(want, bytes_of("end"));
    EXPECT_EQ(applied.image, want);
}

TEST(IpsApply, OnlyTheMagicAndEndMarkerGiveAnUnchangedCopy)
{
    for (const char *patch : {"PATCHEOF", "IPS32EEOF"}) {
        SCOPED_TRACE(patch);
        Applied applied = apply(ips_apply, bytes_of("source bytes"), bytes_of(patch));
        ASSERT_EQ(applied.result, 1);
        EXPECT_EQ(applied.image, bytes_of("source bytes"));
    }
    // An empty source with an empty patch is a success of length 0, not a refusal.
    Applied from_nothing = apply(ips_apply, Bytes{}, bytes_of("PATCHEOF"));
    ASSERT_EQ(from_nothing.result, 1);
    EXPECT_TRUE(from_nothing.image.empty());
}

TEST(IpsApply, AcceptsAMissingEndMarkerAtARecordBoundaryButNotInsideARecord)
{
    // Without "EOF" the patch ends right behind its second record, a place where a reader can stop
    // without having lost anything.
    Bytes whole = bytes_of("PATCH");
    append(whole, ips_record(0, bytes_of("Q")));
    append(whole, ips_record(2, bytes_of("RS")));
    Applied applied = apply(ips_apply, bytes_of("abcd"), whole);
    ASSERT_EQ(applied.result, 1);
    EXPECT_EQ(applied.image, bytes_of("QbRS"));

    Bytes cut_data = whole;
    cut_data.pop_back(); // the last record's data ends early
    Bytes cut_size = bytes_of("PATCH");
    append(cut_size, ips_record(0, bytes_of("Q")));
    // The record is built by hand here, because ips_record cannot leave one half written.
    append_be(cut_size, 2, 3);
    cut_size.push_back(0); // half a size
    Bytes cut_run = bytes_of("PATCH");
    append(cut_run, ips_run(0, 4, 'r'));
    cut_run.pop_back(); // no fill byte
    for (const Bytes &patch : {cut_data, cut_size, cut_run})
        EXPECT_EQ(apply(ips_apply, bytes_of("abcd"), patch).result, 0);
}

TEST(IpsApply, AppliesAnIps32RecordAbove16MiB)
{
    // 16777221 is past 0xFFFFFF, the largest offset three bytes can hold, so this record needs the
    // four-byte form.
    const uint64_t offset = 16 * 1024 * 1024 + 5;
    Bytes patch = bytes_of("IPS32");
    append(patch, ips_record(offset, bytes_of("far"), 4));
    append(patch, bytes_of("EEOF"));
    Applied applied = apply(ips_apply, bytes_of("near"), patch);
    ASSERT_EQ(applied.result, 1);
    ASSERT_EQ(applied.image.size(), offset + 3);
    EXPECT_EQ(Bytes(applied.image.begin(), applied.image.begin() + 4), bytes_of("near"));
    // The last byte of the gap of more than 16 MiB between the 4-byte source and the record; it
    // must be zeroed as well.
    EXPECT_EQ(applied.image[offset - 1], 0);
    EXPECT_EQ(Bytes(applied.image.begin() + offset, applied.image.end()), bytes_of("far"));
}

TEST(IpsApply, RefusesARecordEndingPastTheOutputBoundBeforeAllocatingIt)
{
    // An IPS32 run may reach 4 GiB; the bound stops it at 512 MiB.
    Bytes past = bytes_of("IPS32");
    // The run starts on the last allowed byte and is 2 long, so it ends one byte past the bound. A
    // check of the offset alone would let it through.
    append(past, ips_run(ROM_PATCH_MAX_OUTPUT_BYTES - 1, 2, 0xAA, 4));
    EXPECT_EQ(apply(ips_apply, bytes_of("x"), past).result, 0);
    Bytes far = bytes_of("IPS32");
    // Here the offset alone is already far past the bound, although the record carries a single
    // byte.
    append(far, ips_record(0xFFFFFFF0u, bytes_of("z"), 4));
    EXPECT_EQ(apply(ips_apply, bytes_of("x"), far).result, 0);
}

TEST(IpsApply, RefusesWhatIsNotAnIpsPatch)
{
    // "PATCHEO" and "IPS32EEO" have a whole magic but an end marker cut short, and the rest is too
    // short to be a record's offset. The BPS magic is refused too, since choosing between formats
    // is left to rom_patch_apply.
    for (const char *patch : {"", "PATC", "PATCHEO", "IPS32EEO", "BPS1 and more", "PATCX EOF"}) {
        SCOPED_TRACE(patch);
        EXPECT_EQ(apply(ips_apply, bytes_of("abc"), bytes_of(patch)).result, 0);
    }
    uint8_t *out = nullptr;
    size_t length = 0;
    Bytes eof = bytes_of("PATCHEOF");
    // A null source is refused when it claims 4 bytes. In the next call its length is 0, so the
    // missing output pointer is the reason.
    EXPECT_EQ(ips_apply(nullptr, 4, eof.data(), eof.size(), &out, &length), 0);
    EXPECT_EQ(ips_apply(nullptr, 0, eof.data(), eof.size(), nullptr, &length), 0);
}

TEST(BpsApply, AppliesAllFourActionsIncludingATargetCopyOfItsOwnOutput)
{
    Bytes patch = bps_patch(kSource, kSource.size(), kTarget.size(), all_four_actions(), kTarget);
    Applied applied = apply(bps_apply, kSource, patch);
    ASSERT_EQ(applied.result, 1);
    EXPECT_EQ(applied.image, kTarget);
    // The same patch through the general entry must take the BPS path and give the same image.
    EXPECT_EQ(apply(rom_patch_apply, kSource, patch).image, kTarget);
}

TEST(BpsApply, RefusesAWrongChecksumOrASourceOfAnotherSize)
{
    struct Case {
        const char *name;
        BpsCrcs spoil;
        uint64_t source_size;
    } cases[] = {
        {"source CRC", {1, 0, 0}, 8},
        {"target CRC", {0, 1, 0}, 8},
        {"patch CRC", {0, 0, 1}, 8},
        {"made for a 9-byte source", {}, 9},
    };
    // In the last case all the CRCs are right, as bps_patch computes them from the real 8-byte
    // source. The declared size of 9 is the one thing wrong, so the size must be compared on its
    // own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes patch = bps_patch(kSource, c.source_size, kTarget.size(), all_four_actions(), kTarget, c.spoil);
        EXPECT_EQ(apply(bps_apply, kSource, patch).result, 0);
    }
}

TEST(BpsApply, RefusesMalformedActions)
{
    // Lets a table row build its action bytes in place. The parameter is a plain function pointer,
    // so the lambdas passed to it cannot capture.
    auto with = [](void (*build)(Bytes &)) {
        Bytes actions;
        build(actions);
        return actions;
    };
    // In the last row eleven bytes without the top bit carry 77 bits, more than a 64-bit number
    // holds, so the decoder has to stop before its shift leaves the type.
    struct Case {
        const char *name;
        Bytes actions;
        uint64_t target_size;
    } cases[] = {
        {"source read past the source", with([](Bytes &a) { append_bps_action(a, kSourceRead, 9); }), 9},
        {"action longer than the target", with([](Bytes &a) { append_bps_action(a, kSourceRead, 4); }), 3},
        {"source copy before the source start",
         with([](Bytes &a) {
             append_bps_action(a, kSourceCopy, 1);
             // The source position starts at 0, so -1 points in front of the source.
             append_bps_offset(a, -1);
         }),
         1},
        {"target copy of bytes not yet written",
         with([](Bytes &a) {
             append_bps_action(a, kSourceRead, 1);
             append_bps_action(a, kTargetCopy, 1);
             // One byte is out, so position 1 is where the next byte will be written and holds
             // nothing to copy yet.
             append_bps_offset(a, 1);
         }),
         2},
        {"trailing bytes before the footer",
         with([](Bytes &a) {
             append_bps_action(a, kSourceRead, 1);
             // 0x80 decodes to 0, a source read of one byte, but the 1-byte target is already
             // complete by then.
             a.push_back(0x80);
         }),
         1},
        {"an endless number", Bytes(11, 0x01), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case declares 9 bytes while the source has 8; without the limit the end
        // iterator would run past the vector.
        Bytes target(kSource.begin(), kSource.begin() + std::min<size_t>(c.target_size, kSource.size()));
        Bytes patch = bps_patch(kSource, kSource.size(), c.target_size, c.actions, target);
        EXPECT_EQ(apply(bps_apply, kSource, patch).result, 0);
    }
}

TEST(BpsApply, RefusesAHugeTargetWithoutAllocatingIt)
{
    // Every CRC is right: only the declared 1 TiB target can refuse it.
    Bytes actions;
    append_bps_action(actions, kSourceRead, 8);
    // The actions give 8 bytes, so the declared size cannot be met in any case; the point is to
    // refuse before asking for that much memory.
    Bytes patch = bps_patch(kSource, kSource.size(), uint64_t(1) << 40, actions, kSource);
    EXPECT_EQ(apply(bps_apply, kSource, patch).result, 0);
}

TEST(RomPatchApply, ChoosesTheApplierByMagic)
{
    Bytes ips = bytes_of("PATCH");
    append(ips, ips_record(0, bytes_of("Z")));
    append(ips, bytes_of("EOF"));
    EXPECT_EQ(apply(rom_patch_apply, bytes_of("abc"), ips).image, bytes_of("Zbc"));
    EXPECT_EQ(apply(rom_patch_apply, bytes_of("abc"), bytes_of("UPS1 whatever")).result, 0);

    // Detection looks at the magic alone: "PATCH" and "BPS1" are named although nothing follows
    // them, while a magic one byte short is unknown.
    struct Case {
        const char *patch;
        int format;
    } cases[] = {
        {"PATCHEOF", ROM_PATCH_FORMAT_IPS}, {"IPS32EEOF", ROM_PATCH_FORMAT_IPS32},
        {"BPS1", ROM_PATCH_FORMAT_BPS},     {"PATCH", ROM_PATCH_FORMAT_IPS},
        {"PATC", ROM_PATCH_FORMAT_UNKNOWN}, {"BPS", ROM_PATCH_FORMAT_UNKNOWN},
        {"UPS1xx", ROM_PATCH_FORMAT_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.patch);
        Bytes patch = bytes_of(c.patch);
        EXPECT_EQ(ips_detect_format(patch.data(), patch.size()), c.format);
    }
}

} // namespace
