/* exe_parser.h: the PS-X EXE reader: header normalisation, validation and the
** optional analysis-guard tag.
** A successful parse may still leave a warning in the error string (an entry
** point outside the loaded range); callers treat the string as a warning
** whenever a value comes back.
*/
#ifndef KORVANE_DISPATCH_EXE_PARSER_H
#define KORVANE_DISPATCH_EXE_PARSER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

/* The first 2,048 bytes of the file, kept byte for byte; the named fields are
** little-endian words at fixed offsets. */
struct PS1ExeHeader {
    static constexpr size_t kSize = 2048;
    static constexpr size_t kMagicOffset = 0x000;
    static constexpr size_t kEntryOffset = 0x010;
    static constexpr size_t kGpOffset = 0x014;
    static constexpr size_t kLoadAddressOffset = 0x018;
    static constexpr size_t kTextSizeOffset = 0x01C;
    static constexpr size_t kBssStartOffset = 0x028;
    static constexpr size_t kBssSizeOffset = 0x02C;
    static constexpr size_t kStackBaseOffset = 0x030;
    static constexpr size_t kStackOffsetOffset = 0x034;
    static constexpr size_t kNextHeaderOffset = 0x038;
    static constexpr size_t kGuardTagOffset = 0x7E0;
    static constexpr size_t kGuardCountOffset = 0x7E8;

    std::array<uint8_t, kSize> bytes{};

    uint32_t word(size_t offset) const;
    void set_word(size_t offset, uint32_t value);

    uint32_t entry_pc() const { return word(kEntryOffset); }
    uint32_t initial_gp() const { return word(kGpOffset); }
    uint32_t load_address() const { return word(kLoadAddressOffset); }
    uint32_t text_size() const { return word(kTextSizeOffset); }
    uint32_t bss_start() const { return word(kBssStartOffset); }
    uint32_t bss_size() const { return word(kBssSizeOffset); }
    uint32_t stack_base() const { return word(kStackBaseOffset); }
    uint32_t stack_offset() const { return word(kStackOffsetOffset); }
};

struct PS1Executable {
    PS1ExeHeader header;           /* after normalisation */
    std::vector<uint8_t> payload;  /* the text, exactly text-size bytes */
    uint32_t analysis_guard_bytes = 0;

    bool validate(std::string &error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::string &path, std::string &error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t> &buffer, std::string &error);
    static bool validate_header(const PS1ExeHeader &header, std::string &error);
};

/* Guard count announced by the tag for a text of text_size bytes, or 0. */
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, uint32_t text_size);

/* Replaces the text size by a configured bound; on refusal returns false and
** leaves the executable unchanged. */
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t text_size, std::string &error);

} // namespace Korvane

#endif
