/* mod_package.cpp: the channel names and the encoding lookup of the package
** model; the records themselves are plain values in mod_package.h. */
#include "mods/mod_package.h"

namespace KorvaneV4 {

const ModValueEncodingInfo *mod_value_encoding_info(ModValueEncoding encoding)
{
    for (const ModValueEncodingInfo &info : kModValueEncodings)
        if (info.encoding == encoding)
            return &info;
    return nullptr;
}

bool mod_span_in_guest_ram(uint64_t address, uint64_t length_bytes)
{
    constexpr uint64_t kGuestRamBytes = 0x200000;
    constexpr uint64_t kKseg2Start = 0xC0000000;
    constexpr uint64_t kPhysicalMask = 0x1FFFFFFF;
    // Checked before any sum: the first test keeps the subtraction from wrapping, and together
    // they cap the length at 4 GiB, so the addition below cannot overflow.
    if (address > 0xFFFFFFFFu || 0x100000000u - address < length_bytes)
        return false;
    // The mask drops the top three address bits, so without the KSEG2 test 0xC0000000 would pass
    // as physical 0. 0x801FFFFC masks to 0x1FFFFC: four bytes end exactly at 0x200000 and fit,
    // five do not.
    return address < kKseg2Start && (address & kPhysicalMask) + length_bytes <= kGuestRamBytes;
}

bool mod_span_in_one_sector(ModPatchTarget target, uint64_t address, uint64_t length_bytes)
{
    const uint64_t sector_bytes = target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // Testing the length alone first keeps a huge one from wrapping the sum. For disc_user,
    // address 4090 lies 2042 bytes into its sector, so 6 bytes fit and 7 do not.
    return length_bytes <= sector_bytes && address % sector_bytes + length_bytes <= sector_bytes;
}

const char *mod_channel_name(ModChannel channel)
{
    switch (channel) {
    case ModChannel::experimental:
        return "experimental";
    case ModChannel::developer:
        return "developer";
    case ModChannel::stable:
        break;
    }
    return "stable";
}

bool mod_channel_from_name(const std::string &name, ModChannel &channel)
{
    // Names are compared through mod_channel_name, so each spelling is kept in one place; a
    // channel missing from this list is never recognised by name.
    static const ModChannel kChannels[] = {ModChannel::stable, ModChannel::experimental, ModChannel::developer};
    for (ModChannel c : kChannels) {
        if (name == mod_channel_name(c)) {
            channel = c;
            return true;
        }
    }
    return false;
}

}  // namespace KorvaneV4
