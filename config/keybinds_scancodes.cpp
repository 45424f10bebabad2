/* keybinds_scancodes.cpp: the scancode name table (SDL3's names, indexed by
** USB HID usage). Gaps hold null: those codes have no name. */
#include "config/keybinds_scancodes.h"

#include <string.h>
#include <strings.h>

namespace {

// Translates between key codes and the names used in the binding files, by searching constant
// tables. On writing, a code becomes an SDL name through keybinds_scancode_name, and
// keybinds_key_file_name then swaps in a word where that name would clash with the file syntax. On
// reading, keybinds_scancode_from_name turns such words back before its search, and
// keybinds_code_from_alias covers other spellings and the mouse buttons. Code 0 stands for no
// match throughout. Returned names are string literals or the caller's own pointer, so they must
// not be freed.
struct Named {
    int32_t code;
    const char *name;
};

// Sparse rows; lookups are a linear scan, made only when the file is read or written.
const Named kNames[] = {
    {4, "A"}, {5, "B"}, {6, "C"}, {7, "D"}, {8, "E"}, {9, "F"}, {10, "G"}, {11, "H"}, {12, "I"},
    {13, "J"}, {14, "K"}, {15, "L"}, {16, "M"}, {17, "N"}, {18, "O"}, {19, "P"}, {20, "Q"}, {21, "R"},
    {22, "S"}, {23, "T"}, {24, "U"}, {25, "V"}, {26, "W"}, {27, "X"}, {28, "Y"}, {29, "Z"},
    {30, "1"}, {31, "2"}, {32, "3"}, {33, "4"}, {34, "5"}, {35, "6"}, {36, "7"}, {37, "8"}, {38, "9"},
    {39, "0"}, {40, "Return"}, {41, "Escape"}, {42, "Backspace"}, {43, "Tab"}, {44, "Space"},
    {45, "-"}, {46, "="}, {47, "["}, {48, "]"}, {49, "\\"}, {50, "#"}, {51, ";"}, {52, "'"},
    {53, "`"}, {54, ","}, {55, "."}, {56, "/"}, {57, "CapsLock"},
    {58, "F1"}, {59, "F2"}, {60, "F3"}, {61, "F4"}, {62, "F5"}, {63, "F6"}, {64, "F7"}, {65, "F8"},
    {66, "F9"}, {67, "F10"}, {68, "F11"}, {69, "F12"}, {70, "PrintScreen"}, {71, "ScrollLock"},
    {72, "Pause"}, {73, "Insert"}, {74, "Home"}, {75, "PageUp"}, {76, "Delete"}, {77, "End"},
    {78, "PageDown"}, {79, "Right"}, {80, "Left"}, {81, "Down"}, {82, "Up"}, {83, "Numlock"},
    {84, "Keypad /"}, {85, "Keypad *"}, {86, "Keypad -"}, {87, "Keypad +"}, {88, "Keypad Enter"},
    {89, "Keypad 1"}, {90, "Keypad 2"}, {91, "Keypad 3"}, {92, "Keypad 4"}, {93, "Keypad 5"},
    {94, "Keypad 6"}, {95, "Keypad 7"}, {96, "Keypad 8"}, {97, "Keypad 9"}, {98, "Keypad 0"},
    {99, "Keypad ."}, {100, "NonUSBackslash"}, {101, "Application"}, {102, "Power"}, {103, "Keypad ="},
    {104, "F13"}, {105, "F14"}, {106, "F15"}, {107, "F16"}, {108, "F17"}, {109, "F18"},
    {110, "F19"}, {111, "F20"}, {112, "F21"}, {113, "F22"}, {114, "F23"}, {115, "F24"},
    {116, "Execute"}, {117, "Help"}, {118, "Menu"}, {119, "Select"}, {120, "Stop"}, {121, "Again"},
    {122, "Undo"}, {123, "Cut"}, {124, "Copy"}, {125, "Paste"}, {126, "Find"}, {127, "Mute"},
    {128, "VolumeUp"}, {129, "VolumeDown"}, {133, "Keypad ,"}, {134, "Keypad = (AS400)"},
    {135, "International 1"}, {136, "International 2"}, {137, "International 3"}, {138, "International 4"},
    {139, "International 5"}, {140, "International 6"}, {141, "International 7"}, {142, "International 8"},
    {143, "International 9"}, {144, "Language 1"}, {145, "Language 2"}, {146, "Language 3"},
    {147, "Language 4"}, {148, "Language 5"}, {149, "Language 6"}, {150, "Language 7"},
    {151, "Language 8"}, {152, "Language 9"},
    {153, "AltErase"}, {154, "SysReq"}, {155, "Cancel"}, {156, "Clear"}, {157, "Prior"},
    {158, "Return2"}, {159, "Separator"}, {160, "Out"}, {161, "Oper"}, {162, "Clear / Again"},
    {163, "CrSel"}, {164, "ExSel"}, {176, "Keypad 00"}, {177, "Keypad 000"},
    {178, "ThousandsSeparator"}, {179, "DecimalSeparator"}, {180, "CurrencyUnit"},
    {181, "CurrencySubUnit"}, {182, "Keypad ("}, {183, "Keypad )"}, {184, "Keypad {"},
    {185, "Keypad }"}, {186, "Keypad Tab"}, {187, "Keypad Backspace"}, {188, "Keypad A"},
    {189, "Keypad B"}, {190, "Keypad C"}, {191, "Keypad D"}, {192, "Keypad E"}, {193, "Keypad F"},
    {194, "Keypad XOR"}, {195, "Keypad ^"}, {196, "Keypad %"}, {197, "Keypad <"}, {198, "Keypad >"},
    {199, "Keypad &"}, {200, "Keypad &&"}, {201, "Keypad |"}, {202, "Keypad ||"}, {203, "Keypad :"},
    {204, "Keypad #"}, {205, "Keypad Space"}, {206, "Keypad @"}, {207, "Keypad !"},
    {208, "Keypad MemStore"}, {209, "Keypad MemRecall"}, {210, "Keypad MemClear"},
    {211, "Keypad MemAdd"}, {212, "Keypad MemSubtract"}, {213, "Keypad MemMultiply"},
    {214, "Keypad MemDivide"}, {215, "Keypad +/-"}, {216, "Keypad Clear"}, {217, "Keypad ClearEntry"},
    {218, "Keypad Binary"}, {219, "Keypad Octal"}, {220, "Keypad Decimal"},
    {221, "Keypad Hexadecimal"}, {224, "Left Ctrl"}, {225, "Left Shift"}, {226, "Left Alt"},
    {227, "Left GUI"}, {228, "Right Ctrl"}, {229, "Right Shift"}, {230, "Right Alt"},
    {231, "Right GUI"}, {257, "ModeSwitch"}, {258, "Sleep"}, {259, "Wake"}, {260, "ChannelUp"},
    {261, "ChannelDown"}, {262, "MediaPlay"}, {263, "MediaPause"}, {264, "MediaRecord"},
    {265, "MediaFastForward"}, {266, "MediaRewind"}, {267, "MediaTrackNext"},
    {268, "MediaTrackPrevious"}, {269, "MediaStop"}, {270, "Eject"}, {271, "MediaPlayPause"},
    {272, "MediaSelect"}, {273, "AC New"}, {274, "AC Open"}, {275, "AC Close"}, {276, "AC Exit"},
    {277, "AC Save"}, {278, "AC Print"}, {279, "AC Properties"}, {280, "AC Search"},
    {281, "AC Home"}, {282, "AC Back"}, {283, "AC Forward"}, {284, "AC Stop"}, {285, "AC Refresh"},
    {286, "AC Bookmarks"}, {287, "SoftLeft"}, {288, "SoftRight"}, {289, "Call"}, {290, "EndCall"},
};

// Pairs an SDL name holding a character that means something in the files (a comma between
// bindings, "#" or ";" for comments) with the word written in its place.
struct FileWord {
    const char *sdl_name;
    const char *word;
};

// Without these words the comma key would be written as "cross = ,", and the split at the first
// comma would read that back as two empty names. A word here must not equal a name in kNames,
// since reading would turn it into the other key.
const FileWord kFileWords[] = {
    {",", "Comma"}, {"Keypad ,", "Keypad Comma"}, {"#", "Hash"}, {"Keypad #", "Keypad Hash"}, {";", "Semicolon"},
};

// Extra spellings accepted on reading, stored in lower case and compared without regard to case.
struct Alias {
    const char *alias;
    int32_t code;
};

// The mouse1 to mouse5 rows must stay: name_of_code writes "Mouse1" and so on, and only this table
// reads those names back. "backslash" is needed as a word because kNames lists key 49 by its
// character. "none" gives 0, the same as an unknown word.
const Alias kAliases[] = {
    {"enter", 40}, {"return", 40}, {"tab", 43}, {"space", 44}, {"lshift", 225}, {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"lalt", 226}, {"ralt", 230}, {"backslash", 49},
    {"escape", 41}, {"esc", 41}, {"backspace", 42}, {"none", 0},
    {"mouse1", 513}, {"mouse2", 514}, {"mouse3", 515}, {"mouse4", 516}, {"mouse5", 517},
    {"lmb", 513}, {"mouse left", 513}, {"mmb", 514}, {"mouse middle", 514},
    {"rmb", 515}, {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
};

}  // namespace

// Compares exactly, since it expects a name spelled as in kNames. A name without a file word comes
// back as the same pointer, so the result lives only as long as the argument.
const char *keybinds_key_file_name(const char *sdl_name)
{
    if (!sdl_name)
        return sdl_name;
    for (const FileWord &w : kFileWords)
        if (strcmp(w.sdl_name, sdl_name) == 0)
            return w.word;
    return sdl_name;
}

// The reverse of keybinds_key_file_name, but it ignores case because people type these words:
// "hash" gives "#". Other names, such as "F5", pass through unchanged.
const char *keybinds_key_sdl_name(const char *name)
{
    if (!name)
        return name;
    for (const FileWord &w : kFileWords)
        if (strcasecmp(w.word, name) == 0)
            return w.sdl_name;
    return name;
}

// A result of 0 may mean "none" or an unknown word; the caller cannot tell them apart, and both
// leave the input unbound.
int32_t keybinds_code_from_alias(const char *name)
{
    if (!name)
        return 0;
    for (const Alias &a : kAliases)
        if (strcasecmp(a.alias, name) == 0)  // every word is shorter than 31 characters
            return a.code;
    return 0;
}

const char *keybinds_scancode_name(int32_t code)
{
    for (const Named &n : kNames)
        if (n.code == code)
            return n.name;
    // An empty string, not null, for codes in the gaps such as 130 and for mouse codes.
    // name_of_code handles the mouse range before calling and turns an empty name into "None".
    return "";
}

int32_t keybinds_scancode_from_name(const char *name)
{
    if (!name || !*name)
        return 0;
    // Needed so that a written file reads back: "Semicolon" becomes ";" here, and the search below
    // then finds 51. The plain character is also accepted, because it passes through unchanged.
    name = keybinds_key_sdl_name(name);
    // Whole names are compared, so "Return2" gives 158 and not 40. No row has code 0, which leaves
    // 0 free to mean not found.
    for (const Named &n : kNames)
        if (strcasecmp(n.name, name) == 0)
            return n.code;
    return 0;
}
