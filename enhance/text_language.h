/* text_language.h: the language the text translation shows ("en" unless a
** launch chooses another). */
#ifndef KORVANE_ENHANCE_TEXT_LANGUAGE_H
#define KORVANE_ENHANCE_TEXT_LANGUAGE_H

#ifdef __cplusplus
extern "C" {
#endif

void text_xlate_set_language(const char *language);
const char *text_xlate_language(void);

#ifdef __cplusplus
}
#endif

#endif
