// Loading native overlay libraries: the refusal sequence, candidate
// registration and chains, pairs, resident shards and the service table.
#include "overlay_fixture.h"

#include "core/interrupts.h"
#include "dispatch/bios_registry.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/interpreter_internal.h"

#include <dlfcn.h>

using namespace overlay_test;

namespace {

// Loads fixture libraries by path through load_one_dll and checks what the loader keeps
// afterwards: candidates, loaded paths, the flush function and the last message. The usual path is
// leaf_manifest, which writes the code to RAM and takes its CRC, then add_library, then the load,
// whose result is 1 for success, 0 for a refusal and -1 for a reused pair. Tests that want stale
// code must change RAM after the manifest is made. The later tests cover chain order, resident
// shards, the interrupt check wrappers and the bad entry report, which share the loader's global
// state.
class OverlayLibraryTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        configure();
        overlay_service_table_fill();
    }
    // Also writes the leaf code to RAM, so each call undoes earlier changes to those 12 bytes and
    // the CRC fits what RAM then holds. The extra text carries further manifest lines, such as a P
    // record.
    std::string leaf_manifest(const std::string &extra = "")
    {
        put_ram_words(0x100000u, leaf_words());
        return manifest_text({{0x80100000u, ram_crc(0x100000u, 12), {{0x80100000u, 12}}}}, extra);
    }
    LibrarySpec leaf_spec(uint32_t marker = 1)
    {
        LibrarySpec spec;
        spec.entries = {0x80100000u};
        spec.marker = marker;
        return spec;
    }
    // Runs the head candidate of the entry and returns the marker it wrote.
    uint32_t run_head(uint32_t entry)
    {
        const OverlayCandidate *c = overlay_candidate(overlay_candidate_find(entry));
        if (!c)
            return 0;
        CPUState cpu = {};
        // Runs the function without looking at the candidate's state; the zeroed CPU state makes a
        // v0 other than 0 the work of the library.
        c->fn(&cpu);
        return cpu.gpr[2];
    }
};

TEST_F(OverlayLibraryTest, LoadsRegistersAndHandsOverTheServiceTable)
{
    const fs::path lib = add_library(gcc, "00100000_1234ABCD.so", leaf_spec(7), leaf_manifest());
    ASSERT_EQ(load_one_dll(lib.c_str(), nullptr), 1);
    ASSERT_EQ(overlay_candidate_count(), 1);
    const OverlayCandidate *c = overlay_candidate(0);
    // The manifest names 0x80100000; the candidate keeps the physical address, and so do its range
    // starts.
    EXPECT_EQ(c->addr, 0x00100000u);
    // Libraries under the gcc folder get tier 2, those under tcc tier 1; the larger number is
    // preferred.
    EXPECT_EQ(c->tier, 2);
    EXPECT_EQ(c->state, OVERLAY_CANDIDATE_VALID);
    EXPECT_EQ(c->range_start[0], 0x00100000u);
    EXPECT_EQ(c->dll, 0);
    EXPECT_NE(overlay_library_flush_fn(0), nullptr);
    EXPECT_EQ(run_head(0x80100000u), 7u);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    EXPECT_EQ(overlay_loader_libraries_with_candidates(), 1);
    EXPECT_TRUE(overlay_library_is_loaded(lib.c_str()));
    EXPECT_TRUE(overlay_exact_entry_test(0x00100000u));
    // The page of the code must be watched for stores: 0x100000 is page 0x100, so bit 0 of word 8.
    EXPECT_TRUE(overlay_watch_bitmap[0x100000u >> 17] & (1u << ((0x100000u >> 12) & 31u)));
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("-> 1 manifest candidates"), std::string::npos);

    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this looks at
    // the loaded copy and opens no second one. It still adds a reference, which the dlclose below
    // gives back.
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto table_of = reinterpret_cast<const void *(*)(void)>(dlsym(h, "fixture_table"));
    // The library must hold the loader's own table, not a copy of it, so the pointers are
    // compared.
    EXPECT_EQ(table_of(), overlay_service_table());
    dlclose(h);

    const OverlayServiceTable *t = overlay_service_table();
    // Slot 7 must be null and the others must be filled; one comparison checks both directions.
    for (int i = 0; i < OVERLAY_SERVICE_SLOTS; i++)
        EXPECT_EQ(t->slot[i] == nullptr, i == 7) << "slot " << i;
    // Libraries reach services by slot number, so a few slots are pinned to their exact function
    // or variable. A reordered table would still pass the null check above.
    EXPECT_EQ(t->slot[0], reinterpret_cast<void *>(overlay_dispatch_call_probed));
    EXPECT_EQ(t->slot[4], reinterpret_cast<void *>(gte_execute));
    EXPECT_EQ(t->slot[9], &g_psx_call_bail);
    EXPECT_EQ(t->slot[42], reinterpret_cast<void *>(psx_game_text_native_ok));
    // Slot 43 does not hold a function but points to a second table of function pointers, of which
    // two places are checked.
    void *const *pgxp = static_cast<void *const *>(t->slot[43]);
    EXPECT_EQ(pgxp[0], reinterpret_cast<void *>(psx_pgxp_load));
    EXPECT_EQ(pgxp[4], reinterpret_cast<void *>(psx_pgxp_cop2));

    // A path already loaded is never opened again by the lazy loader.
    EXPECT_EQ(overlay_loaded_path_count(), 1);
}

TEST_F(OverlayLibraryTest, StaleCodeRegistersAsStale)
{
    const fs::path lib = add_library(gcc, "00100000_1234ABCD.so", leaf_spec(), leaf_manifest());
    // The CRC is already taken, so this change in the third word leaves the manifest describing
    // code that RAM no longer holds.
    memory_get_ram_ptr()[0x100008u] = 0x55;
    // The load still succeeds: the candidate is kept as stale, and only the registered count stays
    // at 0.
    ASSERT_EQ(load_one_dll(lib.c_str(), nullptr), 1);
    EXPECT_EQ(overlay_candidate(0)->state, OVERLAY_CANDIDATE_STALE);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
}

TEST_F(OverlayLibraryTest, RefusalsLeaveNothingRegisteredOrRecorded)
{
    // Each shape function spoils one thing in an otherwise good library or manifest, so the
    // expected message shows which check refused it. The messages are matched as parts of the text
    // because the loader adds details such as the path.
    struct Case {
        const char *why;
        void (*shape)(LibrarySpec &spec, std::string &extra);
        const char *message;
    } cases[] = {
        {"ABI 21", [](LibrarySpec &s, std::string &) { s.abi = 21; }, "ABI/flavor mismatch in "},
        {"no overlay_init", [](LibrarySpec &s, std::string &) { s.has_init = false; }, "no overlay_init in "},
        {"missing export", [](LibrarySpec &s, std::string &) { s.missing_entry = 0x80100000u; },
         "missing func_80100000 -- rejecting whole DLL"},
        {"no cycle flush", [](LibrarySpec &s, std::string &) { s.has_flush = false; },
         "no ABI-v11 cycle flush export in "},
        {"pair id but no P record",
         [](LibrarySpec &s, std::string &) {
             // The library exports a pair id while the manifest text stays without a P record;
             // both sides must have one or neither.
             s.has_pair = true;
             s.pair_id = 5;
         },
         "DLL/manifest pair mismatch in "},
        {"P record but no pair id", [](LibrarySpec &, std::string &e) { e = "P 5\n"; },
         "DLL/manifest pair mismatch in "},
        {"different pair id",
         [](LibrarySpec &s, std::string &e) {
             // Both sides have an id here, but 6 in the library does not equal 5 in the manifest.
             s.has_pair = true;
             s.pair_id = 6;
             e = "P 5\n";
         },
         "DLL/manifest pair mismatch in "},
        {"overlay_init reports failure", [](LibrarySpec &s, std::string &) { s.init_result = -3; },
         "overlay_init failed in "},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        LibrarySpec spec = leaf_spec();
        std::string extra;
        c.shape(spec, extra);
        char name[32];
        // Gives each case a file of its own, from 00100000_00000100.so upwards, so no case meets
        // the library of the one before.
        std::snprintf(name, sizeof name, "00100000_%08X.so", 0x100u + n++);
        const fs::path lib = add_library(gcc, name, spec, leaf_manifest(extra));
        EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 0);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find(c.message), std::string::npos)
            << overlay_loader_last_msg();
        EXPECT_EQ(overlay_candidate_count(), 0);
        // A refused path is not recorded as loaded, and no flush function may stay behind in the
        // first library place.
        EXPECT_EQ(overlay_loaded_path_count(), 0);
        EXPECT_FALSE(overlay_library_is_loaded(lib.c_str()));
        EXPECT_EQ(overlay_library_flush_fn(0), nullptr);
    }
    // No manifest at all.
    const fs::path bare = gcc / "00100000_00000FFF.so";
    // Builds the library alone, without the manifest that add_library would write beside it.
    build_library(bare, leaf_spec());
    EXPECT_EQ(load_one_dll(bare.c_str(), nullptr), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("no/empty manifest "), std::string::npos);
    EXPECT_TRUE(fs::exists(bare));  // files are never deleted
}

// A library the platform loader cannot load is refused with its error; the
// region stays interpreted and the file is left alone.
TEST_F(OverlayLibraryTest, ATruncatedOrNonElfLibraryIsRefusedWithTheLoadersError)
{
    const struct {
        const char *what;
        const char *name;
        void (*spoil)(const fs::path &lib);
    } cases[] = {
        {"truncated", "00100000_00000201.so",
         [](const fs::path &lib) { fs::resize_file(lib, fs::file_size(lib) / 2); }},
        {"not an ELF file", "00100000_00000202.so",
         [](const fs::path &lib) { write_text(lib, "#!/bin/sh\necho this is no library\n"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The library and manifest are complete before the file is spoiled, so the refusal comes
        // from the platform loader and not from an earlier manifest check.
        const fs::path lib = add_library(gcc, c.name, leaf_spec(), leaf_manifest());
        c.spoil(lib);
        EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 0);
        const std::string msg = overlay_loader_last_msg();
        // rfind with position 0 tests for a prefix. The message has to name the library's path in
        // the cache, even though the load itself goes through a descriptor.
        EXPECT_EQ(msg.rfind("dlopen(" + lib.string() + ") failed: ", 0), 0u) << msg;
        EXPECT_EQ(overlay_candidate_count(), 0);
        EXPECT_FALSE(overlay_library_is_loaded(lib.c_str()));
        EXPECT_TRUE(fs::exists(lib));
    }
}

// The library is opened by a walk of descriptors from the cache root and
// loaded through the descriptor: what was checked is what runs. A library
// reached through a folder named by a link is never opened, even when the
// folder the link names is the player's own.
TEST_F(OverlayLibraryTest, TheLibraryIsLoadedThroughTheDescriptorItWasCheckedOn)
{
    const fs::path lib = add_library(gcc, "00100000_00000301.so", leaf_spec(7), leaf_manifest());
    int trusted = 0;
    char why[256];
    void *handle = overlay_library_open_checked(lib.c_str(), &trusted, why, sizeof why);
    ASSERT_NE(handle, nullptr) << why;
    EXPECT_EQ(trusted, 1);
    Dl_info info{};
    void *abi = psx_overlay_posix_library_symbol(handle, "overlay_abi");
    // dladdr reports the name under which the library was loaded; a name below /proc/self/fd/
    // shows that the descriptor was used and the path was not opened a second time.
    ASSERT_TRUE(abi && dladdr(abi, &info));
    EXPECT_EQ(std::string(info.dli_fname).rfind("/proc/self/fd/", 0), 0u) << info.dli_fname;
    psx_overlay_posix_library_close(handle);

    // The tier folder swapped for a link to a private copy of itself.
    const fs::path copy = tmp / "copy";
    // The same files stay reachable under the same path, so only the link can be the reason for
    // the refusal.
    fs::rename(gcc, copy);
    fs::create_directory_symlink(copy, gcc);
    EXPECT_EQ(overlay_library_open_checked(lib.c_str(), &trusted, why, sizeof why), nullptr);
    // The flag still holds 1 from the first call, so this also checks that a refusal writes it
    // back to 0.
    EXPECT_EQ(trusted, 0);
    EXPECT_STREQ(why, "is a symbolic link");
    // The normal load path must refuse for the same reason and pass it on in its message.
    EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("refused: is a symbolic link"), std::string::npos)
        << overlay_loader_last_msg();
}

TEST_F(OverlayLibraryTest, HigherTierHeadsTheChainThenTheNewest)
{
    const fs::path g1 = add_library(gcc, "00100000_00000001.so", leaf_spec(1), leaf_manifest());
    const fs::path t1 = add_library(tcc, "00100000_00000002.so", leaf_spec(2), leaf_manifest());
    ASSERT_EQ(load_one_dll(g1.c_str(), nullptr), 1);
    ASSERT_EQ(load_one_dll(t1.c_str(), nullptr), 1);
    EXPECT_EQ(run_head(0x00100000u), 1u);  // gcc stays ahead of the later tcc library
    const fs::path g2 = add_library(gcc, "00100000_00000003.so", leaf_spec(3), leaf_manifest());
    ASSERT_EQ(load_one_dll(g2.c_str(), nullptr), 1);
    EXPECT_EQ(run_head(0x00100000u), 3u);  // the newer of one tier leads

    // Follows the next links from the head until a negative index. The n < 3 limit protects the
    // array and ends the loop even if the chain ran in a circle.
    int order[3], n = 0;
    for (int ci = overlay_candidate_find(0x00100000u); ci >= 0 && n < 3; ci = overlay_candidate(ci)->next)
        order[n++] = ci;
    ASSERT_EQ(n, 3);
    // Candidate indices follow the load order: g1 is 0, t1 is 1 and g2 is 2. The chain is 2, 0, 1:
    // g2 goes ahead of g1 in the same tier, and t1 stays behind both.
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[2], 1);
    EXPECT_EQ(overlay_candidate(order[2])->tier, 1);
    EXPECT_EQ(overlay_loader_libraries_with_candidates(), 3);
}

TEST_F(OverlayLibraryTest, IdenticalPairIsReusedNotRegisteredTwice)
{
    LibrarySpec spec = leaf_spec();
    spec.has_pair = true;
    spec.pair_id = 0xABCDEF0123ull;
    // The P record is hexadecimal without a prefix and must equal pair_id above, or the first load
    // would already be refused.
    const std::string manifest = leaf_manifest("# korvane overlay provenance hosted-v1\nP ABCDEF0123\n");
    const fs::path a = add_library(gcc, "00100000_00000001.so", spec, manifest);
    const fs::path b = add_library(gcc, "00100000_00000002.so", spec, manifest);
    ASSERT_EQ(load_one_dll(a.c_str(), nullptr), 1);
    // The result -1 tells a reused pair from a refusal. The second path still counts as loaded,
    // while the candidate count stays at 1.
    EXPECT_EQ(load_one_dll(b.c_str(), nullptr), -1);
    EXPECT_EQ(overlay_candidate_count(), 1);
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_TRUE(overlay_library_is_loaded(b.c_str()));
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("validated duplicate overlay pair in "), std::string::npos);
}

TEST_F(OverlayLibraryTest, FunctionsFailingTheStructuralCheckAreSkipped)
{
    // The first record's range is written physically: it parses (it is not the
    // last record) but never registers.
    put_ram_words(0x100000u, leaf_words());
    put_ram_words(0x0u, leaf_words());
    LibrarySpec spec;
    spec.entries = {0x80100000u, 0x80000000u};
    // The first function's entry is in KSEG0 but its range is physical, so the entry does not lie
    // in the range. Lengths are hexadecimal: C is 12 bytes. One bad function does not refuse the
    // library; the other still registers.
    const fs::path lib = add_library(gcc, "00100000_00000001.so", spec,
                                     "F 80100000 0\nR 00100000 C\nF 80000000 0\nR 80000000 C\n");
    EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 1);
    ASSERT_EQ(overlay_candidate_count(), 1);
    // Address 0 is the physical form of the entry 0x80000000, so 0 is a real address here and must
    // not be taken for an empty candidate.
    EXPECT_EQ(overlay_candidate(0)->addr, 0u);
    EXPECT_EQ(overlay_candidate_find(0x00100000u), -1);
}

TEST_F(OverlayLibraryTest, ResidentShardsArePreloaded)
{
    add_library(gcc, "00100000_00000001.so", leaf_spec(), leaf_manifest());
    // The marker file shares the library's stem. The tcc library has none, so the preload leaves
    // it alone although its code matches RAM as well.
    write_text(gcc / "00100000_00000001.resident", "korvane bios resident shard v1");
    add_library(tcc, "00100000_00000002.so", leaf_spec(), leaf_manifest());
    scan_cache_dir();
    load_bios_resident_shards();
    EXPECT_EQ(overlay_loaded_path_count(), 1);
    EXPECT_EQ(overlay_candidate_count(), 1);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "preloaded 1 exact-guarded BIOS resident shard(s), 1 candidates");
    // A second preload must not register the shard again.
    load_bios_resident_shards();
    EXPECT_EQ(overlay_candidate_count(), 1);
}

TEST(OverlayPaths, ComponentMatchIgnoresCaseAndSeparators)
{
    // A component has to match in full between separators, either slash or backslash: gccx and
    // xgcc fail, and a string without separators is one component.
    EXPECT_TRUE(path_component_eq("/c/GCC/x.so", "gcc"));
    EXPECT_TRUE(path_component_eq("c\\tcc\\x.so", "tcc"));
    EXPECT_FALSE(path_component_eq("/c/gccx/x.so", "gcc"));
    EXPECT_FALSE(path_component_eq("/c/xgcc/x.so", "gcc"));
    EXPECT_TRUE(path_component_eq("gcc", "gcc"));
}

TEST_F(OverlayLibraryTest, InterruptCheckRateLimitLetsEveryThirdCallThrough)
{
    OverlayIrqPolicy *p = overlay_irq_policy();
    p->suppress = 1;
    p->rate_limit = 3;
    // The interrupt registers are globals shared with other tests, so they are saved here and put
    // back at the end.
    const uint32_t saved_stat = i_stat, saved_mask = i_mask;
    i_stat = 0;
    i_mask = 0;
    CPUState cpu = {};
    // The calls alternate between the two wrappers, five to one and four to the other, yet the
    // limit counts them together: of 9 calls, 3 pass and 6 are suppressed.
    for (int i = 0; i < 9; i++) {
        if (i % 2)
            overlay_ci_wrapper(&cpu);
        else
            overlay_ci_at_wrapper(&cpu, 0x80100000u);
    }
    EXPECT_EQ(p->skip_suppressed, 6u);
    EXPECT_EQ(p->skip_nothing_pending, 3u);  // past suppression, nothing pending

    p->suppress = 0;
    // The interrupt registers are still 0, yet a call inside a unit is counted as a unit skip.
    p->unit_depth = 1;
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(p->skip_unit, 1u);
    p->unit_depth = 0;

    // Bit 2 is the CD-ROM interrupt, now pending and enabled, and no other is. With
    // cdrom_only_suppress set, the call is counted with the suppressed ones, which makes 7.
    i_stat = 4;
    i_mask = 4;
    p->cdrom_only_suppress = 1;
    overlay_ci_wrapper(&cpu);
    EXPECT_EQ(p->skip_suppressed, 7u);
    p->cdrom_only_suppress = 0;
    overlay_ci_wrapper(&cpu);  // status register lacks IEc and IM2
    EXPECT_EQ(p->skip_status, 1u);
    // No call in this test got as far as entering the interrupt handler.
    EXPECT_EQ(p->entered, 0u);
    i_stat = saved_stat;
    i_mask = saved_mask;
}

TEST_F(OverlayLibraryTest, BadEntryReportIsKeptForTheDispatch)
{
    CPUState cpu = {};
    psx_native_bad_entry(&cpu, 0x77u, 0x80100008u);
    uint32_t owner = 0, pc = 0;
    uint64_t count = 0;
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(owner, 0x77u);
    EXPECT_EQ(pc, 0x80100008u);
    EXPECT_EQ(count, 1u);
    // Taking the flag also clears it, so one report is acted on once; the second call returns
    // false.
    EXPECT_TRUE(overlay_loader_take_bad_entry_flag());
    EXPECT_FALSE(overlay_loader_take_bad_entry_flag());
}

}  // namespace
