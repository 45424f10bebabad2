/* disc_path.h: which image to mount for the path a user gave, and why.
** A cue sheet is preferred because only it carries the CD audio tracks: a
** raw image that a usable cue sheet beside it references is replaced by
** that sheet, and an unmountable sheet falls back to its data file. Never
** fails and prints nothing; the reason travels in `explanation`.
*/
#ifndef KORVANE_DEVICES_DISC_PATH_H
#define KORVANE_DEVICES_DISC_PATH_H

#include <filesystem>
#include <string>

namespace KorvaneV4 {

struct DiscPathResolution {
    std::filesystem::path requested_path;  /* the caller's path, made absolute */
    std::filesystem::path mount_path;      /* image to mount and boot */
    std::filesystem::path data_path;       /* the one file whose bytes identify the disc */
    bool cue_mounted = false;              /* mount_path is a usable cue sheet */
    bool cue_substituted = false;          /* a companion cue replaced the requested image */
    bool cue_fallback = false;             /* an unusable cue was replaced by a data file */
    std::string explanation;               /* for the user; empty when nothing to explain */
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& input);

} // namespace KorvaneV4

#endif
