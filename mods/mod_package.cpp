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
