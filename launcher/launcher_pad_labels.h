// launcher_pad_labels.h: the texts of controller binding codes, as the
// controller view, the assist tools and the event loop show them.
// Codes: 0 or less nothing; 1..99 gamepad button code - 1; 100..999 axis
// (code - 100) / 2, positive when the code is odd; 1000 and above a chord,
// bit i of code - 1000 being button i.
#ifndef KORVANE_LAUNCHER_LAUNCHER_PAD_LABELS_H
#define KORVANE_LAUNCHER_LAUNCHER_PAD_LABELS_H

#include <cstddef>

constexpr size_t kPadLabelBytes = 48;

// SDL's name of the gamepad button, with "back" shown as "select",
// "leftstick" as "l3", "rightstick" as "r3", "leftshoulder" as "l1",
// "rightshoulder" as "r1", and "button" when SDL has none.
const char *settings_pad_button_label(int button);
// The code's text into out (kPadLabelBytes bytes): "(unbound)", a button's
// label, an axis name with '+' or '-', or the chord's labels joined by " + ".
void settings_pad_label(int code, char *out);

#endif
