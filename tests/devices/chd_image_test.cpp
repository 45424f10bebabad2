/* Tests of the CHD branch of the disc image reader: the track layout from
** metadata items, and real images made by chdman from a cue/bin. */
#include "chd_fixture.h"
#include "disc_fixture.h"

#include "devices/chd_image.h"
#include "devices/disc_identity.h"
#include "devices/iso_reader.h"

#include <gtest/gtest.h>
#include <libchdr/chd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

using PS1::CDTrack;
using PS1::CHDLayout;
using PS1::CHDSpan;
using PS1::CHDTrackMode;

namespace {

/* Metadata items by (tag, index); anything else is "not found". */
using Items = std::map<std::pair<uint32_t, uint32_t>, std::string>;

PS1::ChdMetadataReader reader_of(const Items& items, int other_error = PS1::CHD_METADATA_NOT_FOUND)
{
    return [items, other_error](uint32_t tag, uint32_t index, char* text) {
        auto it = items.find({tag, index});
        if (it == items.end())
            return tag == PS1::CHD_TAG_CHTR ? other_error : PS1::CHD_METADATA_NOT_FOUND;
        std::snprintf(text, 256, "%s", it->second.c_str());
        return 0;
    };
}

std::string cht2(int track, const char* type, int frames, int pregap, const char* pgtype)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:NONE POSTGAP:0",
                  track, type, frames, pregap, pgtype);
    return text;
}

std::string chtr(int track, const char* type, int frames)
{
    char text[256];
    std::snprintf(text, sizeof text, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d", track, type, frames);
    return text;
}

constexpr uint32_t T2 = PS1::CHD_TAG_CHT2;
constexpr uint32_t TR = PS1::CHD_TAG_CHTR;

bool span_eq(const CHDSpan& a, const CHDSpan& b)
{
    return a.start_lba == b.start_lba && a.frame_count == b.frame_count &&
           a.first_frame == b.first_frame && a.mode == b.mode && a.stored == b.stored;
}

bool track_eq(const CDTrack& a, const CDTrack& b)
{
    return a.number == b.number && a.audio == b.audio && a.start_lba == b.start_lba &&
           a.pregap_lba == b.pregap_lba;
}

} // namespace

/* A first data track of 20,000 frames puts the audio track at L = 20,000 and
** CHD frame 20,000; the second track's pregap is stored (V) or not. */
TEST(ChdLayout, PlacesStoredAndUnstoredPregaps)
{
    struct Case {
        const char* pgtype;
        std::vector<CHDSpan> spans;
        CDTrack track2;
        uint32_t next_lba;   /* where track 3 starts */
        uint64_t next_frame;
    };
    const Case cases[] = {
        {"VAUDIO",
         {{0, 20000, 0, CHDTrackMode::MODE2_RAW, true},
          {20000, 15000, 20000, CHDTrackMode::AUDIO, true},
          {35000, 4097, 35000, CHDTrackMode::AUDIO, true}},
         {2, true, 20150, 20000}, 35000, 35000},
        {"vaudio",   /* the V is matched in either case */
         {{0, 20000, 0, CHDTrackMode::MODE2_RAW, true},
          {20000, 15000, 20000, CHDTrackMode::AUDIO, true},
          {35000, 4097, 35000, CHDTrackMode::AUDIO, true}},
         {2, true, 20150, 20000}, 35000, 35000},
        {"AUDIO",    /* not stored: a zero span first, frames advance by FRAMES only */
         {{0, 20000, 0, CHDTrackMode::MODE2_RAW, true},
          {20000, 150, 0, CHDTrackMode::AUDIO, false},
          {20150, 15000, 20000, CHDTrackMode::AUDIO, true},
          {35150, 4097, 35000, CHDTrackMode::AUDIO, true}},
         {2, true, 20150, 20000}, 35150, 35000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pgtype);
        const Items items = {{{T2, 0}, cht2(1, "MODE2_RAW", 20000, 0, "MODE1")},
                             {{T2, 1}, cht2(2, "AUDIO", 15000, 150, c.pgtype)},
                             {{T2, 2}, cht2(3, "AUDIO", 4097, 0, "MODE1")}};
        CHDLayout layout;
        ASSERT_TRUE(PS1::chd_build_layout(reader_of(items), layout));
        ASSERT_EQ(layout.spans.size(), c.spans.size());
        for (std::size_t i = 0; i < c.spans.size(); i++)
            EXPECT_TRUE(span_eq(layout.spans[i], c.spans[i])) << "span " << i;
        ASSERT_EQ(layout.tracks.size(), 3u);
        EXPECT_TRUE(track_eq(layout.tracks[0], {1, false, 0, 0}));
        EXPECT_TRUE(track_eq(layout.tracks[1], c.track2));
        EXPECT_TRUE(track_eq(layout.tracks[2], {3, true, c.next_lba, c.next_lba}));
        EXPECT_EQ(layout.spans.back().first_frame, c.next_frame);
        EXPECT_EQ(layout.total_frames, c.next_lba + 4097);
    }
}

/* A 4,097-frame track advances the CHD frame position to the next multiple
** of 4, and old CHTR items (no pregap) mix with CHT2 items. */
TEST(ChdLayout, PadsEachTrackToFourFramesAndReadsChtrItems)
{
    const Items items = {{{TR, 0}, chtr(1, "MODE1_RAW", 4097)},
                         {{T2, 1}, cht2(2, "AUDIO", 10, 150, "VAUDIO")},
                         {{TR, 2}, chtr(3, "MODE2", 7)}};
    CHDLayout layout;
    ASSERT_TRUE(PS1::chd_build_layout(reader_of(items), layout));
    ASSERT_EQ(layout.spans.size(), 3u);
    EXPECT_TRUE(span_eq(layout.spans[1], {4097, 10, 4100, CHDTrackMode::AUDIO, true}));
    EXPECT_TRUE(span_eq(layout.spans[2], {4107, 7, 4112, CHDTrackMode::MODE2, true}));
    /* CHTR tracks have no pregap; a stored pregap longer than the track is cut to it. */
    EXPECT_TRUE(track_eq(layout.tracks[0], {1, false, 0, 0}));
    EXPECT_TRUE(track_eq(layout.tracks[1], {2, true, 4107, 4097}));
    EXPECT_TRUE(track_eq(layout.tracks[2], {3, false, 4107, 4107}));
    EXPECT_EQ(layout.total_frames, 4114u);
}

TEST(ChdLayout, RefusesBadTrackItems)
{
    struct Case {
        const char* why;
        Items items;
        int chtr_error;
    };
    const std::string ok1 = cht2(1, "MODE2_RAW", 100, 0, "MODE1");
    const Case cases[] = {
        {"no track at all", {}, PS1::CHD_METADATA_NOT_FOUND},
        {"numbered 1, 2, 4",
         {{{T2, 0}, ok1}, {{T2, 1}, cht2(2, "AUDIO", 10, 0, "MODE1")}, {{T2, 2}, cht2(4, "AUDIO", 10, 0, "MODE1")}},
         PS1::CHD_METADATA_NOT_FOUND},
        {"unknown TYPE word", {{{T2, 0}, cht2(1, "MODE3", 100, 0, "MODE1")}}, PS1::CHD_METADATA_NOT_FOUND},
        {"TYPE is case-sensitive", {{{T2, 0}, cht2(1, "audio", 100, 0, "MODE1")}}, PS1::CHD_METADATA_NOT_FOUND},
        {"zero FRAMES", {{{T2, 0}, cht2(1, "AUDIO", 0, 0, "MODE1")}}, PS1::CHD_METADATA_NOT_FOUND},
        {"negative FRAMES", {{{T2, 0}, cht2(1, "AUDIO", -5, 0, "MODE1")}}, PS1::CHD_METADATA_NOT_FOUND},
        {"CHT2 missing its POSTGAP", {{{T2, 0}, "TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:10 PREGAP:0 PGTYPE:V PGSUB:NONE"}},
         PS1::CHD_METADATA_NOT_FOUND},
        {"CHTR missing FRAMES", {{{TR, 0}, "TRACK:1 TYPE:AUDIO SUBTYPE:NONE"}}, PS1::CHD_METADATA_NOT_FOUND},
        {"a metadata read error other than not-found", {{{T2, 0}, ok1}}, 5},
        /* 99 tracks of 2^31-1 frames run past 32-bit LBAs; wrapping would
        ** lay later tracks over earlier ones. */
        {"LBAs past 32 bits",
         {{{T2, 0}, cht2(1, "MODE2_RAW", 2147483647, 0, "MODE1")},
          {{T2, 1}, cht2(2, "AUDIO", 2147483647, 0, "MODE1")},
          {{T2, 2}, cht2(3, "AUDIO", 2147483647, 0, "MODE1")}},
         PS1::CHD_METADATA_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CHDLayout layout;
        layout.total_frames = 77;   /* must survive a refusal */
        EXPECT_FALSE(PS1::chd_build_layout(reader_of(c.items, c.chtr_error), layout));
        EXPECT_EQ(layout.total_frames, 77u);
        EXPECT_TRUE(layout.tracks.empty());
    }
}

TEST(ChdLayout, ReadsAtMostNinetyNineTracks)
{
    Items items;
    for (int i = 0; i < 120; i++)
        items[{T2, static_cast<uint32_t>(i)}] = cht2(i + 1, "AUDIO", 4, 0, "MODE1");
    CHDLayout layout;
    ASSERT_TRUE(PS1::chd_build_layout(reader_of(items), layout));
    EXPECT_EQ(layout.tracks.size(), 99u);
    EXPECT_EQ(layout.total_frames, 99u * 4);
}

/* Every codec chdman offers gives the same disc back: each LBA's raw bytes
** (audio swapped back to the disc's byte order) and the track table. */
TEST(ChdImage, ReadsEveryLbaLikeTheCueSheet)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    PS1::ISOReader cue;
    ASSERT_TRUE(cue.Open(disc.cue.string()));
    ASSERT_EQ(cue.GetSectorCount(), chd_fixture::TOTAL_FRAMES);
    for (const auto& [codec, path] : disc.chds) {
        SCOPED_TRACE(codec);
        PS1::ISOReader chd;
        ASSERT_TRUE(chd.Open(path.string()));
        ASSERT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
        ASSERT_EQ(chd.TrackCount(), 3u);
        for (int32_t t = 1; t <= 3; t++) {
            EXPECT_EQ(chd.TrackStartLBA(t), cue.TrackStartLBA(t)) << "track " << t;
            EXPECT_EQ(chd.TrackPregapLBA(t), cue.TrackPregapLBA(t)) << "track " << t;
            EXPECT_EQ(chd.TrackIsAudio(t), cue.TrackIsAudio(t)) << "track " << t;
        }
        EXPECT_EQ(chd.GetVolumeID(), "KORVANE_CHD");
        EXPECT_EQ(chd.GetBinPath(), path.string());
        uint32_t mismatches = 0;
        for (uint32_t lba = 0; lba < cue.GetSectorCount(); lba++) {
            uint8_t a[2352], b[2352];
            ASSERT_TRUE(cue.ReadRawSector(lba, a));
            ASSERT_TRUE(chd.ReadRawSector(lba, b)) << "lba " << lba;
            mismatches += std::memcmp(a, b, sizeof a) != 0;
        }
        EXPECT_EQ(mismatches, 0u);
        uint8_t raw[2352];
        EXPECT_FALSE(chd.ReadRawSector(chd.GetSectorCount(), raw));
    }
}

/* A cue PREGAP is a pregap the dump does not store: the cue sheet and the
** CHD chdman makes from it lay the disc out alike (the gap as zero sectors
** before the track), so their track tables, sectors and TOC fingerprints
** agree, whether each track has its own file or both share one. */
TEST(ChdImage, CuePregapGivesTheLayoutOfTheChdOfTheSameDisc)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    const auto first = disc.all_bytes.begin();
    const disc_fixture::Bytes track1(first, first + chd_fixture::DATA_FRAMES * 2352);
    /* Track 2's audio without its stored two-second pregap. */
    const disc_fixture::Bytes track2(first + (chd_fixture::DATA_FRAMES + 150) * 2352,
                                     first + (chd_fixture::DATA_FRAMES + chd_fixture::AUDIO2_FRAMES) * 2352);
    disc_fixture::Bytes both = track1;
    both.insert(both.end(), track2.begin(), track2.end());
    const std::filesystem::path dir = chd_fixture::scratch_dir() / "pregap";
    std::filesystem::create_directories(dir);
    auto put = [&](const std::string& name, const disc_fixture::Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
    };
    put("p-1.bin", track1);
    put("p-2.bin", track2);
    put("p-all.bin", both);
    const std::string one_file_each = "FILE \"p-1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                      "FILE \"p-2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                      "    INDEX 01 00:00:00\n";
    const std::string one_file = "FILE \"p-all.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:04:01\n";
    const uint32_t pregap_lba = chd_fixture::DATA_FRAMES, start_lba = pregap_lba + 150;
    const uint32_t leadout = chd_fixture::DATA_FRAMES + chd_fixture::AUDIO2_FRAMES;
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"each", one_file_each}, {"one", one_file}}) {
        SCOPED_TRACE(name);
        const std::filesystem::path cue_path = dir / (name + ".cue"), chd_path = dir / (name + ".chd");
        std::ofstream(cue_path) << text;
        const std::string command =
            "chdman createcd -i '" + cue_path.string() + "' -o '" + chd_path.string() + "' -f >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        PS1::ISOReader cue, chd;
        ASSERT_TRUE(cue.Open(cue_path.string()));
        ASSERT_TRUE(chd.Open(chd_path.string()));
        EXPECT_EQ(cue.GetSectorCount(), leadout);
        EXPECT_EQ(cue.TrackPregapLBA(2), pregap_lba);
        EXPECT_EQ(cue.TrackStartLBA(2), start_lba);
        ASSERT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
        ASSERT_EQ(chd.TrackCount(), cue.TrackCount());
        for (int32_t t = 1; t <= 2; t++) {
            EXPECT_EQ(chd.TrackStartLBA(t), cue.TrackStartLBA(t)) << "track " << t;
            EXPECT_EQ(chd.TrackPregapLBA(t), cue.TrackPregapLBA(t)) << "track " << t;
        }
        uint32_t mismatches = 0;
        for (uint32_t lba = 0; lba < cue.GetSectorCount(); lba++) {
            uint8_t a[2352], b[2352];
            ASSERT_TRUE(cue.ReadRawSector(lba, a)) << "lba " << lba;
            ASSERT_TRUE(chd.ReadRawSector(lba, b)) << "lba " << lba;
            mismatches += std::memcmp(a, b, sizeof a) != 0;
        }
        EXPECT_EQ(mismatches, 0u);
        uint8_t gap[2352], track[2352];
        ASSERT_TRUE(cue.ReadRawSector(pregap_lba, gap));
        EXPECT_TRUE(std::all_of(gap, gap + sizeof gap, [](uint8_t v) { return v == 0; })) << "the gap reads as zeros";
        ASSERT_TRUE(cue.ReadRawSector(start_lba, track));
        EXPECT_EQ(std::memcmp(track, track2.data(), sizeof track), 0) << "the track starts after the gap";

        const KorvaneV4::DiscIdentity a = KorvaneV4::identify_disc(cue_path, "", 0, false, false, nullptr);
        const KorvaneV4::DiscIdentity b = KorvaneV4::identify_disc(chd_path, "", 0, false, false, nullptr);
        EXPECT_TRUE(a.toc_ok);
        EXPECT_EQ(a.leadout_lba, leadout);
        EXPECT_EQ(a.toc_fingerprint, b.toc_fingerprint);
    }
}

/* User data comes from byte 24 of the Mode 2 track, and ISO9660 file reads
** work through it. */
TEST(ChdImage, ReadsUserDataAndFiles)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    PS1::ISOReader chd;
    ASSERT_TRUE(chd.Open(disc.chds.front().second.string()));
    for (uint32_t lba : {0u, 16u, 300u}) {
        uint8_t user[2048];
        ASSERT_TRUE(chd.ReadSector(lba, user));
        EXPECT_EQ(std::memcmp(user, disc.all_bytes.data() + lba * 2352 + 24, 2048), 0) << lba;
    }
    uint8_t cnf[64] = {};
    ASSERT_GT(chd.ReadFile("SYSTEM.CNF", cnf, sizeof cnf - 1), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cnf)).rfind("BOOT = cdrom:\\ABCD_123.45;1", 0), 0u);
}

/* Sequential reads decode each hunk once; a failed mount leaves the reader
** closed, and a CHD can replace a mounted cue sheet. */
TEST(ChdImage, CachesOneHunkAndMountsCleanly)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    PS1::CHDState* state = PS1::chd_state_open(disc.chds.front().second.string());
    ASSERT_NE(state, nullptr);
    uint8_t raw[2352];
    PS1::CHDTrackMode mode = CHDTrackMode::AUDIO;
    ASSERT_TRUE(PS1::read_chd_raw(*state, 0, raw, &mode));
    EXPECT_EQ(mode, CHDTrackMode::MODE2_RAW);
    ASSERT_TRUE(PS1::read_chd_raw(*state, 1, raw, nullptr));
    EXPECT_EQ(PS1::chd_state_hunk_reads(*state), 1u);
    /* chdman's hunks hold 8 frames: LBA 8 is the next hunk. */
    ASSERT_TRUE(PS1::read_chd_raw(*state, 8, raw, nullptr));
    EXPECT_EQ(PS1::chd_state_hunk_reads(*state), 2u);
    ASSERT_TRUE(PS1::read_chd_raw(*state, chd_fixture::DATA_FRAMES + 10, raw, &mode));
    EXPECT_EQ(mode, CHDTrackMode::AUDIO);
    PS1::chd_state_destroy(state);

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(disc.cue.string()));
    ASSERT_TRUE(reader.Open(disc.chds.front().second.string()));
    EXPECT_EQ(reader.TrackCount(), 3u);
    const std::filesystem::path not_chd =
        chd_fixture::scratch_dir() / "not-a-chd.CHD";   /* extension matched in any case */
    std::filesystem::copy_file(disc.bins[0], not_chd,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(reader.Open(not_chd.string()));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.TrackCount(), 0u);
    EXPECT_EQ(reader.GetSectorCount(), 0u);
    EXPECT_FALSE(reader.ReadRawSector(0, raw));
}

namespace {

disc_fixture::Bytes slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return disc_fixture::Bytes(std::istreambuf_iterator<char>(in), {});
}

/* Mounts and reads the whole image; returns the failed reads, or -1 when it
** does not mount. Sectors that do read must be the disc's own bytes unless
** the damage sits in an uncompressed hunk (no checksum to catch it). */
int read_damaged(const std::filesystem::path& p, const disc_fixture::Bytes& disc_bytes,
                 uint32_t* wrong_sectors)
{
    PS1::ISOReader reader;
    if (!reader.Open(p.string()))
        return -1;
    int failed = 0;
    *wrong_sectors = 0;
    uint8_t raw[2352], user[2048];
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); lba++) {
        if (!reader.ReadRawSector(lba, raw)) {
            failed++;
            continue;
        }
        reader.ReadSector(lba, user);
        if (lba < chd_fixture::TOTAL_FRAMES &&
            std::memcmp(raw, disc_bytes.data() + static_cast<std::size_t>(lba) * 2352, 2352) != 0)
            (*wrong_sectors)++;
    }
    return failed;
}

} // namespace

/* Truncated copies never mount with a usable table nor read past the end;
** bit flips either refuse the mount or fail the damaged hunk's reads,
** which the next read of that hunk tries again. Run under the sanitizers,
** no case may report. */
TEST(ChdImage, DamagedImagesFailCleanly)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    const disc_fixture::Bytes good = slurp(disc.chds.front().second);
    ASSERT_GT(good.size(), 4096u);
    const std::filesystem::path p = chd_fixture::scratch_dir() / "damaged.chd";
    auto write = [&](const disc_fixture::Bytes& b) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };

    for (std::size_t keep : {std::size_t(0), std::size_t(16), std::size_t(123), std::size_t(124),
                             good.size() / 3, good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE("truncated to " + std::to_string(keep));
        write(disc_fixture::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)));
        uint32_t wrong = 0;
        const int failed = read_damaged(p, disc.all_bytes, &wrong);
        EXPECT_TRUE(failed != 0) << "a truncated image read whole";
        EXPECT_EQ(wrong, 0u);
    }

    int refused = 0, read_failures = 0;
    for (std::size_t at = 7; at < good.size(); at += good.size() / 31) {
        SCOPED_TRACE("flipped byte " + std::to_string(at));
        disc_fixture::Bytes bad = good;
        bad[at] ^= 0x10;
        write(bad);
        uint32_t wrong = 0;
        const int failed = read_damaged(p, disc.all_bytes, &wrong);
        refused += failed < 0;
        read_failures += failed > 0;
        EXPECT_EQ(wrong, 0u);   /* compressed hunks carry a checksum */
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read_failures, 0);
}

/* A hunk that fails to decode is not kept: once the file is whole again the
** same LBA reads. */
TEST(ChdImage, RetriesAHunkAfterAFailedRead)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    const disc_fixture::Bytes good = slurp(disc.chds.front().second);
    const std::filesystem::path p = chd_fixture::scratch_dir() / "retry.chd";
    std::filesystem::copy_file(disc.chds.front().second, p,
                               std::filesystem::copy_options::overwrite_existing);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(p.string()));
    /* Damage the file in place, past the header, until some sector fails. */
    uint32_t failing = UINT32_MAX;
    std::size_t damaged_at = 0;
    uint8_t raw[2352];
    for (std::size_t at = 200; at < good.size() / 2 && failing == UINT32_MAX; at += 97) {
        std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(at));
        const char flipped = static_cast<char>(good[at] ^ 0xFF);
        f.write(&flipped, 1);
        f.close();
        for (uint32_t lba = 0; lba < chd_fixture::TOTAL_FRAMES; lba += 8)
            if (!reader.ReadRawSector(lba, raw)) {
                failing = lba;
                break;
            }
        damaged_at = at;
        if (failing == UINT32_MAX) {   /* restore and try the next byte */
            std::fstream g(p, std::ios::binary | std::ios::in | std::ios::out);
            g.seekp(static_cast<std::streamoff>(at));
            g.write(reinterpret_cast<const char*>(&good[at]), 1);
        }
    }
    ASSERT_NE(failing, UINT32_MAX);
    EXPECT_FALSE(reader.ReadRawSector(failing, raw));
    std::fstream g(p, std::ios::binary | std::ios::in | std::ios::out);
    g.seekp(static_cast<std::streamoff>(damaged_at));
    g.write(reinterpret_cast<const char*>(&good[damaged_at]), 1);
    g.close();
    ASSERT_TRUE(reader.ReadRawSector(failing, raw));
    EXPECT_EQ(std::memcmp(raw, disc.all_bytes.data() + static_cast<std::size_t>(failing) * 2352, 2352), 0);
}

namespace {

void put_be32(disc_fixture::Bytes& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void put_be64(disc_fixture::Bytes& b, std::size_t at, uint64_t v)
{
    put_be32(b, at, static_cast<uint32_t>(v >> 32));
    put_be32(b, at + 4, static_cast<uint32_t>(v));
}

uint64_t get_be64(const disc_fixture::Bytes& b, std::size_t at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | b[at + i];
    return v;
}

} // namespace

/* Fields libchdr trusts as given: each hostile value here made it allocate
** gigabytes, loop forever or write past a table; each is refused before
** libchdr opens the file. The untouched copy mounts. */
TEST(ChdImage, RefusesHeadersLibchdrWouldTrust)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    const disc_fixture::Bytes good = slurp(disc.chds.front().second);   /* v5, compressed */
    const uint64_t map_offset = get_be64(good, 40);
    const uint64_t meta_offset = get_be64(good, 48);
    ASSERT_LT(map_offset + 32, good.size());
    ASSERT_LT(meta_offset + 16, good.size());
    using Patch = void (*)(disc_fixture::Bytes&, uint64_t map, uint64_t meta);
    struct Case {
        const char* why;
        Patch patch;
    };
    const Case cases[] = {
        {"unchanged", [](disc_fixture::Bytes&, uint64_t, uint64_t) {}},
        {"version 2 (hard disks)", [](disc_fixture::Bytes& b, uint64_t, uint64_t) { put_be32(b, 12, 2); }},
        {"hunk of 215 frames", [](disc_fixture::Bytes& b, uint64_t, uint64_t) { put_be32(b, 56, 215 * 2448); }},
        {"2^40 logical bytes", [](disc_fixture::Bytes& b, uint64_t, uint64_t) { put_be64(b, 32, uint64_t(1) << 40); }},
        {"map length past the file",
         [](disc_fixture::Bytes& b, uint64_t map, uint64_t) { put_be32(b, map, 0xFFFFFFF0u); }},
        {"map offset past the file",
         [](disc_fixture::Bytes& b, uint64_t, uint64_t) { put_be64(b, 40, b.size() + 100); }},
        /* code lengths 1, 1, 1, then 13 zeros: three 1-bit codes */
        {"over-full map code",
         [](disc_fixture::Bytes& b, uint64_t map, uint64_t) {
             const uint8_t tree[] = {0x11, 0x11, 0x11, 0x10, 0xA0};
             std::memcpy(&b[map + 16], tree, sizeof tree);
         }},
        {"general Huffman codec", [](disc_fixture::Bytes& b, uint64_t, uint64_t) { std::memcpy(&b[20], "huff", 4); }},
        {"metadata entry linking to itself",
         [](disc_fixture::Bytes& b, uint64_t, uint64_t meta) { put_be64(b, meta + 8, meta); }},
        {"metadata link past the signed range",
         [](disc_fixture::Bytes& b, uint64_t, uint64_t meta) { put_be64(b, meta + 8, ~uint64_t(0) - 7); }},
    };
    const std::filesystem::path p = chd_fixture::scratch_dir() / "hostile.chd";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        disc_fixture::Bytes bad = good;
        c.patch(bad, map_offset, meta_offset);
        {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
        }
        PS1::CHDState* state = PS1::chd_state_open(p.string());
        EXPECT_EQ(state != nullptr, std::string(c.why) == "unchanged");
        PS1::chd_state_destroy(state);
    }
}

namespace {

void write_bytes(const std::filesystem::path& p, const disc_fixture::Bytes& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

/* A version 4 CHD of one Mode 2 track, one frame per hunk, with a map of our
** own making (version 4 maps are plain tables): each entry names its type
** and, for a repeat, the hunk repeated. Hunk data: one raw frame, then
** 60,000 zero bytes that a compressed entry's length may reach into. */
struct V4Entry {
    uint8_t type;            /* 1 compressed, 2 uncompressed, 4 repeat of a hunk */
    uint32_t length_bytes;   /* compressed entries */
    uint64_t hunk;           /* repeats */
};

constexpr uint32_t V4_HUNK_BYTES = 2448;

disc_fixture::Bytes v4_chd(const std::vector<V4Entry>& entries, const disc_fixture::Bytes& frame)
{
    const std::size_t count = entries.size();
    const std::size_t map_at = 108, meta_at = map_at + 16 * count + 16;
    const std::string text = cht2(1, "MODE2_RAW", static_cast<int>(count), 0, "MODE1") + '\0';
    const std::size_t data_at = meta_at + 16 + text.size(), blob_at = data_at + V4_HUNK_BYTES;
    disc_fixture::Bytes b(blob_at + 60000, 0);
    std::memcpy(&b[0], "MComprHD", 8);
    put_be32(b, 8, 108);
    put_be32(b, 12, 4);
    put_be32(b, 20, 1);   /* zlib */
    put_be32(b, 24, static_cast<uint32_t>(count));
    put_be64(b, 28, count * V4_HUNK_BYTES);
    put_be64(b, 36, meta_at);
    put_be32(b, 44, V4_HUNK_BYTES);
    for (std::size_t i = 0; i < count; i++) {
        const V4Entry& e = entries[i];
        const std::size_t at = map_at + 16 * i;
        const uint32_t length = e.type == 2 ? V4_HUNK_BYTES : e.length_bytes;
        put_be64(b, at, e.type == 4 ? e.hunk : e.type == 2 ? data_at : blob_at);
        b[at + 12] = static_cast<uint8_t>(length >> 8);
        b[at + 13] = static_cast<uint8_t>(length);
        b[at + 14] = static_cast<uint8_t>(length >> 16);
        b[at + 15] = static_cast<uint8_t>(0x10 | e.type);   /* no CRC */
    }
    std::memcpy(&b[map_at + 16 * count], "EndOfListCookie", 16);
    put_be32(b, meta_at, PS1::CHD_TAG_CHT2);
    put_be32(b, meta_at + 4, static_cast<uint32_t>(text.size()));
    std::memcpy(&b[meta_at + 16], text.data(), text.size());
    std::memcpy(&b[data_at], frame.data(), V4_HUNK_BYTES);
    return b;
}

} // namespace

/* Hunks libchdr would read past its buffers, or recurse on without end: each
** read fails, and the sound hunks beside it still read. A CD-LZMA hunk whose
** stored sector-data length exceeds the hunk made the subcode length wrap
** to about 4 GB; a compressed hunk longer than the hunk was read over the
** end of libchdr's buffer; a hunk repeating itself recursed until the stack
** ran out. */
TEST(ChdImage, RefusesHunksLibchdrWouldReadPastTheirBuffers)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    uint8_t raw[2352];
    {
        SCOPED_TRACE("CD-LZMA base length past the hunk");
        std::filesystem::path cdlz;
        for (const auto& [codec, path] : disc.chds)
            if (codec == "cdlz")
                cdlz = path;
        ASSERT_FALSE(cdlz.empty());
        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open(cdlz.c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
        const chd_header* h = chd_get_header(chd);
        ASSERT_EQ(h->compression[0], CHD_CODEC_CD_LZMA);
        ASSERT_EQ(h->rawmap[0], 0);   /* hunk 0: the first codec */
        uint64_t hunk0_at = 0;
        for (int i = 4; i < 10; i++)
            hunk0_at = (hunk0_at << 8) | h->rawmap[i];
        chd_close(chd);
        disc_fixture::Bytes bad = slurp(cdlz);
        /* One byte of ECC flags for 8 frames, then the 16-bit length. */
        bad[hunk0_at + 1] = 0xFF;
        bad[hunk0_at + 2] = 0xFF;
        const std::filesystem::path p = chd_fixture::scratch_dir() / "cdlz-base-length.chd";
        write_bytes(p, bad);
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(p.string()));
        EXPECT_FALSE(reader.ReadRawSector(0, raw));
        ASSERT_TRUE(reader.ReadRawSector(8, raw));
        EXPECT_EQ(std::memcmp(raw, disc.all_bytes.data() + 8 * 2352, 2352), 0);
    }
    {
        SCOPED_TRACE("version 4 map");
        disc_fixture::Bytes frame(V4_HUNK_BYTES);
        for (std::size_t i = 0; i < frame.size(); i++)
            frame[i] = static_cast<uint8_t>(i * 7);
        const std::filesystem::path p = chd_fixture::scratch_dir() / "v4-map.chd";
        write_bytes(p, v4_chd({{2, 0, 0}, {4, 0, 1}, {1, 60000, 0}, {4, 0, 4}, {4, 0, 3}, {4, 0, 0}}, frame));
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(p.string()));
        ASSERT_TRUE(reader.ReadRawSector(0, raw));
        EXPECT_EQ(std::memcmp(raw, frame.data(), sizeof raw), 0);
        EXPECT_FALSE(reader.ReadRawSector(1, raw)) << "a hunk repeating itself";
        EXPECT_FALSE(reader.ReadRawSector(2, raw)) << "a compressed hunk longer than a hunk";
        EXPECT_FALSE(reader.ReadRawSector(3, raw)) << "two hunks repeating each other";
        ASSERT_TRUE(reader.ReadRawSector(5, raw)) << "a repeat of an earlier hunk";
        EXPECT_EQ(std::memcmp(raw, frame.data(), sizeof raw), 0);
    }
}
