/* launcher_i18n.h: the translation hook of the launcher screens. Screens pass
** their own labels and format strings through launcher_i18n_text, so a
** translation table can stand behind it; texts from outside never pass. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_I18N_H
#define KORVANE_LAUNCHER_LAUNCHER_I18N_H

#ifdef __cplusplus
extern "C" {
#endif

/* Always "en". */
const char *launcher_i18n_language(void);
/* The text unchanged; an empty text for null. */
const char *launcher_i18n_text(const char *text);

#ifdef __cplusplus
}
#endif

#endif
