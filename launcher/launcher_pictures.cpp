/* launcher_pictures.cpp: which file each launcher picture comes from and
** how it is read. All paths are beside the executable (asset()) unless
** absolute; the host's box art path wins over the bundled one. */
#include "launcher/launcher_pictures.h"

#include "core/safe_file.h"
#include "launcher/launcher_widgets.h"
#include "launcher/telvar_emoji.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

// Fills and empties one shared set of launcher textures. launcher_pictures_load first frees the
// current set, then picks each file from the model, its profile or a built-in name, and
// launcher_pictures_free returns the set to its zeroed state. Pictures that do not apply are left
// zeroed, so a reader of g_pictures must accept an empty texture. Later changes to the model show
// only after another load.
LauncherPictures g_pictures;

namespace {

const int kColourKeyTolerance = 24;
const char kImageFolder[] = "assets/img/";
const char kFlagSheet[] = "assets/img/flags.png";
const char *const kCartFiles[LAUNCHER_CART_PICTURES] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga",
                                                        "cart_yellow.tga", "cart_green.tga"};
const char *const kVerdictFiles[LAUNCHER_VERDICT_PICTURES] = {"verdict_ok.tga", "verdict_warn.tga",
                                                              "verdict_bad.tga", "verdict_none.tga"};

std::string image_path(const char *name)
{
    return asset((std::string(kImageFolder) + name).c_str());
}

LauncherTexture load_named(const char *name)
{
    return launcher_texture_load(image_path(name).c_str());
}

bool named(const char *name) { return name != nullptr && name[0] != '\0'; }

}  // namespace

bool launcher_picture_has_alpha(const char *path)
{
    const int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, nullptr, nullptr, 0);
    if (fd < 0)
        return false;
    // Byte 16 of the 18-byte TGA header holds the bits per pixel. A missing or short file gives
    // false, which sends the caller to the colour-key loader.
    unsigned char header[18];
    const bool read = safe_file_read_exact(fd, header, sizeof header, 0) != 0;
    // Closed before the result is judged, so a short read does not leak the descriptor.
    close(fd);
    return read && header[16] == 32;
}

void launcher_pictures_load(const LauncherModel *model)
{
    // Freeing first lets a second load replace the set without leaking textures, and leaves each
    // picture skipped below at zero.
    launcher_pictures_free();
    const LauncherSystemProfile *profile = model != nullptr ? model->profile : nullptr;
    LauncherPictures &p = g_pictures;

    if (model != nullptr && named(model->boxart_path))
        p.boxart = launcher_texture_load(asset(model->boxart_path).c_str());
    else
        p.boxart = load_named("boxart.tga");

    const std::string pad = image_path(profile != nullptr && named(profile->pad_image) ? profile->pad_image : "pad.tga");
    // A picture with its own alpha is loaded as it is; otherwise the background is keyed out
    // within the tolerance.
    p.pad = launcher_picture_has_alpha(pad.c_str()) ? launcher_texture_load(pad.c_str())
                                                    : launcher_texture_load_colorkey(pad.c_str(), kColourKeyTolerance);
    if (profile != nullptr && named(profile->pad_image_analog))
        p.pad_analog = load_named(profile->pad_image_analog);
    if (profile != nullptr && named(profile->pad_image_digital))
        p.pad_digital = load_named(profile->pad_image_digital);

    // A profile names its brand picture, or leaves the default one, or
    // names none at all with an empty text.
    const char *brand = profile != nullptr && profile->brand_image != nullptr ? profile->brand_image : nullptr;
    // Null loads brand_mark.tga with brand_named false, an empty text loads nothing, and a real
    // name sets brand_named even if its file then fails to load.
    p.brand_named = named(brand);
    if (brand == nullptr)
        p.brand = load_named("brand_mark.tga");
    else if (p.brand_named)
        p.brand = load_named(brand);
    if (profile != nullptr && named(profile->wordmark_image))
        p.wordmark = load_named(profile->wordmark_image);

    // Cartridge pictures are read only when the model has a transfer pak at load time.
    if (model != nullptr && model->tpak_count > 0)
        for (int i = 0; i < LAUNCHER_CART_PICTURES; i++)
            p.cart[i] = load_named(kCartFiles[i]);
    for (int i = 0; i < LAUNCHER_VERDICT_PICTURES; i++)
        p.verdict[i] = load_named(kVerdictFiles[i]);
    p.memcard = load_named("memcard.tga");

    p.flag_sheet = telvar_emoji_flags_load(asset(kFlagSheet).c_str()) != 0;
    if (!p.flag_sheet)
        fprintf(stderr, "[tui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void launcher_pictures_free(void)
{
    LauncherPictures &p = g_pictures;
    LauncherTexture *single[] = {&p.boxart, &p.pad, &p.pad_analog, &p.pad_digital, &p.brand, &p.wordmark, &p.memcard};
    for (LauncherTexture *t : single)
        launcher_texture_free(t);
    for (LauncherTexture &t : p.cart)
        launcher_texture_free(&t);
    for (LauncherTexture &t : p.verdict)
        launcher_texture_free(&t);
    // Besides the texture records this clears brand_named and flag_sheet.
    p = LauncherPictures{};
}
