// korvane-demo started headless with mod packages in the mods folder beside
// it: a guarded write reaches guest RAM at the demo's entry point, or none
// does when one guard is wrong; a disc-sector patch reaches the guest through
// its CD read; a write is stored again after a savestate load; a legacy
// package's derived disc is built by the xdelta3 decoder, booted, and found
// in the cache the next time. Each package makes the demo end at once where
// its change reaches the guest ("jr $zero" over the first words the guest
// runs), so the program's own end says the change arrived; without it the
// demo runs until it is stopped.
#include "demo_machine.h"
#include "demo_process.h"

#include "dispatch/bios_registry.h"
#include "mips_encode.h"
#include "sha256_text.h"
#include "state/savestate.h"
#include "tools/elf32_reader.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kEntry = 0x80010000u;
constexpr uint32_t kExeHeaderBytes = 2048;
constexpr uint32_t kRawSectorBytes = 2352, kUserSectorBytes = 2048, kUserDataAt = 24;
// jr $zero; nop: the guest's end.
const char kEndHere[] = "0800000000000000";
const char kEnded[] = "korvane runtime: execution completed";
const char kApplied[] = "korvane: applied mod plan ";

Bytes file_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void write_bytes(const fs::path &path, const Bytes &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

Bytes words(std::initializer_list<uint32_t> values)
{
    Bytes bytes;
    for (uint32_t word : values)
        for (int i = 0; i < 4; i++)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return bytes;
}

uint32_t load_word(const Bytes &bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::string hex(const uint8_t *bytes, size_t count)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; i++) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string sha256(const Bytes &bytes)
{
    return sha256_text_of(bytes.data(), bytes.size());
}

// The demo program's stock bytes at a guest address of its text.
std::string stock_at(uint32_t address, size_t count)
{
    const Bytes exe = file_bytes(KORVANE_DEMO_EXE);
    const size_t at = kExeHeaderBytes + (address - kEntry);
    EXPECT_LE(at + count, exe.size());
    return at + count <= exe.size() ? hex(exe.data() + at, count) : std::string();
}

uint32_t demo_symbol(const char *name)
{
    Elf32Image image;
    std::string error;
    EXPECT_TRUE(elf32_read(KORVANE_DEMO_ELF, image, error)) << error;
    const uint32_t address = image.symbol(name);
    EXPECT_NE(address, 0u) << name;
    return address;
}

// The sector of the demo disc whose user data is the program's first text
// bytes (the sector after the PS-X EXE header), by the disc reader's count.
uint32_t text_sector(const Bytes &disc)
{
    const Bytes exe = file_bytes(KORVANE_DEMO_EXE);
    for (size_t lba = 0; (lba + 1) * kRawSectorBytes <= disc.size(); lba++)
        if (std::equal(exe.begin(), exe.begin() + kExeHeaderBytes, disc.begin() + lba * kRawSectorBytes + kUserDataAt))
            return static_cast<uint32_t>(lba + 1);
    ADD_FAILURE() << "no sector holds the program's header";
    return 0;
}

// Runs a program with an argument vector (no shell); its exit status.
int run_program(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A legacy package, version 1.0.0, for the demo's game.
std::string manifest(const std::string &id, const std::string &tables, const std::string &target_keys = "")
{
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
           "\"\n\n[[target]]\ngame_id = \"KRVN-00001\"\n" + target_keys + "\n" + tables;
}

std::string main_exe_patch(uint32_t address, const std::string &expected, const std::string &replace)
{
    return "[[patch]]\ntarget = \"main_exe\"\naddress = " + std::to_string(address) + "\nexpected = \"" + expected +
           "\"\nreplace = \"" + replace + "\"\n";
}

class DemoMods : public ::testing::Test {
protected:
    fs::path mods() const { return p_.app_dir() / "mods"; }
    // The package in installed/, enabled in state.toml.
    void put(const std::string &id, const std::string &manifest_text)
    {
        write_text(mods() / "installed" / id / "1.0.0" / "manifest.toml", manifest_text);
        write_text(mods() / "state.toml", "format_version = 2\n\n[[package]]\nid = \"" + id + "\"\nenabled = true\n");
    }
    bool start(const std::vector<std::string> &env = {}, const std::vector<std::string> &more = {})
    {
        const std::string d = KORVANE_DEMO_DIR;
        std::vector<std::string> args = {"--headless", "--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin"};
        args.insert(args.end(), more.begin(), more.end());
        p_.merge_stderr();
        return p_.start(args, env);
    }
    // Waits until the output holds `line` (after `from`) or the program
    // ends; where it is found, or npos.
    size_t wait_for(const std::string &line, size_t from = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        for (;;) {
            const bool ended = p_.wait_exit(0ms) != -1;
            const size_t at = p_.out().find(line, from);
            if (at != std::string::npos || ended || std::chrono::steady_clock::now() > deadline)
                return at;
            std::this_thread::sleep_for(50ms);
        }
    }
    // The program's own end once the change reached the guest.
    void expect_guest_ended_by_the_mod()
    {
        EXPECT_EQ(p_.wait_exit(180s), 0) << p_.out();
        EXPECT_NE(p_.out().find(kEnded), std::string::npos) << p_.out();
    }

    DemoProcess p_;
};

TEST_F(DemoMods, AGuardedWriteReachesGuestRamAtTheEntryPoint)
{
    put("demo.end-at-entry", manifest("demo.end-at-entry", main_exe_patch(kEntry, stock_at(kEntry, 8), kEndHere)));
    ASSERT_TRUE(start());
    expect_guest_ended_by_the_mod();
    const std::string out = p_.out();
    const size_t applied = out.find(kApplied);
    ASSERT_NE(applied, std::string::npos) << out;
    EXPECT_LT(applied, out.find(kEnded));
    EXPECT_EQ(out.find("rejected"), std::string::npos) << out;
}

TEST_F(DemoMods, OneWrongGuardByteLeavesEveryWriteOutAndTheDemoRuns)
{
    // The first write alone would end the guest at its entry point; the
    // second names one stock byte of wait_vblank wrongly.
    const uint32_t wait = demo_symbol("wait_vblank");
    std::string wrong = stock_at(wait, 4);
    wrong[5] = wrong[5] == '0' ? '1' : '0';  // the third byte
    put("demo.two-writes", manifest("demo.two-writes", main_exe_patch(kEntry, stock_at(kEntry, 8), kEndHere) +
                                                           main_exe_patch(wait, wrong, "00000000")));
    ASSERT_TRUE(start({"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250"}));
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", wait + 2);
    const size_t rejected = wait_for(" rejected at " + std::string(address) +
                                     " (expected-byte guard failed; booting unmodified)\n");
    ASSERT_NE(rejected, std::string::npos) << p_.out();
    // The demo goes on past its entry point: the runtime's next cadence
    // line comes while it runs.
    EXPECT_NE(wait_for("korvane: runtime cadence: ", rejected), std::string::npos) << p_.out();
    EXPECT_EQ(p_.wait_exit(0ms), -1) << "the guest ended: " << p_.out();
    EXPECT_EQ(p_.stop(), 0);
    const std::string out = p_.out();
    EXPECT_EQ(out.find(kApplied), std::string::npos) << out;
    EXPECT_EQ(out.find(kEnded), std::string::npos) << out;
    // Where the guest last stored: the demo's own code, which the first
    // write would have cut off.
    const std::string report = p_.read("psx_last_run_report.json");
    EXPECT_NE(report.find("\"last_store_pc\":\"0x8001"), std::string::npos) << report.substr(0, 400);
}

TEST_F(DemoMods, ADiscSectorPatchReachesTheGuestThroughItsCdRead)
{
    const Bytes disc = file_bytes(std::string(KORVANE_DEMO_DIR) + "/demo.bin");
    const uint32_t sector = text_sector(disc);
    ASSERT_NE(sector, 0u);
    const std::string stock = hex(disc.data() + sector * kRawSectorBytes + kUserDataAt, 8);
    ASSERT_EQ(stock, stock_at(kEntry, 8));
    put("demo.disc-patch",
        manifest("demo.disc-patch", "[[patch]]\ntarget = \"disc_user\"\noffset = " +
                                        std::to_string(uint64_t{sector} * kUserSectorBytes) + "\nexpected = \"" +
                                        stock + "\"\nreplace = \"" + kEndHere + "\"\n"));
    ASSERT_TRUE(start());
    expect_guest_ended_by_the_mod();
    EXPECT_EQ(p_.out().find("rejected"), std::string::npos) << p_.out();
}

// A state saved in this process from the demo running to its tenth frame,
// in the slot folder the program configures for the demo's BIOS and entry,
// with a marker word in otherwise unused RAM that no fresh boot has.
constexpr uint32_t kMarkerAddress = 0x80100000u, kMarker = 0x4B52564Eu;
// Free RAM (zero in a fresh boot and in the state) for the mod's code.
constexpr uint32_t kCaveAddress = 0x80180000u;

class DemoModsSavestate : public DemoMachine {
protected:
    void TearDown() override
    {
        savestate_reset();
        DemoMachine::TearDown();
    }
    void save_running_demo(const fs::path &root)
    {
        const Bytes rom = file_bytes(std::string(KORVANE_DEMO_DIR) + "/demo_bios.bin");
        uint32_t checksum = 0;
        for (size_t i = 0; i + 4 <= rom.size(); i += 4)
            checksum += static_cast<uint32_t>(rom[i]) | static_cast<uint32_t>(rom[i + 1]) << 8 |
                        static_cast<uint32_t>(rom[i + 2]) << 16 | static_cast<uint32_t>(rom[i + 3]) << 24;
        const PsxBiosBackend *bundled = psx_bios_bundled();
        savestate_configure(root.c_str(), checksum, kEntry, psx_bios_image.bundled ? "openbios" : "scph1001",
                            bundled && bundled->image ? bundled->image->image_wordsum : 0);
        mount(std::string(KORVANE_DEMO_DIR) + "/demo.cue");
        bool asked = false;
        on_frame = [&](int) {
            if (!asked && ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_FRAMES) >= 10) {
                psx_write_word(kMarkerAddress, kMarker);
                asked = savestate_request_save(0) != 0;
            } else if (asked && !savestate_pending()) {
                psx_request_return_to_lobby();
            }
        };
        run_from_reset(nullptr, 600);
        ASSERT_TRUE(asked);
        ASSERT_EQ(savestate_slot_exists(0), 1);
    }
};

// The mod: wait_vblank's first two words become a jump to a cave that ends
// the guest when the marker is in RAM, and otherwise runs those two words
// and goes on. A fresh boot runs on with the plan applied; only the state's
// RAM, with the plan stored into it again, ends the guest.
std::string marker_mod(uint32_t wait)
{
    using namespace mips;
    const std::string stock = stock_at(wait, 8);
    const Bytes head = words({j(kCaveAddress), NOP});
    // wait_vblank's own two first words, as the stock bytes hold them.
    const Bytes exe = file_bytes(KORVANE_DEMO_EXE);
    const size_t at = kExeHeaderBytes + (wait - kEntry);
    const uint32_t first = load_word(exe, at), second = load_word(exe, at + 4);
    const Bytes cave = words({lui(T8, kMarkerAddress >> 16), lw(T8, T8, kMarkerAddress & 0xFFFF),
                              lui(T9, kMarker >> 16), ori(T9, T9, kMarker & 0xFFFF), bne(T8, T9, 3), NOP, jr(ZERO),
                              NOP, first, j(wait + 8), second});
    return main_exe_patch(wait, stock, hex(head.data(), head.size())) +
           main_exe_patch(kCaveAddress, std::string(2 * cave.size(), '0'), hex(cave.data(), cave.size()));
}

TEST_F(DemoModsSavestate, AWriteIsStoredAgainAfterASavestateLoad)
{
    DemoProcess p;
    const fs::path cards = p.dir() / "cards";
    save_running_demo(cards);
    const fs::path mods = p.app_dir() / "mods";
    write_text(mods / "installed" / "demo.marker" / "1.0.0" / "manifest.toml",
               manifest("demo.marker", marker_mod(demo_symbol("wait_vblank"))));
    write_text(mods / "state.toml", "format_version = 2\n\n[[package]]\nid = \"demo.marker\"\nenabled = true\n");
    p.merge_stderr();
    const std::string d = KORVANE_DEMO_DIR;
    ASSERT_TRUE(p.start({"--headless", "--disc", d + "/demo.cue", "--bios", d + "/demo_bios.bin", "--memcard-dir",
                         cards.string()},
                        {"PSX_LOAD_SLOT=0"}));
    EXPECT_EQ(p.wait_exit(180s), 0) << p.out();
    const std::string out = p.out();
    // The load stores the plan again as it finishes, then the guest resumes
    // in its frame loop and meets the cave with the marker in RAM.
    const size_t reapplied = out.find(" after savestate restore\n");
    ASSERT_NE(reapplied, std::string::npos) << out;
    EXPECT_NE(out.rfind("korvane: reapplied mod plan ", reapplied), std::string::npos) << out;
    const size_t loaded = out.find("savestate: LOADED slot 0 ", reapplied);
    ASSERT_NE(loaded, std::string::npos) << out;
    EXPECT_LT(loaded, out.find(kEnded)) << out;
    EXPECT_EQ(out.find("rejected"), std::string::npos) << out;
}

TEST_F(DemoMods, ALegacyPackagesDerivedDiscIsBootedThenFoundInTheCache)
{
    const char *decoder = "/usr/bin/xdelta3";
    if (::access(decoder, X_OK) != 0)
        GTEST_SKIP() << "no xdelta3 at " << decoder << " to make and decode the test's delta";
    // The derived disc: the demo disc with the program's first words made
    // the guest's end.
    const fs::path work = p_.dir() / "delta";
    const Bytes stock = file_bytes(std::string(KORVANE_DEMO_DIR) + "/demo.bin");
    Bytes derived = stock;
    const uint32_t sector = text_sector(stock);
    ASSERT_NE(sector, 0u);
    const Bytes end = {0x08, 0, 0, 0, 0, 0, 0, 0};
    std::copy(end.begin(), end.end(), derived.begin() + sector * kRawSectorBytes + kUserDataAt);
    write_bytes(work / "derived.bin", derived);
    const fs::path package = mods() / "installed" / "demo.derived" / "1.0.0";
    fs::create_directories(package);
    ASSERT_EQ(run_program({decoder, "-e", "-f", "-s", std::string(KORVANE_DEMO_DIR) + "/demo.bin",
                           (work / "derived.bin").string(), (package / "disc.vcdiff").string()}),
              0);
    put("demo.derived",
        manifest("demo.derived",
                 "[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                     sha256(file_bytes(package / "disc.vcdiff")) + "\"\noutput_size = " +
                     std::to_string(derived.size()) + "\noutput_sha256 = \"" + sha256(derived) + "\"\n",
                 "disc_sha256 = \"" + sha256(stock) + "\"\n"));

    ASSERT_TRUE(start({std::string("KORVANE_XDELTA3=") + decoder}));
    expect_guest_ended_by_the_mod();
    const std::string built = p_.out();
    EXPECT_NE(built.find("korvane: building derived disc for demo.derived...\n"), std::string::npos) << built;
    const size_t cached_at = built.find("korvane: cached derived disc ");
    ASSERT_NE(cached_at, std::string::npos) << built;
    const std::string cached = built.substr(cached_at + 29, built.find('\n', cached_at) - cached_at - 29);
    EXPECT_EQ(fs::path(cached).parent_path(), mods() / "cache");
    EXPECT_EQ(file_bytes(cached), derived);
    EXPECT_NE(built.find("; mounting private mod cache " + cached + "\n"), std::string::npos) << built;

    // Again, with no decoder to be found: the cached disc boots.
    ASSERT_TRUE(start({"KORVANE_XDELTA3=" + (p_.dir() / "no-decoder").string()}));
    expect_guest_ended_by_the_mod();
    const std::string again = p_.out();
    EXPECT_EQ(again.find("korvane: building derived disc"), std::string::npos) << again;
    EXPECT_NE(again.find("; mounting private mod cache " + cached + "\n"), std::string::npos) << again;
}

}  // namespace
