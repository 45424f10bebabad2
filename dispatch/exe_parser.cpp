/* exe_parser.cpp: PS-X EXE parsing and validation.
** Owns: header normalisation (physical RAM addresses become KSEG0), the
** header and record checks with their messages, the analysis-guard tag.
** Nothing here throws or prints: every refusal is text in the caller's string.
**
** Layout: 2,048-byte header, then exactly text-size bytes of text loaded at
** the load address. The file can be no larger than the header plus 2 MiB of
** text, so parse_file never reads more than that: a larger file is refused
** from its header and size alone, with the same messages as the buffer path.
*/
#include "dispatch/exe_parser.h"

#include "core/safe_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace Korvane {

namespace {

// Turns the bytes of a PS-X EXE into a checked PS1Executable and can later change the text size it
// is analysed with. parse_file settles the size limits first and passes the bytes to parse_buffer,
// which normalises the header, validates it, matches its text size to the buffer, copies the text
// and finally checks the BSS. Normalisation has to come before validation, because the KSEG0 tests
// would refuse a plain physical load address. The error string is written but never cleared here,
// so a caller that reuses one must empty it before reading it as a warning.
constexpr size_t kMinFileBytes = PS1ExeHeader::kSize + 4;
constexpr uint32_t kMaxTextBytes = 0x200000;
constexpr uint32_t kRamEndKseg0 = 0x80200000;
constexpr char kMagic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
constexpr char kGuardTag[8] = {'K', 'R', 'V', 'N', 'G', 'R', 'D', '1'};
// The text and BSS sizes are left out on purpose: a text size of 0x1000 would become 0x80001000
// and fail the 2 MiB test.
constexpr size_t kNormalisedWords[] = {
    PS1ExeHeader::kEntryOffset,     PS1ExeHeader::kGpOffset,          PS1ExeHeader::kLoadAddressOffset,
    PS1ExeHeader::kBssStartOffset,  PS1ExeHeader::kStackBaseOffset,   PS1ExeHeader::kStackOffsetOffset,
    PS1ExeHeader::kNextHeaderOffset,
};

__attribute__((format(printf, 1, 2))) std::string format(const char *fmt, ...)
{
    // Longer messages, such as one holding a very long path, are cut to 511 characters.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// KSEG1 addresses such as 0xA0010000 are outside the range and count as invalid.
bool in_kseg0(uint32_t address)
{
    return address >= 0x80000000u && address <= 0x9FFFFFFFu;
}

/* Header from the first 2,048 bytes, with physical RAM addresses (1 to
** 0x1FFFFF) given their KSEG0 form. */
PS1ExeHeader normalised_header(const uint8_t *bytes)
{
    PS1ExeHeader header;
    memcpy(header.bytes.data(), bytes, PS1ExeHeader::kSize);
    for (size_t offset : kNormalisedWords) {
        uint32_t v = header.word(offset);
        // 0x00010000 becomes 0x80010000. A zero word stays zero, and a word that already carries
        // segment bits is left as it is.
        if (v >= 1u && v <= 0x1FFFFFu)
            header.set_word(offset, v | 0x80000000u);
    }
    return header;
}

std::string size_mismatch(uint32_t text_size, uint64_t buffer_bytes)
{
    return format("File size mismatch: header specifies %llu bytes total (2048 + %u), got %llu",
                  (unsigned long long)(PS1ExeHeader::kSize + (uint64_t)text_size), text_size,
                  (unsigned long long)buffer_bytes);
}

} // namespace

// An offset whose four bytes would pass the end of the header reads as 0; the last usable one is
// 2044. Copying the bytes avoids any alignment demand on the array.
uint32_t PS1ExeHeader::word(size_t offset) const
{
    uint32_t v = 0;
    if (offset + 4 <= kSize)
        memcpy(&v, bytes.data() + offset, 4); /* host is little-endian */
    return v;
}

// Uses the same bound as word(); a write outside it is silently dropped.
void PS1ExeHeader::set_word(size_t offset, uint32_t value)
{
    if (offset + 4 <= kSize)
        memcpy(bytes.data() + offset, &value, 4);
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, uint32_t text_size)
{
    if (memcmp(header.bytes.data() + PS1ExeHeader::kGuardTagOffset, kGuardTag, sizeof kGuardTag) != 0)
        return 0;
    uint32_t g = header.word(PS1ExeHeader::kGuardCountOffset);
    if (g < 1 || g > 4096 || (g % 4) != 0)
        return 0;
    // The text must hold the guard and at least one more word. With 4096 bytes of text, a count of
    // 4092 is accepted, but 4096 would need 4100 bytes and gives 0.
    return (uint64_t)text_size >= (uint64_t)g + 4 ? g : 0;
}

bool PS1ExeParser::validate_header(const PS1ExeHeader &header, std::string &error)
{
    if (memcmp(header.bytes.data(), kMagic, sizeof kMagic) != 0) {
        char got[9] = {0};
        memcpy(got, header.bytes.data(), 8); /* shown as text: stops at the first NUL */
        error = format("Invalid magic identifier. Expected 'PS-X EXE', got '%.8s'", got);
        return false;
    }
    uint32_t load = header.load_address();
    uint32_t size = header.text_size();
    if (!in_kseg0(load)) {
        error = format("Invalid load address 0x%08X. Must be in KSEG0 (0x80000000-0x9FFFFFFF)", load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kMaxTextBytes) {
        error = format("Suspicious file size: %u bytes (> 2MB). PS1 only has 2MB RAM", size);
        return false;
    }
    uint32_t end = load + size; /* cannot wrap: load <= 0x9FFFFFFF, size <= 2 MiB */
    // The end is exclusive, so a region that exactly reaches the top of RAM passes: load
    // 0x801FF000 with size 0x1000 ends at 0x80200000.
    if (end > kRamEndKseg0) {
        error = format("Load region overflows RAM: 0x%08X-0x%08X (beyond 0x80200000)", load, end);
        return false;
    }
    uint32_t entry = header.entry_pc();
    if (!in_kseg0(entry)) {
        error = format("Invalid entry point 0x%08X. Must be in KSEG0", entry);
        return false;
    }
    // Only a warning: the function still returns true, and a later refusal overwrites the text.
    if (entry < load || entry >= end)
        error = format("Warning: Entry point 0x%08X is outside loaded range [0x%08X, 0x%08X). This may indicate "
                       "overlay-based loading.",
                       entry, load, end);
    return true;
}

// Repeats the header checks, so it also holds for an executable that was changed after parsing,
// then compares header and payload.
bool PS1Executable::validate(std::string &error) const
{
    if (!PS1ExeParser::validate_header(header, error))
        return false;
    uint32_t size = header.text_size();
    if (payload.size() != size) {
        error = format("Code data size mismatch: header specifies %u bytes, got %zu", size, payload.size());
        return false;
    }
    uint32_t load = header.load_address();
    uint32_t end = load + size;
    uint32_t bss = header.bss_start();
    uint32_t bss_end = bss + header.bss_size();
    // A BSS that starts at or after the end of the text cannot overlap it. With load 0x80010000
    // and size 0x800, a start of 0x80010800 passes.
    if (header.bss_size() == 0 || bss >= end)
        return true;
    // A start of 0 is not normalised, so a nonzero BSS size with a zero start is refused here.
    if (bss < load) {
        error = format("BSS section [0x%08X, 0x%08X) begins before code [0x%08X, 0x%08X)", bss, bss_end, load, end);
        return false;
    }
    // The checks above put bss inside [load, end) and make the payload as long as the text, so the
    // subtraction cannot wrap and the index stays in bounds.
    for (size_t i = bss - load; i < payload.size(); i++) {
        if (payload[i] != 0) {
            error = format("BSS section [0x%08X, 0x%08X) overlaps non-zero code/data [0x%08X, 0x%08X)", bss, bss_end,
                           load, end);
            return false;
        }
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t> &buffer, std::string &error)
{
    // The minimum is the header plus one instruction word; it also guarantees the 2,048 bytes that
    // normalised_header copies.
    if (buffer.size() < kMinFileBytes) {
        error = format("Buffer too small: %zu bytes (minimum 2052 bytes)", buffer.size());
        return std::nullopt;
    }
    PS1Executable exe;
    exe.header = normalised_header(buffer.data());
    if (!validate_header(exe.header, error))
        return std::nullopt;
    uint32_t size = exe.header.text_size();
    // The match must be exact: trailing padding is refused just like a short text.
    if (PS1ExeHeader::kSize + (uint64_t)size != buffer.size()) {
        error = size_mismatch(size, buffer.size());
        return std::nullopt;
    }
    exe.payload.assign(buffer.begin() + PS1ExeHeader::kSize, buffer.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, size);
    if (!exe.validate(error))
        return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::string &path, std::string &error)
{
    /* The one safe open: a FIFO in the EXE's place is refused, not waited on. */
    uint64_t file_bytes = 0;
    const int fd = safe_file_open_read(path.c_str(), SAFE_FILE_NO_CAP, 0, &file_bytes, nullptr, 0);
    if (fd < 0) {
        error = format("Failed to open file: %s", path.c_str());
        return std::nullopt;
    }
    // Failures after the open leave this empty and fall through to the single close, so the
    // descriptor is released on each of these paths.
    std::optional<PS1Executable> parsed;
    if (file_bytes < kMinFileBytes) {
        error = format("File too small: %llu bytes (minimum 2052 bytes)", (unsigned long long)file_bytes);
    } else if (file_bytes > PS1ExeHeader::kSize + (uint64_t)kMaxTextBytes) {
        /* No valid header describes this many bytes: refuse from the header. */
        uint8_t head[PS1ExeHeader::kSize];
        if (!safe_file_read_exact(fd, head, sizeof head, 0)) {
            error = "Failed to read file";
        } else {
            PS1ExeHeader header = normalised_header(head);
            // A header that passes describes at most 2 MiB of text, less than this file holds, so
            // the mismatch message is true and replaces any entry-point warning.
            if (validate_header(header, error))
                error = size_mismatch(header.text_size(), file_bytes);
        }
    } else {
        // The branches above cap this allocation at 2,099,200 bytes.
        std::vector<uint8_t> bytes((size_t)file_bytes);
        if (!safe_file_read_exact(fd, bytes.data(), bytes.size(), 0))
            error = "Failed to read file";
        else
            parsed = parse_buffer(bytes, error);
    }
    ::close(fd);
    return parsed;
}

// Accepts three kinds of bound: the present size, a smaller page-aligned one that cuts the text,
// or the present size rounded up to a page.
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t n, std::string &error)
{
    const PS1ExeHeader &h = executable.header;
    uint32_t load = h.load_address();
    uint32_t size = h.text_size();
    uint32_t entry = h.entry_pc();
    if (n == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (n % 4 != 0) {
        error = format("game.text_size 0x%X is not instruction-aligned", n);
        return false;
    }
    // Added in 64 bits, since a bound near 4 GiB would wrap a 32-bit sum and pass.
    if ((uint64_t)load + n > kRamEndKseg0) {
        error = format("game.text_size 0x%X extends past PS1 RAM", n);
        return false;
    }
    // The entry must lie in text that is really present, so a larger bound does not extend this
    // range. An entry that only drew a warning in validate_header is refused here, even when the
    // bound equals the size.
    uint64_t kept_end = (uint64_t)load + (n < size ? n : size);
    if (entry < load || entry >= kept_end) {
        error = format("game.text_size 0x%X excludes entry_pc 0x%08X", n, entry);
        return false;
    }
    if (n == size)
        return true;
    if (n < size) {
        if (n % 4096 != 0) {
            error = format("truncated game.text_size 0x%X must be 4 KiB page-aligned", n);
            return false;
        }
        // Checked before anything is written, so a refusal changes nothing and the resize below
        // can only shrink.
        if (executable.payload.size() != size) {
            error = format("cannot apply analysis bound: EXE payload is %zu bytes, header is %u",
                           executable.payload.size(), size);
            return false;
        }
        // Header and payload shrink together to keep validate()'s size check true. The guard count
        // was accepted against the longer text, so it is dropped.
        executable.header.set_word(PS1ExeHeader::kTextSizeOffset, n);
        executable.payload.resize(n);
        executable.analysis_guard_bytes = 0;
        return true;
    }
    // A size of 0x1800 rounds up to 0x2000. That bound is accepted without changing the header or
    // payload, while 0x3000 is refused.
    uint64_t page_rounded = ((uint64_t)size + 4095u) & ~(uint64_t)4095u;
    if (n == page_rounded)
        return true;
    error = format("game.text_size 0x%X exceeds PS-X EXE size 0x%X and is not its canonical page-rounded reservation",
                   n, size);
    return false;
}

} // namespace Korvane
