/* launcher_pictures.h: the pictures the launcher screens draw, loaded once
** before the first frame and freed after the last. A picture that could not
** be loaded has texture id 0 and the screens draw without it. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_PICTURES_H
#define KORVANE_LAUNCHER_LAUNCHER_PICTURES_H

#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"

#define LAUNCHER_CART_PICTURES 5    /* empty, red, blue, yellow, green */
#define LAUNCHER_VERDICT_PICTURES 4 /* ok, warn, bad, none */

struct LauncherPictures {
    LauncherTexture boxart;
    LauncherTexture pad;
    LauncherTexture pad_analog;
    LauncherTexture pad_digital;
    LauncherTexture brand;
    LauncherTexture wordmark;
    LauncherTexture cart[LAUNCHER_CART_PICTURES];
    LauncherTexture verdict[LAUNCHER_VERDICT_PICTURES];
    LauncherTexture memcard;
    bool brand_named; // the profile names its own brand picture
    bool flag_sheet;  // assets/img/flags.png was loaded
};

extern LauncherPictures g_pictures;

/* Needs the launcher's GL context current. Reads the model's box art, the
** profile's picture names and the transfer pak count. */
void launcher_pictures_load(const LauncherModel *model);
void launcher_pictures_free(void);

/* The controller picture's TGA header says 32 bits a pixel (its own alpha);
** anything else, or a file shorter than the header, is colour-keyed. */
bool launcher_picture_has_alpha(const char *path);

#endif
