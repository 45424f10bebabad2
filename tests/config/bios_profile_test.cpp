// BIOS profile reader: fields, defaults, ROM search by model token and refusals.
#include "config/bios_profile.h"

#include "frontend/bios_resolve.h"
#include "temp_dir.h"

#include <sys/stat.h>

namespace KorvaneV4 {
namespace {

// Tests on this fixture put a profile in a temporary project folder and check what
// load_bios_config makes of it. SetUp lays down the root marker and the profiles folder, load()
// writes the text and reads it back, and error_of() turns a refusal into its message so that it
// can be compared with the path from where(). The ROM search tests also create image files, since
// the resolved path depends on what is on disk. The final test needs no project and calls the
// search helpers directly.
class BiosProfileRead : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The profile lies one level down in profiles/, yet roms, seeds and output are expected
        // relative to this folder, so the marker decides every resolved path below.
        write(path("CMakeLists.txt"), "");  // project root marker
        // The FIFO test calls mkfifo straight into this folder, and mkfifo makes no parent
        // folders.
        std::filesystem::create_directories(path("profiles"));
    }
    BiosProfile load(const std::string &text)
    {
        write(path("profiles/bios.toml"), text);
        return load_bios_config(path("profiles/bios.toml"));
    }
    std::string error_of(const std::string &text)
    {
        // The loaded profile is dropped; text that is accepted yields "(no error)", which some
        // checks below compare against.
        return error_of_call([&] { load(text); });
    }
    std::string where() const { return path("profiles/bios.toml").string(); }
};

// Later tests search this text for the rom, load_address and text_size values and replace them by
// fixed lengths (17, 12 and 9 characters), so a change here must be carried there. It ends inside
// [recompiler], so a bare key appended to it lands in that table.
const char *kMinimal = "[program]\nname = \"SCPH-1001\"\nrom = \"roms/SCPH1001.BIN\"\n"
                       "load_address = \"0xBFC00000\"\ntext_size = \"0x80000\"\n"
                       "[recompiler]\nseeds = \"seeds/bios.txt\"\n";

// Opening a FIFO for reading blocks until a writer appears, and none does here, so the reader has
// to look at the file type before it opens the path.
TEST_F(BiosProfileRead, AFifoIsRefusedNotWaitedOn)
{
    ASSERT_EQ(::mkfifo(where().c_str(), 0600), 0);
    EXPECT_TRUE(in_child([&] {
        return error_of_call([&] { load_bios_config(where()); }) ==
               "cannot read " + where() + ": not a regular file";
    }));
}

TEST_F(BiosProfileRead, MinimalProfileGetsItsDefaults)
{
    BiosProfile p = load(kMinimal);
    EXPECT_EQ(p.config_path, path("profiles/bios.toml"));
    EXPECT_EQ(p.project_root, dir_);
    EXPECT_EQ(p.name, "SCPH-1001");
    EXPECT_EQ(p.id, "");
    EXPECT_EQ(p.image_path, path("roms/SCPH1001.BIN"));  // missing, nothing found: kept
    EXPECT_EQ(p.load_address, 0xBFC00000u);
    // The profile gives no entry_pc, so it follows load_address.
    EXPECT_EQ(p.entry_pc, 0xBFC00000u);
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_EQ(p.seeds_path, path("seeds/bios.txt"));
    EXPECT_EQ(p.out_dir, path("generated"));
    EXPECT_TRUE(p.strict);
    // The stem comes from the rom file name, not from the program name, which is why it has no
    // hyphen.
    EXPECT_EQ(p.out_stem, "SCPH1001");
    EXPECT_EQ(p.shell_entry_phys, 0u);
    EXPECT_EQ(p.deliver_event_ret, 0u);
    EXPECT_TRUE(p.bios_vectors.empty());
}

TEST_F(BiosProfileRead, FullProfileReadsEveryTable)
{
    // Both [game] and [program] are present to show that [program] wins. Hex values appear with
    // and without the 0x prefix, and the image is given by exe instead of rom.
    BiosProfile p = load(
        "[game]\nname = \"ignored\"\n"
        "[program]\nname = \"OpenBIOS\"\nid = \"openbios\"\nexe = \"out/\"\nload_address = \"BFC00000\"\n"
        "entry_pc = \"0xBFC00100\"\ntext_size = \"0x10000\"\n"
        "[program.image]\nsha256 = \"abc\"\nredistributable = true\n"
        "[recompiler]\nseeds = \"s.txt\"\nout_dir = \"gen/bios\"\nstrict = false\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
        "table_count = 4294967297\n"
        "[[recompiler.bios_aliases]]\nram_addr = \"0x80001000\"\ntarget_key = \"0x1FC01000\"\n"
        "[recompiler.address_model]\nnormalize_mask = \"0x1FFFFFFF\"\n"
        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = \"3\"\n"
        "runtime_base = \"4\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
        "[[recompiler.install_slots]]\nram_addr = \"0x500\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"0x600\"\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"0x30000\"\n");
    EXPECT_EQ(p.name, "OpenBIOS");
    EXPECT_EQ(p.id, "openbios");
    EXPECT_EQ(p.entry_pc, 0xBFC00100u);
    EXPECT_EQ(p.image_sha256, "abc");
    EXPECT_TRUE(p.redistributable);
    EXPECT_FALSE(p.strict);
    EXPECT_EQ(p.out_dir, path("gen/bios"));
    EXPECT_EQ(p.out_stem, "");  // the exe text ends with a separator
    ASSERT_EQ(p.bios_vectors.size(), 1u);
    EXPECT_EQ(p.bios_vectors[0].index_reg, 9u);
    // The text holds 4294967297, which is 2^32 + 1, so cutting it to 32 bits leaves 1 and the
    // value is not refused.
    EXPECT_EQ(p.bios_vectors[0].table_count, 1u);  // low 32 bits
    EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0u);
    ASSERT_EQ(p.bios_aliases.size(), 1u);
    EXPECT_EQ(p.bios_aliases[0].target_key, 0x1FC01000u);
    ASSERT_EQ(p.address_copies.size(), 1u);
    EXPECT_TRUE(p.address_copies[0].dispatch_key_is_ram);
    EXPECT_TRUE(p.address_copies[0].kernel_bless);
    EXPECT_EQ(p.address_copies[0].runtime_base, 4u);
    EXPECT_EQ(p.install_slots, (std::vector<uint32_t>{0x500, 0x600}));
    EXPECT_EQ(p.shell_entry_phys, 0x30000u);
    // The [recompiler.runtime_exports] table is present but lacks this key, so an absent export
    // reads as 0 even beside one that is set.
    EXPECT_EQ(p.deliver_event_ret, 0u);
}

TEST_F(BiosProfileRead, MissingRomIsFoundByModelTokenBesideItThenInBios)
{
    std::filesystem::create_directories(path("roms/bios"));
    write(path("roms/bios/scph1001.rom"), "x");
    write(path("roms/scph1001.txt"), "x");  // wrong extension
    const std::string text = std::string(kMinimal);
    // Each call rewrites the profile and loads it again, so the result reflects the files on disk
    // at that moment.
    auto with_rom = [&](const std::string &rom) {
        std::string t = text;
        t.replace(t.find("roms/SCPH1001.BIN"), 17, rom);
        return load(t).image_path;
    };
    // The named file does not exist, so its token SCPH1001 is searched for without regard to case.
    // The only match beside it has the wrong extension, which sends the search on to the bios
    // subfolder.
    EXPECT_EQ(with_rom("roms/psx-scph1001.bin"), path("roms/bios/scph1001.rom"));
    // With a match in both places, the one beside the missing file must win.
    write(path("roms/SCPH1001.BIN"), "x");
    EXPECT_EQ(with_rom("roms/psx-scph1001.bin"), path("roms/SCPH1001.BIN"));
    std::filesystem::create_directories(path("roms/dir-scph1001.bin"));  // a folder is searched for too
    // The path exists but is a folder, so it does not count as the image, and the search must also
    // pass over it although its name carries the token.
    EXPECT_EQ(with_rom("roms/dir-scph1001.bin"), path("roms/SCPH1001.BIN"));
    // No file carries the token SCPH5502, so the path stays as the profile wrote it.
    EXPECT_EQ(with_rom("roms/SCPH5502.BIN"), path("roms/SCPH5502.BIN"));
}

TEST_F(BiosProfileRead, RefusalsNameTheProfile)
{
    const std::string w = where();
    // rfind(prefix, 0) == 0 means "starts with", so the rest of the message may change without
    // failing the test.
    EXPECT_EQ(error_of(std::string(kMinimal) + "[runtime]\nx = 1\n").rfind(
                  w + ": a BIOS profile has no [runtime] block \u2014 it describes an image", 0),
              0u);
    EXPECT_EQ(error_of("[recompiler]\nseeds = \"s\"\n"), w + ": missing [program] (or [game]) block");
    // This text lacks [recompiler] as well, so it also fixes the order of the checks: the image
    // field is reported first. The next two texts each supply what the one before was refused for.
    EXPECT_EQ(error_of("[program]\nname = \"x\"\n"), w + ": [program] missing 'rom' or 'exe' field");
    EXPECT_EQ(error_of("[program]\nname = \"x\"\nrom = \"r.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n"),
              w + ": missing [recompiler] block");
    EXPECT_EQ(error_of("[program]\nname = \"x\"\nrom = \"r.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n"
                       "[recompiler]\n"),
              w + ": [recompiler] missing 'seeds' field");
    EXPECT_EQ(error_of(std::string(kMinimal) + "[recompiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\"\n"),
              w + ": address_model.normalize_mask must be 0x1FFFFFFF");
    // The key is matched by exact case: "ram" is accepted in the full profile above, "RAM" is not.
    EXPECT_EQ(error_of(std::string(kMinimal) +
                       "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                       "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"RAM\"\n"),
              w + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'");
    // This message names the field and not the profile, unlike its neighbours, so it is compared
    // without the path in front.
    EXPECT_EQ(error_of(std::string(kMinimal).replace(std::string(kMinimal).find("\"0x80000\""), 9, "\"xyz\"")),
              "config field 'program.text_size': expected hex string, got 'xyz' (stoul)");
    EXPECT_EQ(error_of("[program\n").rfind("TOML syntax error in " + w + ": ", 0), 0u);
    EXPECT_NE(error_of(std::string(kMinimal).replace(std::string(kMinimal).find("\"0xBFC00000\""), 12, "1")),
              "(no error)");  // an integer where hex text belongs
    EXPECT_NE(error_of(std::string(kMinimal) + "strict = \"yes\"\n"), "(no error)");
    // This line proves that the call throws; the try block below would pass silently if it did
    // not, and only compares the text.
    EXPECT_THROW(load_bios_config(path("nope.toml")), std::runtime_error);
    try {
        load_bios_config(path("nope.toml"));
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + path("nope.toml").string());
    }
}

TEST(BiosSearch, ModelTokenAndFolderScan)
{
    EXPECT_EQ(bios_model_token("bios/SCPH1001.BIN"), "SCPH1001");
    EXPECT_EQ(bios_model_token("psx-scph1001.rom"), "SCPH1001");
    // Only the part after the hyphen becomes the token, so a hyphenated model name is searched for
    // by its number alone.
    EXPECT_EQ(bios_model_token("SCPH-1001.BIN"), "1001");
    EXPECT_EQ(bios_model_token("dir/"), "");
    // An empty token must match nothing; taken as a substring, it would match every file name.
    EXPECT_TRUE(find_bios_in_folder("", ".").empty());
    EXPECT_TRUE(find_bios_in_folder("SCPH1001", "/nonexistent/folder").empty());
}

}  // namespace
}  // namespace KorvaneV4
