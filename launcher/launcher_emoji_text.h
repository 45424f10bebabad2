// launcher_emoji_text.h: colour emoji in launcher text. On screen (and in an
// edit buffer) each emoji sequence stands as one private-use code point,
// U+F0000 + the index of its sprite, which the font shows as the sprite's
// picture; stored and sent texts always keep the real sequences.
// UI thread only.
#ifndef KORVANE_LAUNCHER_LAUNCHER_EMOJI_TEXT_H
#define KORVANE_LAUNCHER_LAUNCHER_EMOJI_TEXT_H

#include <imgui.h>

#include <cstddef>

// At most this many sprites exist, and no new one is made once the sprites
// hold more than this many bytes of pixels; later sequences stay text.
#define LAUNCHER_EMOJI_MAX_SPRITES 1024
#define LAUNCHER_EMOJI_MAX_SPRITE_BYTES 0x7FFFFF

// The display form of text into out, at most capacity - 1 bytes, always
// terminated: each emoji sequence becomes its sprite's code point (a new
// sequence gets a sprite, rendered at the font's sprite size), unless the
// sprite could not be rendered or the limits are reached; with no sprite
// size set (0) the text is copied. A code point is written only whole.
void emoji_display(const char *text, char *out, size_t capacity);
// The stored form: each sprite code point becomes its sequence again; any
// other byte is copied. Stops before a piece that does not fit; always
// terminated.
void emoji_restore(const char *text, char *out, size_t capacity);
// For the edit fields that show emoji (ImGuiInputTextFlags_CallbackEdit):
// keeps the buffer in display form, the cursor behind the same character.
// Returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData *data);

#endif
