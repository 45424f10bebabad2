// boot_state_test.cpp: the container's byte format, its round trips through
// every sink, the two-phase load with its refusals (each leaving the machine
// byte for byte as it was) and the sections a load accepts, ignores or skips.
#include "state_fixture.h"

#include "devices/cdrom_section.h"
#include "state/boot_state_internal.h"

#include "temp_cwd.h"

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

std::string stderr_of(const std::function<void()> &fn)
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

// A compressed section's payload inflated with zlib's own uncompress.
Bytes inflate_payload(const Bytes &c, const SectionAt &s)
{
    const uint32_t raw = get_u32(c, s.header_at + 16);
    Bytes out(raw);
    uLongf out_len = raw;
    EXPECT_EQ(uncompress(out.data(), &out_len, c.data() + s.header_at + 20, (uLong)(s.length - 4)), Z_OK);
    EXPECT_EQ(out_len, raw);
    return out;
}

} // namespace

using BootStateFormat = MachineState;

TEST_F(BootStateFormat, HeaderAndSectionOrderAreFixed)
{
    paint(11);
    const Bytes c = save_compressed();
    const uint32_t want[9] = {0x50535842u, 7, kBios, kEntry, 0xE4839529u, 22, 10, 16, 0};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(get_u32(c, 4 * i), want[i]) << "header word " << i;

    const std::vector<SectionAt> all = walk(c);
    const uint32_t order[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14};
    ASSERT_EQ(all.size(), 16u);
    size_t end = 0;
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(::testing::Message() << "section " << all[i].id);
        EXPECT_EQ(all[i].id, order[i]);
        if (all[i].flag == 0) {
            EXPECT_LT(all[i].length, 256u) << "payloads of 256 bytes and more are compressed";
        } else {
            ASSERT_EQ(all[i].flag, 1u);
            const uint32_t raw = get_u32(c, all[i].header_at + 16);
            EXPECT_GE(raw, 256u);
            EXPECT_EQ(inflate_payload(c, all[i]).size(), raw);
        }
        end = all[i].header_at + 16 + all[i].length;
    }
    EXPECT_EQ(end, c.size());
}

TEST_F(BootStateFormat, RawBufferIsPlainFramingOf292BytesAroundThePayloads)
{
    paint(12);
    const Bytes raw = save_raw();
    const std::vector<SectionAt> all = walk(raw);
    ASSERT_EQ(all.size(), 16u);
    uint64_t payloads = 0;
    for (const SectionAt &s : all) {
        EXPECT_EQ(s.flag, 0u) << "section " << s.id;
        payloads += s.length;
    }
    EXPECT_EQ(raw.size(), 292u + payloads);
    // The fixed payloads as the machine holds them.
    const SectionAt *ram = find_section(all, 2);
    ASSERT_NE(ram, nullptr);
    ASSERT_EQ(ram->length, (uint64_t)PSX_RAM_SIZE);
    EXPECT_EQ(std::memcmp(raw.data() + ram->header_at + 16, memory_get_ram_ptr(), PSX_RAM_SIZE), 0);
    const SectionAt *cpu_s = find_section(all, 1);
    ASSERT_EQ(cpu_s->length, 524u);
    EXPECT_EQ(get_u32(raw, cpu_s->header_at + 16 + 32 * 4), cpu.pc) << "word 32 is the transfer PC";
    EXPECT_EQ(get_u64(raw, find_section(all, 6)->header_at + 16), psx_cycle_count);
}

TEST_F(BootStateFormat, CompressionStartsAt256BytesInAFileAndNeverInARawBuffer)
{
    struct Case {
        size_t bytes;
        int raw;
        uint32_t flag;
    };
    const Case cases[] = {{255, 0, 0}, {256, 0, 1}, {256, 1, 0}, {0, 0, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.bytes << " bytes, raw " << k.raw);
        Bytes payload(k.bytes, 0x5A);
        bs_sink sink = {nullptr, nullptr, 0, 0, k.raw};
        ASSERT_EQ(boot_state_write_section(&sink, 77, payload.data(), payload.size()), 1);
        Bytes out(sink.data, sink.data + sink.used_bytes);
        free(sink.data);
        EXPECT_EQ(get_u32(out, 0), 77u);
        EXPECT_EQ(get_u32(out, 4), k.flag);
        if (k.flag == 0)
            EXPECT_EQ(out.size(), 16 + k.bytes) << "plain, or only the header for an empty payload";
        else {
            Bytes framed(BOOT_STATE_HEADER_BYTES, 0);
            framed.insert(framed.end(), out.begin(), out.end());
            SectionAt s = walk(framed)[0];
            Bytes inflated = inflate_payload(framed, s);
            EXPECT_EQ(inflated, payload);
        }
    }
}

TEST_F(BootStateFormat, BufferSinkGrowsFrom256KiBByDoubling)
{
    bs_sink sink = {nullptr, nullptr, 0, 0, 1};
    Bytes chunk(100 * 1024, 1);
    ASSERT_EQ(bs_write(&sink, chunk.data(), chunk.size()), 1);
    EXPECT_EQ(sink.capacity_bytes, 256u * 1024u);
    ASSERT_EQ(bs_write(&sink, chunk.data(), chunk.size()), 1);
    ASSERT_EQ(bs_write(&sink, chunk.data(), chunk.size()), 1);
    EXPECT_EQ(sink.capacity_bytes, 512u * 1024u);
    EXPECT_EQ(sink.used_bytes, 3 * chunk.size());
    free(sink.data);
}

// ---- round trips -----------------------------------------------------------

using BootStateLoad = MachineState;

TEST_F(BootStateLoad, FileCompressedAndRawContainersRestoreTheSavedMachine)
{
    paint(21);
    const CPUState saved_cpu = cpu;
    const Bytes raw = save_raw();
    const Bytes compressed = save_compressed();
    TempCwd dir;
    const std::string path = "slot.pst";
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);

    for (int form = 0; form < 3; form++) {
        SCOPED_TRACE(form == 0 ? "file" : form == 1 ? "compressed buffer" : "raw buffer");
        paint(22 + form); // another machine entirely
        ASSERT_NE(save_raw(), raw);
        int ok = form == 0   ? boot_state_load(path.c_str(), kBios, kEntry, &cpu)
                 : form == 1 ? boot_state_load_buffer(compressed.data(), compressed.size(), kBios, kEntry, &cpu)
                             : boot_state_load_buffer(raw.data(), raw.size(), kBios, kEntry, &cpu);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(save_raw(), raw);
        EXPECT_EQ(std::memcmp(cpu.gpr, saved_cpu.gpr, sizeof cpu.gpr), 0);
        EXPECT_EQ(cpu.pc, saved_cpu.pc);
    }
}

TEST_F(BootStateLoad, PrepareStagesWithoutApplyingAndCommitApplies)
{
    paint(31);
    const Bytes raw = save_raw();
    const uint32_t pc = cpu.pc;
    paint(32);
    const Bytes before = snapshot_with_cpu();

    ASSERT_EQ(boot_state_prepare_buffer(raw.data(), raw.size(), kBios, kEntry), 1);
    EXPECT_EQ(boot_state_staged_pc(), pc);
    EXPECT_EQ(snapshot_with_cpu(), before) << "phase 1 touches nothing";
    boot_state_discard();
    EXPECT_EQ(boot_state_staged_pc(), 0u);
    EXPECT_EQ(boot_state_commit(&cpu), 0) << "nothing staged";
    EXPECT_EQ(snapshot_with_cpu(), before);

    ASSERT_EQ(boot_state_prepare_buffer(raw.data(), raw.size(), kBios, kEntry), 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(boot_state_commit(&cpu), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("savestate: load_timing read=0.0 inflate="), std::string::npos) << out;
    EXPECT_NE(out.find("(file=" + std::to_string(raw.size()) + ")"), std::string::npos) << out;
    EXPECT_EQ(save_raw(), raw);
    EXPECT_EQ(cpu.pc, pc);
}

// Guest time the devices have not been brought to yet, as between two
// services: the container holds the devices at its own cycle count, so a
// load resumes them where the saved run had them, not that far behind.
TEST_F(BootStateLoad, AContainerHoldsTheDevicesAtItsCycleCount)
{
    psx_devices_service_to_now();
    const uint32_t since_vblank = interrupts_get_cycles_since_vblank();
    psx_cycle_count += 1000;
    const Bytes saved = save_raw();
    psx_devices_service_to_now();
    ASSERT_EQ(interrupts_get_cycles_since_vblank(), since_vblank + 1000);

    paint(41);
    ASSERT_EQ(boot_state_load_buffer(saved.data(), saved.size(), kBios, kEntry, &cpu), 1);
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), since_vblank + 1000);
}

// ---- refusals ----------------------------------------------------------------

using BootStateRefusal = MachineState;

TEST_F(BootStateRefusal, HeaderMismatchesPrintTheirReasonsOnOneLine)
{
    paint(41);
    const Bytes good = save_raw();
    struct Case {
        const char *what;
        size_t word;
        uint32_t value;
        uint32_t bios, entry;
        const char *line;
    };
    const Case cases[] = {
        {"bios and entry", 0, 0, 0x11111111u, 0x80020000u,
         "boot_state: reject — bios=1234ABCD(want 11111111),entry=80010000(want 80020000)\n"},
        {"version 8", 1, 8, kBios, kEntry, "boot_state: reject — version=8(want 7..7)\n"},
        {"ABI 21", 5, 21, kBios, kEntry, "boot_state: reject — abi_tag=21(want 22)\n"},
        {"magic", 0, 0x4A4A4A4Au, kBios, kEntry, "boot_state: reject — magic=4A4A4A4A(want 50535842)\n"},
        {"codegen", 4, 1, kBios, kEntry, "boot_state: reject — codegen_hash=00000001(want E4839529)\n"},
        {"codegen version", 6, 9, kBios, kEntry, "boot_state: reject — codegen_ver=9(want 10)\n"},
    };
    paint(42);
    const Bytes before = snapshot_with_cpu();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Bytes c = good;
        if (k.value)
            put_u32(c, 4 * k.word, k.value);
        int ok = 1;
        EXPECT_EQ(stderr_of([&] { ok = boot_state_load_buffer(c.data(), c.size(), k.bios, k.entry, &cpu); }),
                  k.line);
        EXPECT_EQ(ok, 0);
    }
    EXPECT_EQ(snapshot_with_cpu(), before);
}

TEST_F(BootStateRefusal, CheckBufferReportsShortLargeAndBadHeaders)
{
    char reason[256] = "stale";
    Bytes tiny(35, 0);
    EXPECT_EQ(boot_state_check_buffer(tiny.data(), tiny.size(), kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing_or_truncated");
    EXPECT_EQ(boot_state_check_buffer(tiny.data(), (size_t)BOOT_STATE_MAX_BYTES + 1, kBios, kEntry, reason,
                                      sizeof reason),
              0);
    EXPECT_STREQ(reason, "too_large");
    BootStateHeader h;
    EXPECT_EQ(boot_state_parse_header(nullptr, 100, &h), 0);
    EXPECT_EQ(boot_state_parse_header(tiny.data(), 35, &h), 0);

    char small[12] = "";
    boot_state_append_reason(small, sizeof small, "first");
    boot_state_append_reason(small, sizeof small, "");
    boot_state_append_reason(small, sizeof small, "second");
    EXPECT_STREQ(small, "first,secon") << "cut at the buffer, never past it";
    boot_state_append_reason(small, sizeof small, "third");
    EXPECT_STREQ(small, "first,secon") << "a full buffer takes nothing";
}

// Every fixture is a good container with one fault; the machine and the CPU
// context must come out of each refused load exactly as they went in.
TEST_F(BootStateRefusal, HostileContainersLeaveTheMachineByteIdentical)
{
    paint(51);
    const Bytes raw = save_raw();
    const Bytes packed = save_compressed();
    const std::vector<SectionAt> rs = walk(raw), ps = walk(packed);
    auto raw_at = [&](uint32_t id) { return *find_section(rs, id); };
    auto packed_at = [&](uint32_t id) { return *find_section(ps, id); };
    auto without = [&](uint32_t id) {
        std::vector<Bytes> secs;
        for (const SectionAt &s : rs)
            if (s.id != id)
                secs.push_back(section_bytes(raw, s));
        return assemble(raw, secs, 16);
    };
    auto with_payload = [&](uint32_t id, const Bytes &payload) {
        std::vector<Bytes> secs;
        for (const SectionAt &s : rs)
            secs.push_back(s.id == id ? plain_section(id, payload) : section_bytes(raw, s));
        return assemble(raw, secs, 16);
    };
    auto payload_of = [&](uint32_t id) {
        const SectionAt s = raw_at(id);
        return Bytes(raw.begin() + (long)(s.header_at + 16), raw.begin() + (long)(s.header_at + 16 + s.length));
    };
    auto patched = [&](uint32_t id, size_t at, uint32_t value) {
        Bytes p = payload_of(id);
        put_u32(p, at, value);
        return with_payload(id, p);
    };
    auto patched_u8 = [&](uint32_t id, size_t at, uint8_t value) {
        Bytes p = payload_of(id);
        p[at] = value;
        return with_payload(id, p);
    };

    struct Case {
        const char *what;
        Bytes container;
    };
    std::vector<Case> cases;
    cases.push_back({"cut by one byte", Bytes(raw.begin(), raw.end() - 1)});
    {
        Bytes c = raw;
        c.resize(raw_at(14).header_at);
        cases.push_back({"count 16 with 15 sections", c});
    }
    {
        Bytes c = raw;
        put_u64(c, raw_at(12).header_at + 8, raw.size());
        cases.push_back({"a length past the end", c});
    }
    {
        Bytes c = raw;
        put_u32(c, raw_at(3).header_at + 4, 2);
        cases.push_back({"flag 2", c});
    }
    {
        Bytes c = packed;
        put_u32(c, packed_at(2).header_at + 16, 0);
        cases.push_back({"raw length 0", c});
    }
    {
        Bytes c = packed;
        put_u32(c, packed_at(2).header_at + 16, BOOT_STATE_MAX_BYTES + 1);
        cases.push_back({"raw length 64 MiB + 1", c});
    }
    {
        Bytes c = packed;
        put_u32(c, packed_at(2).header_at + 16, 3u * 1024u * 1024u);
        cases.push_back({"a raw length RAM cannot have", c});
    }
    {
        Bytes c = packed;
        const SectionAt s = packed_at(8);
        for (size_t i = 0; i < 64; i++)
            c[s.header_at + 20 + s.length / 2 + i] ^= 0xA5;
        cases.push_back({"a corrupted stream", c});
    }
    {
        Bytes c = packed;
        const SectionAt s = packed_at(10);
        put_u32(c, s.header_at + 16, get_u32(c, s.header_at + 16) - 1);
        cases.push_back({"inflated size unlike the raw length", c});
    }
    {
        Bytes c = packed;
        const SectionAt s = packed_at(10); // SPU RAM: its stream cut short
        put_u64(c, s.header_at + 8, s.length - 8);
        Bytes tail(c.begin() + (long)(s.header_at + 16 + s.length), c.end());
        c.resize(s.header_at + 16 + s.length - 8);
        c.insert(c.end(), tail.begin(), tail.end());
        cases.push_back({"a stream that ends early", c});
    }
    {
        Bytes p = payload_of(2);
        p.resize(p.size() - 4);
        cases.push_back({"RAM 4 bytes short", with_payload(2, p)});
    }
    cases.push_back({"section 9 missing", without(9)});
    cases.push_back({"MDEC version word 2, after RAM and VRAM", patched(15, 0, 2)});
    cases.push_back({"a GPU field out of range", patched(7, 0, 99)});
    cases.push_back({"an SPU voice position out of range", patched(9, 586, 1000)});
    cases.push_back({"a CD-ROM index register out of range", patched_u8(11, 0, 9)});
    cases.push_back({"a DMA walker state out of range", patched_u8(12, 147, 9)});
    cases.push_back({"a controller-port slot out of range", patched(13, 17, 5)});
    cases.push_back({"a vblank phase past the period", patched(4, 8, 0xFFFFFFF0u)});
    cases.push_back({"CPU section 523 bytes", with_payload(1, Bytes(523, 0))});
    {
        Bytes c = raw;
        put_u32(c, 28, 0xFFFFFFFFu);
        cases.push_back({"a section count beyond the data", c});
    }

    paint(52);
    const Bytes before = snapshot_with_cpu();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        testing::internal::CaptureStdout();
        EXPECT_EQ(boot_state_load_buffer(k.container.data(), k.container.size(), kBios, kEntry, &cpu), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no timing line for a refused load";
        EXPECT_EQ(boot_state_staged_pc(), 0u);
        ASSERT_EQ(snapshot_with_cpu(), before);
    }
}

// One payload per section kind that the section's own reader refuses (a
// device's read, or for a plain copy the size it must have): the container
// around it is refused whole in the first pass, before any section is
// applied, and no reader is ever handed it.
TEST_F(BootStateRefusal, EverySectionKindItsReaderRefusesIsRefusedWhole)
{
    paint(61);
    const Bytes raw = save_raw();
    const std::vector<SectionAt> rs = walk(raw);
    auto payload_of = [&](uint32_t id) {
        const SectionAt s = *find_section(rs, id);
        return Bytes(raw.begin() + (long)(s.header_at + 16), raw.begin() + (long)(s.header_at + 16 + s.length));
    };
    auto patched = [&](uint32_t id, size_t at, uint32_t value) {
        Bytes p = payload_of(id);
        put_u32(p, at, value);
        return p;
    };
    auto patched_u8 = [&](uint32_t id, size_t at, uint8_t value) {
        Bytes p = payload_of(id);
        p[at] = value;
        return p;
    };
    auto resized = [&](uint32_t id, long delta) {
        Bytes p = payload_of(id);
        p.resize((size_t)((long)p.size() + delta));
        return p;
    };
    using Reader = int (*)(const uint8_t *, size_t);
    struct Case {
        uint32_t id;
        const char *what;
        Bytes payload;
        Reader reader; // the device's own read; null for a plain copy
    };
    const Case cases[] = {
        {1, "CPU words, one byte short", resized(1, -1), nullptr},
        {2, "RAM, one word long", resized(2, 4), nullptr},
        {3, "scratchpad, one byte short", resized(3, -1), nullptr},
        {4, "vblank phase past the period", patched(4, 8, 0xFFFFFFF0u),
         [](const uint8_t *p, size_t n) { return interrupts_load_section(p, n); }},
        {5, "counter 0's clock fraction past every divisor", patched(5, 36, 0xFFFFFFFFu),
         [](const uint8_t *p, size_t n) { return timers_load_section(p, n); }},
        {6, "cycle count of 7 bytes", resized(6, -1), nullptr},
        {7, "GPU field out of range", patched(7, 0, 99),
         [](const uint8_t *p, size_t n) { return gpu_snapshot_read(p, n); }},
        {8, "VRAM, one row short", resized(8, -2048), nullptr},
        {9, "SPU voice position out of range", patched(9, 586, 1000),
         [](const uint8_t *p, size_t n) { return spu_snapshot_read(p, (uint32_t)n); }},
        {10, "SPU RAM, one byte long", resized(10, 1), nullptr},
        {11, "CD-ROM index register out of range", patched_u8(11, 0, 9),
         [](const uint8_t *p, size_t n) { return cdrom_snapshot_read(p, (uint32_t)n); }},
        {12, "DMA walker state out of range", patched_u8(12, 147, 9),
         [](const uint8_t *p, size_t n) { return dma_snapshot_read(p, (uint32_t)n); }},
        {13, "controller-port slot out of range", patched(13, 17, 5),
         [](const uint8_t *p, size_t n) { return sio_snapshot_read(p, (uint32_t)n); }},
        {14, "dirty-RAM bitmap not whole words", resized(14, -1), nullptr},
        {15, "MDEC version word 2", patched(15, 0, 2),
         [](const uint8_t *p, size_t n) { return mdec_snapshot_read(p, (uint32_t)n); }},
        {16, "cache tags, one word short", resized(16, -4),
         [](const uint8_t *p, size_t n) { return psx_icache_section_read(p, n); }},
    };

    paint(62);
    const Bytes before = snapshot_with_cpu();
    uint32_t kinds = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        kinds |= 1u << k.id;
        if (k.reader) {
            EXPECT_EQ(k.reader(k.payload.data(), k.payload.size()), 0) << "the fixture's fault is the reader's";
        }
        // The faulty section stored plain and compressed, in its usual place.
        for (const bool compressed : {false, true}) {
            std::vector<Bytes> secs;
            for (const SectionAt &s : rs) {
                if (s.id != k.id) {
                    secs.push_back(section_bytes(raw, s));
                    continue;
                }
                Bytes sec = plain_section(k.id, k.payload);
                if (compressed) {
                    uLongf packed_len = compressBound((uLong)k.payload.size());
                    Bytes packed(packed_len + 4);
                    put_u32(packed, 0, (uint32_t)k.payload.size());
                    ASSERT_EQ(compress2(packed.data() + 4, &packed_len, k.payload.data(), k.payload.size(), 1), Z_OK);
                    packed.resize(packed_len + 4);
                    sec = plain_section(k.id, packed);
                    put_u32(sec, 4, 1);
                }
                secs.push_back(sec);
            }
            const Bytes c = assemble(raw, secs, 16);
            testing::internal::CaptureStdout();
            const std::string err = stderr_of(
                [&] { EXPECT_EQ(boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu), 0); });
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no timing line for a refused load";
            EXPECT_EQ(err, "") << "refused in the first pass, never by a reader after its check";
            EXPECT_EQ(boot_state_staged_pc(), 0u);
            ASSERT_EQ(snapshot_with_cpu(), before);
        }
    }
    EXPECT_EQ(kinds, 0x1FFFEu) << "every kind the container writes has its row";
    // The same container unpatched loads: the rows' faults are what refused.
    testing::internal::CaptureStdout();
    EXPECT_EQ(boot_state_load_buffer(raw.data(), raw.size(), kBios, kEntry, &cpu), 1);
    testing::internal::GetCapturedStdout();
}

// ---- sections a load accepts, ignores or skips ----------------------------------

TEST_F(BootStateLoad, OptionalUnknownAndShortSectionsLoad)
{
    paint(61);
    const Bytes raw = save_raw();
    const std::vector<SectionAt> rs = walk(raw);
    std::vector<Bytes> secs;
    for (const SectionAt &s : rs) {
        if (s.id == 16)
            continue; // no instruction-cache tags
        if (s.id == 4) {
            Bytes p(raw.begin() + (long)(s.header_at + 16), raw.begin() + (long)(s.header_at + 16 + 8));
            secs.push_back(plain_section(4, p)); // without cycles since vblank
            continue;
        }
        secs.push_back(section_bytes(raw, s));
    }
    secs.push_back(plain_section(20, Bytes(12, 0xEE)));   // accepted, ignored
    secs.push_back(plain_section(40, Bytes(3, 0xEE)));    // skipped
    secs.push_back(plain_section(0, Bytes()));            // accepted, ignored
    const Bytes c = assemble(raw, secs, (uint32_t)secs.size());

    paint(62);
    std::vector<uint32_t> tags(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_WORDS);
    testing::internal::CaptureStdout();
    ASSERT_EQ(boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u) << "an 8-byte interrupt section";
    EXPECT_EQ(std::vector<uint32_t>(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_WORDS), tags)
        << "the tags keep their values";
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr(), raw.data() + find_section(rs, 2)->header_at + 16, PSX_RAM_SIZE), 0);
}

TEST_F(BootStateLoad, RepeatedSectionKeepsItsLastCopy)
{
    paint(71);
    const Bytes raw = save_raw();
    const std::vector<SectionAt> rs = walk(raw);
    std::vector<Bytes> secs;
    for (const SectionAt &s : rs)
        secs.push_back(section_bytes(raw, s));
    Bytes second(PSX_SCRATCHPAD_SIZE, 0x3C);
    secs.push_back(plain_section(3, second));
    const Bytes c = assemble(raw, secs, (uint32_t)secs.size());
    paint(72);
    testing::internal::CaptureStdout();
    ASSERT_EQ(boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Bytes(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + PSX_SCRATCHPAD_SIZE), second);
}

TEST_F(BootStateLoad, IgnoredSectionsAreInflatedAndChecked)
{
    paint(81);
    const Bytes raw = save_raw();
    std::vector<Bytes> secs;
    for (const SectionAt &s : walk(raw))
        secs.push_back(section_bytes(raw, s));
    // Section 25 holding a stream that claims 1000 bytes but gives 999.
    Bytes body(999, 0x42);
    uLongf bound = compressBound(999);
    Bytes stream(bound);
    ASSERT_EQ(compress2(stream.data(), &bound, body.data(), 999, 1), Z_OK);
    stream.resize(bound);
    Bytes sec(16);
    put_u32(sec, 0, 25);
    put_u32(sec, 4, 1);
    put_u64(sec, 8, stream.size() + 4);
    Bytes raw_len(4);
    put_u32(raw_len, 0, 1000);
    sec.insert(sec.end(), raw_len.begin(), raw_len.end());
    sec.insert(sec.end(), stream.begin(), stream.end());
    secs.push_back(sec);
    Bytes c = assemble(raw, secs, (uint32_t)secs.size());
    EXPECT_EQ(boot_state_prepare_buffer(c.data(), c.size(), kBios, kEntry), 0);
    put_u32(c, c.size() - stream.size() - 4, 999);
    EXPECT_EQ(boot_state_prepare_buffer(c.data(), c.size(), kBios, kEntry), 1);
}

// ---- VRAM mirror -------------------------------------------------------------

TEST_F(BootStateFormat, RawSavesCopyOnlyDirtyRowsWhileTrackingAndVerifyMendsTheMirror)
{
    paint(91);
    gpu_vram_dirty_set_tracking(1);
    Bytes first = save_raw();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);

    const uint16_t rows[2 * 1024] = {};
    gr_vram_transfer_in(0, 100, 1024, 2, rows);
    gpu_vram_dirty_mark_rows(100, 2);
    Bytes second = save_raw();
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 2u);
    const SectionAt v = *find_section(walk(second), 8);
    EXPECT_EQ(std::memcmp(second.data() + v.header_at + 16, gpu_get_vram(), 1024 * 512 * 2), 0);

    // A change the dirty mask missed: only the verify pass sees it.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    gpu_vram_dirty_reset(); // verify switch unread again; tracking off
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_get_vram()[5 * 1024] ^= 0x7FFF;
    testing::internal::CaptureStderr();
    Bytes third = save_raw();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    EXPECT_NE(err.find("korvane: VRAM dirty VERIFY FAIL dirty_rows=0 incr=1 — forcing full mirror"), std::string::npos)
        << err;
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    const SectionAt v3 = *find_section(walk(third), 8);
    EXPECT_EQ(std::memcmp(third.data() + v3.header_at + 16, gpu_get_vram(), 1024 * 512 * 2), 0);
}
