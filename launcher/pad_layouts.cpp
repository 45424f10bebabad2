/* pad_layouts.cpp: the pad profile descriptions of the PS1, SNES and
** N64 pads: their inputs, default SDL gamepad sources and file headers. */
#include "launcher/pad_binds.h"

namespace {

// Describes three pads as constant tables and gathers each set in one PadLayout for other files to
// use. A name table and its defaults table are parallel: position i in both is the same input, so
// PS1 index 4 pairs "triangle" with "y". Insert, remove or reorder entries in both together, and
// keep the count in the matching PadLayout equal to their length.
const char *const kPsxPadKeyName[] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square",
    "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};
const char *const kPsxPadDefaults[] = {
    "dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+",
};
// Prefixes of the eight stick names at indices 16 to 23. The null entry ends the list, since no
// length is passed with it.
const char *const kPsxProbes[] = {"ls_", "rs_", nullptr};
const char kPsxSeed[] =
    "; Korvane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "\n";

const char *const kSnesPadKeyName[] = {"up", "down", "left", "right", "select", "start",
                                       "a", "b", "x", "y", "l", "r"};
// Face buttons are paired by place on the pad, not by letter: the right-hand button is "a" on a
// SNES pad and "b" in SDL's naming, so index 6 pairs "a" with "b".
const char *const kSnesPadDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                        "b", "a", "y", "x", "leftshoulder", "rightshoulder"};
const char kSnesSeed[] =
    "; pellmoor input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

const char *const kN64PadKeyName[] = {
    "a", "b", "z", "start", "dpad_up", "dpad_down", "dpad_left", "dpad_right", "l",
    "r", "c_up", "c_down", "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right",
};
// The C buttons sit on the right stick and the N64 stick on the left one. SDL's y axes grow
// downwards, so "righty-" is c_up and "righty+" is c_down.
const char *const kN64PadDefaults[] = {
    "a", "b", "lefttrigger+", "start", "dpup", "dpdown", "dpleft", "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+",
};
const char kN64Seed[] =
    "; dremsk input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n"
    "\n";

}  // namespace

extern "C" {

// A namespace-scope const is private to its file in C++ unless declared extern first, so the
// include of pad_binds.h is what lets psx_pad_binds.cpp link to this object.
const PadLayout kPsxPadLayout = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxProbes, 0};
const PadLayout kSnesPadLayout = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
const PadLayout kN64PadLayout = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

}
