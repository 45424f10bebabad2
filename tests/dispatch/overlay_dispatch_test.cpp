// Native overlay dispatch: exact validation against guest RAM, revalidation,
// the self-modification blacklist, exact chains, interior entries, the block
// list, native execution off, bad entries and the negative cache.
#include "overlay_fixture.h"

#include "dispatch/overlay_control.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_services.h"
#include "dispatch/overlay_stats.h"
#include "tools/guest_runner.h"

using namespace overlay_test;

namespace {

// Dispatches compiled leaf libraries and checks when native code runs, reported as 1, and when the
// call is left to the interpreter, reported as 0. The guest-call tests run a whole guest program
// and read its three call results from this address; the others call overlay_loader_dispatch
// directly and look at registers and counters. Guest RAM has to hold the leaf before load_leaf is
// called, because the manifest takes its CRC from RAM at that moment. Candidates, counters and
// settings are global, so the fixture resets them around each test.
constexpr uint32_t RESULTS = 0x80180000u;

class OverlayDispatchTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        overlay_dispatch_reset();
        configure();
        overlay_service_table_fill();
        // The mode is a global that one test switches on, so its old value is kept here and put
        // back in TearDown.
        saved_cps = g_psx_cps_mode;
        g_psx_cps_mode = 0;
    }
    void TearDown() override
    {
        g_psx_cps_mode = saved_cps;
        overlay_dispatch_reset();
        OverlayTest::TearDown();
    }
    // Builds the source into folder/name with its manifest; returns the path.
    fs::path add_source_library(const fs::path &folder, const std::string &name, const std::string &source,
                                const std::string &manifest)
    {
        const fs::path lib = folder / name;
        const fs::path src = lib.string() + ".c";
        write_text(src, source);
        const std::string cmd = std::string(KORVANE_HOST_CC) + " -shared -fPIC -O0 -I'" KORVANE_SOURCE_DIR "' -o '" +
                                lib.string() + "' '" + src.string() + "'";
        // This is a non-fatal check because the function returns a path, and GoogleTest's ASSERT
        // macros work only in functions returning void.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // Dropping the three characters of ".so" pairs the names: 00100000_00000001.so gets
        // 00100000_00000001.ranges. The name passed in must therefore end in ".so".
        write_text(folder / (name.substr(0, name.size() - 3) + ".ranges"), manifest);
        return lib;
    }
    std::string leaf_manifest()
    {
        // The CRC covers the three leaf words as they are in RAM now; a later change to them makes
        // the candidate fail validation.
        return manifest_text({{LEAF, ram_crc(0x100000u, 12), {{LEAF, 12}}}});
    }
    // Loads a leaf library running body and makes the loader active.
    void load_leaf(const std::string &body, const fs::path &folder, const std::string &name = "00100000_00000001.so")
    {
        const fs::path lib = add_source_library(folder, name, leaf_source(body), leaf_manifest());
        ASSERT_GT(load_one_dll(lib.c_str(), nullptr), 0) << overlay_loader_last_msg();
        overlay_loader_mark_active();
    }
    int saved_cps = 0;
};

// The guest runs; the three call results and the counters.
struct GuestOutcome {
    // Values stored by the guest, in call order; each one tells whether native or interpreted code
    // served that call.
    std::vector<uint32_t> results;
    uint64_t native = 0;
    uint32_t invalidations = 0, revalidations = 0, selfmod = 0;
};

class OverlayGuestCallTest : public OverlayDispatchTest {
protected:
    // Loads the guest program, places the leaf, registers a library running body, then lets the
    // guest run until it jumps to zero. The results are read from guest RAM and the counters from
    // the loader afterwards.
    GuestOutcome run_with(const std::string &body)
    {
        GuestExe exe;
        std::string error;
        EXPECT_TRUE(guest_exe_read_file(KORVANE_GUEST_OVERLAY_CALL_EXE, exe, error)) << error;
        static CPUState cpu;
        guest_exe_load(cpu, exe);
        put_ram_words(0x100000u, leaf_words());
        load_leaf(body, gcc);
        GuestRunResult r = guest_run(cpu, exe.entry, 1000000);
        EXPECT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
        GuestOutcome o;
        for (uint32_t i = 0; i < 3; i++)
            o.results.push_back(psx_read_word(RESULTS + 4 * i));
        // The outputs go by position, and null skips those not wanted: invalidations are second,
        // native calls fourth and revalidations eleventh.
        overlay_loader_get_counters(nullptr, &o.invalidations, nullptr, &o.native, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, &o.revalidations);
        overlay_loader_get_reload_debug(nullptr, &o.selfmod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return o;
    }
};

TEST_F(OverlayGuestCallTest, NativeWhileTheBytesMatchInterpretedAfterAStoreNativeAgainAfterTheOldBytes)
{
    // The native body gives 7, which no version of the guest code does, so a 7 marks a native
    // call. The second call sees changed bytes and is interpreted, giving 2; before the third the
    // old bytes are back, the CRC matches and native code runs again.
    GuestOutcome o = run_with("cpu->gpr[2] = 7;");
    EXPECT_EQ(o.results, (std::vector<uint32_t>{7u, 2u, 7u}));
    EXPECT_EQ(o.native, 2u);
    EXPECT_EQ(o.invalidations, 1u);
    EXPECT_EQ(o.revalidations, 1u);
    EXPECT_EQ(o.selfmod, 0u);
    EXPECT_EQ(overlay_candidate(0)->state, OVERLAY_CANDIDATE_VALID);
}

TEST_F(OverlayGuestCallTest, AStoreIntoItsOwnCodeWhileRunningBlacklistsItEvenWithTheSameValue)
{
    // The body writes the word at 0x80100004 back unchanged, so the write itself counts and not a
    // change of content. The third result is 1, the original leaf interpreted, where the previous
    // test got 7.
    GuestOutcome o = run_with("cpu->write32(0x80100004u, cpu->read32(0x80100004u)); cpu->gpr[2] = 7;");
    // The running call finishes natively; the restored code stays interpreted.
    EXPECT_EQ(o.results, (std::vector<uint32_t>{7u, 2u, 1u}));
    EXPECT_EQ(o.native, 1u);
    EXPECT_EQ(o.selfmod, 1u);
    EXPECT_EQ(overlay_candidate(0)->state, OVERLAY_CANDIDATE_BLACKLISTED);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    EXPECT_STREQ(overlay_loader_last_msg(), "blacklist self-mod entry 0x00100000 (write 0x00100004)");
    uint32_t address = 0, size = 0;
    // The eighth and ninth outputs describe the recorded write: its address and its size in bytes.
    overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &address, &size,
                                nullptr, nullptr);
    EXPECT_EQ(address, 0x00100004u); // the store path reports RAM offsets
    EXPECT_EQ(size, 4u);
}

// ---- Direct dispatches ---------------------------------------------------

uint64_t native_count()
{
    return overlay_dispatch_stats()->native;
}

TEST_F(OverlayDispatchTest, AnExactChainSkipsAStaleHeadAndRunsTheNextCandidate)
{
    put_ram_words(0x100000u, leaf_words());
    // Both libraries cover the same entry with the same CRC and differ only in the value they
    // write. The tcc one is loaded first, yet the gcc one must head the chain.
    load_leaf("cpu->gpr[2] = 22;", tcc, "00100000_00000002.so");
    load_leaf("cpu->gpr[2] = 11;", gcc, "00100000_00000001.so");
    ASSERT_EQ(overlay_candidate(overlay_candidate_find(LEAF))->tier, 2); // the gcc one heads the chain
    CPUState cpu{};
    ASSERT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
    EXPECT_EQ(cpu.gpr[2], 11u);

    // The head turns stale (its pages moved on, its CRC no longer matches),
    // the other candidate is checked on its own and runs.
    overlay_candidate(overlay_candidate_find(LEAF))->crc ^= 1u;
    // Changing the stored generation as well keeps the head from being accepted without a CRC
    // check; the altered CRC then fails.
    overlay_candidate(overlay_candidate_find(LEAF))->val_gen ^= 1;
    // Registers are zeroed so that the 22 can come only from the second dispatch.
    cpu = {};
    ASSERT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
    EXPECT_EQ(cpu.gpr[2], 22u);
    // The lookup still finds the gcc candidate first: a stale head keeps its place in the chain
    // and is passed over.
    EXPECT_EQ(overlay_candidate(overlay_candidate_find(LEAF))->state, OVERLAY_CANDIDATE_STALE);
}

TEST_F(OverlayDispatchTest, NativeOffBlockListAndDeviceTouchLeaveTheCodeToTheInterpreter)
{
    put_ram_words(0x100000u, leaf_words());
    load_leaf("cpu->gpr[2] = 7;", gcc);
    CPUState cpu{};

    // Three separate reasons to refuse native code are tried in turn, and each is undone before
    // the next so that it acts alone.
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 0);
    // The candidate was valid and only the switch held it back, which is what would_run counts.
    // The block list adds to the same counter below.
    EXPECT_EQ(overlay_dispatch_stats()->would_run, 1u);
    overlay_loader_set_native_exec(1);

    EXPECT_EQ(overlay_loader_native_block_add(0xA0100000u), 1); // KSEG1 form of the same entry
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 0);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
    EXPECT_EQ(overlay_dispatch_stats()->would_run, 2u);
    overlay_loader_native_block_clear();

    overlay_candidate(0)->device_touch = 1;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 0);
    overlay_candidate(0)->device_touch = 0;

    // After the three refusals the native body has not run once, so v0 is still zero.
    EXPECT_EQ(native_count(), 0u);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
    EXPECT_EQ(cpu.gpr[2], 7u);
    // One interpreted dispatch for each refusal; the native call just made adds none.
    EXPECT_EQ(overlay_dispatch_stats()->interpreted, 3u);
}

TEST_F(OverlayDispatchTest, InteriorEntriesRunOnlyWhileTranslatedCodeIsLinked)
{
    put_ram_words(0x100000u, leaf_words());
    // The body copies the PC it was entered with into register 3, which shows where execution was
    // asked to resume.
    load_leaf("cpu->gpr[3] = cpu->pc; cpu->pc = 0;", gcc);
    CPUState cpu{};
    // LEAF + 4 lies inside the function's range but is no manifest entry. With the mode at 0 the
    // dispatch declines it, and register 3 stays zero.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF + 4), 0);
    EXPECT_EQ(cpu.gpr[3], 0u);

    // Changing the mode is not enough by itself, since the miss from the call above is remembered
    // and has to be cleared too.
    g_psx_cps_mode = 1;
    overlay_loader_clear_lazy_miss(); // forget the remembered miss
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF + 4), 1);
    EXPECT_EQ(cpu.gpr[3], LEAF + 4) << "the function resumes at the interior address";
    // The range is half-open: 12 bytes from LEAF include the word at +8 but not the one at +12.
    EXPECT_EQ(overlay_find_by_range(LEAF + 8), 0);
    EXPECT_EQ(overlay_find_by_range(LEAF + 12), -1) << "past the ranges";
}

TEST_F(OverlayDispatchTest, ABadEntryReportTurnsTheDispatchIntoAnInterpretedOne)
{
    put_ram_words(0x100000u, leaf_words());
    // The body reports a bad entry through slot 16 of the service table instead of doing the
    // leaf's work.
    load_leaf("((void (*)(CPUState *, uint32_t, uint32_t))table[16])(cpu, 0x80100000u, cpu->pc);", gcc);
    CPUState cpu{};
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 0);
    // The native body was entered, yet the call counts as interpreted, and the in-progress address
    // must be back at zero.
    EXPECT_EQ(overlay_dispatch_stats()->native, 0u);
    EXPECT_EQ(overlay_dispatch_stats()->interpreted, 1u);
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
}

TEST_F(OverlayDispatchTest, AMissIsRememberedUntilAWatchedPageIsWritten)
{
    put_ram_words(0x100000u, leaf_words());
    load_leaf("cpu->gpr[2] = 7;", gcc);
    CPUState cpu{};
    // No library covers this address, so looking it up can only miss.
    const uint32_t elsewhere = 0x80120000u;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, elsewhere), 0);
    // The count from the first miss is kept and checked to be above zero; without that, the zero
    // after the second call would prove nothing. Clearing the list makes the second count stand
    // alone.
    int checked = overlay_checked_region_count();
    overlay_checked_regions_clear();
    EXPECT_EQ(overlay_loader_dispatch(&cpu, elsewhere), 0);
    EXPECT_EQ(overlay_checked_region_count(), 0) << "the negative cache answered without a load attempt";
    EXPECT_GT(checked, 0);

    // The leaf's third word is already 0, so the store changes no content; the write alone ends
    // the remembered miss. It uses psx_write_word because put_ram_words copies straight into RAM,
    // past the guest store path.
    psx_write_word(LEAF + 8, 0); // a store into a watched page
    EXPECT_EQ(overlay_loader_dispatch(&cpu, elsewhere), 0);
    EXPECT_GT(overlay_checked_region_count(), 0) << "a new watched-code generation makes it look again";
}

TEST_F(OverlayDispatchTest, ARestoreForcesEveryCandidateBackToItsCrc)
{
    put_ram_words(0x100000u, leaf_words());
    load_leaf("cpu->gpr[2] = 7;", gcc);
    CPUState cpu{};
    ASSERT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
    // Both counters are read after a first successful call, so the checks below measure only what
    // the restore causes.
    uint64_t recomputes = overlay_dispatch_stats()->crc_recomputes;
    uint64_t fast = overlay_loader_gen_fastpath();
    // RAM is unchanged, so the next call still runs natively, but it must recompute the CRC once
    // and not use the generation fast path. The call after that uses the fast path again.
    overlay_loader_resync_validation_after_restore();
    ASSERT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
    EXPECT_EQ(overlay_dispatch_stats()->crc_recomputes, recomputes + 1);
    EXPECT_EQ(overlay_loader_gen_fastpath(), fast);
    ASSERT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
    EXPECT_EQ(overlay_loader_gen_fastpath(), fast + 1);
}


TEST_F(OverlayDispatchTest, DumpsListNativeCallsNewestFirstAndCloseWhenTheBufferIsSmall)
{
    put_ram_words(0x100000u, leaf_words());
    load_leaf("cpu->gpr[2] = 7;", gcc);
    CPUState cpu{};
    ASSERT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
    ASSERT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);

    char buf[4096];
    // The string is built from the returned length, so a wrong length would spoil the check of the
    // closing characters.
    std::string ring(buf, overlay_loader_dump_native_ring(buf, sizeof buf));
    EXPECT_EQ(ring.rfind("{\"native_exec\":1,\"calls_total\":2,\"would_run\":0,\"in_progress\":\"0x00000000\","
                         "\"recent\":[{\"addr\":\"0x00100000\",",
                         0),
              0u)
        << ring;
    EXPECT_LT(ring.find("\"seq\":2,\"returned\":1"), ring.find("\"seq\":1,\"returned\":1")) << ring;
    EXPECT_EQ(ring.substr(ring.size() - 2), "]}");

    // 200 bytes hold the header and one record. The older record is left out whole and the JSON is
    // still closed.
    char small[200];
    std::string cut(small, overlay_loader_dump_native_ring(small, sizeof small));
    EXPECT_EQ(cut.substr(cut.size() - 2), "]}") << cut;
    EXPECT_EQ(cut.find("\"seq\":1"), std::string::npos) << "room for one record only: " << cut;

    std::string cands(buf, overlay_loader_dump_candidates(buf, sizeof buf));
    char crc[16];
    // One value serves for both the manifest CRC and the live one, because RAM has not changed
    // since the load; hence match is 1.
    std::snprintf(crc, sizeof crc, "0x%08X", ram_crc(0x100000u, 12));
    EXPECT_EQ(cands, std::string("[{\"addr\":\"0x00100000\",\"state\":0,\"nranges\":1,\"crc\":\"") + crc +
                         "\",\"live\":\"" + crc + "\",\"match\":1,\"val_gen\":" +
                         std::to_string(overlay_candidate(0)->val_gen) + ",\"gen\":" +
                         std::to_string(overlay_candidate(0)->val_gen) + ",\"dll\":0,\"diff_passes\":0}]");
    // The KSEG1 address finds the candidate listed under physical 0x00100000. The 18 characters
    // compared next are exactly the length of the expected ending.
    std::string at(buf, overlay_loader_dump_candidates_at(0xA0100000u, buf, sizeof buf));
    EXPECT_EQ(at.rfind("[{\"index\":0,\"addr\":\"0x00100000\"", 0), 0u) << at;
    EXPECT_EQ(at.substr(at.size() - 18), "\"device_touch\":0}]") << at;
}

} // namespace
