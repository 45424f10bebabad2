// launcher_theme.cpp: the ten colour sets, the choice by console tag and the
// ImGui style made from a theme.
#include "launcher/launcher_theme.h"

#include <cctype>
#include <cstddef>

// Turns a console tag into a finished look in three steps. launcher_theme_set_for_console maps the
// tag to a set, launcher_theme_make expands that set's row of kSets into a full LauncherTheme with
// the metrics common to the sets, and launcher_theme_apply_style writes the theme into an
// ImGuiStyle. launcher_theme_colour packs a theme colour for direct drawing. The functions keep no
// state and do not touch g_th, so a theme can be made or applied without changing which one is
// current.
const LauncherTheme *g_th = nullptr;

namespace {

// Alpha is left out because opaque() supplies it when a theme is made.
struct Rgb {
    float r, g, b;
};

// Colours 1 to 13 of a set (red, green, blue; alpha 1) and its scanline switch.
struct ThemeSet {
    // The position is the meaning: launcher_theme_make reads index 0 as bg, 7 as accent and 12 as
    // text_dim. A colour left out of a row shifts the later ones down and leaves black at the end.
    Rgb colours[13];
    int scanlines;
};

// In LauncherThemeSet order.
const ThemeSet kSets[] = {
    // default
    {{{0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f}, {0.078f, 0.102f, 0.157f},
      {0.125f, 0.165f, 0.243f}, {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f},
      {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f}, {0.431f, 0.247f, 0.812f},
      {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f},
      {0.925f, 0.933f, 0.965f}, {0.529f, 0.565f, 0.659f}},
     1},
    // PS
    {{{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f},
      {0.110f, 0.153f, 0.251f}, {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f},
      {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.0f}, {0.102f, 0.353f, 0.839f},
      {1.0f, 1.0f, 1.0f}, {0.180f, 0.490f, 1.0f},
      {0.910f, 0.925f, 0.961f}, {0.494f, 0.541f, 0.639f}},
     0},
    // GBA
    {{{0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f},
      {0.145f, 0.133f, 0.247f}, {0.118f, 0.110f, 0.200f}, {0.161f, 0.149f, 0.271f},
      {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f}, {0.325f, 0.290f, 0.741f},
      {1.0f, 1.0f, 1.0f}, {0.463f, 0.427f, 0.945f},
      {0.922f, 0.918f, 0.957f}, {0.525f, 0.510f, 0.647f}},
     0},
    // GB
    {{{0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f}, {0.082f, 0.102f, 0.059f},
      {0.122f, 0.153f, 0.086f}, {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f},
      {0.180f, 0.220f, 0.125f}, {0.545f, 0.675f, 0.059f}, {0.376f, 0.510f, 0.098f},
      {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.0f},
      {0.914f, 0.929f, 0.878f}, {0.545f, 0.573f, 0.475f}},
     0},
    // GBC
    {{{0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f},
      {0.157f, 0.106f, 0.176f}, {0.129f, 0.090f, 0.145f}, {0.180f, 0.125f, 0.204f},
      {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f}, {0.643f, 0.157f, 0.451f},
      {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f},
      {0.937f, 0.918f, 0.945f}, {0.596f, 0.541f, 0.620f}},
     0},
    // GE
    {{{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f},
      {0.106f, 0.153f, 0.235f}, {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f},
      {0.149f, 0.204f, 0.298f}, {0.090f, 0.635f, 0.902f}, {0.055f, 0.451f, 0.702f},
      {1.0f, 1.0f, 1.0f}, {0.090f, 0.635f, 0.902f},
      {0.914f, 0.929f, 0.961f}, {0.498f, 0.545f, 0.643f}},
     1},
    // N64
    {{{0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f}, {0.098f, 0.102f, 0.114f},
      {0.145f, 0.153f, 0.169f}, {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f},
      {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f}, {0.686f, 0.145f, 0.114f},
      {1.0f, 1.0f, 1.0f}, {0.204f, 0.451f, 0.878f},
      {0.929f, 0.933f, 0.945f}, {0.541f, 0.557f, 0.596f}},
     0},
    // NES
    {{{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f},
      {0.149f, 0.161f, 0.180f}, {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f},
      {0.200f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f}, {0.659f, 0.118f, 0.090f},
      {1.0f, 1.0f, 1.0f}, {0.898f, 0.196f, 0.153f},
      {0.925f, 0.925f, 0.933f}, {0.541f, 0.557f, 0.588f}},
     1},
    // NDS
    {{{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f},
      {0.114f, 0.133f, 0.157f}, {0.094f, 0.110f, 0.129f}, {0.133f, 0.165f, 0.192f},
      {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f}, {0.047f, 0.553f, 0.667f},
      {0.020f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f},
      {0.925f, 0.941f, 0.957f}, {0.557f, 0.596f, 0.639f}},
     0},
};

ImVec4 opaque(const Rgb &c) { return ImVec4(c.r, c.g, c.b, 1.0f); }

// `upper` must be a capital, since only the tag's letter is folded. The cast keeps bytes above 127
// from reaching toupper as negative values. At the terminator the result is false, which ends the
// caller's && chain.
bool letter_is(const char *tag, size_t at, char upper)
{
    return std::toupper(static_cast<unsigned char>(tag[at])) == upper;
}

}  // namespace

// Tests prefixes only, so whatever follows a match is ignored: "PS", "ps1" and "PSX" all give PS.
LauncherThemeSet launcher_theme_set_for_console(const char *tag)
{
    if (tag == nullptr || tag[0] == '\0')
        return LauncherThemeSet::Default;
    // Each test only reads past a letter that matched, so the terminator
    // stops every comparison.
    if (letter_is(tag, 0, 'P') && letter_is(tag, 1, 'S'))
        return LauncherThemeSet::PS;
    // The third letter picks within the family: "gba" gives GBA and "GBC" gives GBC, while plain
    // "GB" or another third letter falls to GB. The longer tags must be tested before that
    // fallback.
    if (letter_is(tag, 0, 'G') && letter_is(tag, 1, 'B')) {
        if (letter_is(tag, 2, 'A'))
            return LauncherThemeSet::GBA;
        if (letter_is(tag, 2, 'C'))
            return LauncherThemeSet::GBC;
        return LauncherThemeSet::GB;
    }
    if (letter_is(tag, 0, 'G') && letter_is(tag, 1, 'E'))
        return LauncherThemeSet::GE;
    if (letter_is(tag, 0, 'N')) {
        // Digits have no case, so they are compared directly. For the tag "N", tag[1] is the
        // terminator, this test stops there, and the tag ends up with the default set.
        if (tag[1] == '6' && tag[2] == '4')
            return LauncherThemeSet::N64;
        if (letter_is(tag, 1, 'E') && letter_is(tag, 2, 'S'))
            return LauncherThemeSet::NES;
        if (letter_is(tag, 1, 'D') && letter_is(tag, 2, 'S'))
            return LauncherThemeSet::NDS;
    }
    return LauncherThemeSet::Default;
}

LauncherTheme launcher_theme_make(LauncherThemeSet set)
{
    // A negative enum value becomes a huge size_t, so the single upper bound check catches bad
    // values at both ends; they fall back to row 0, the default set.
    size_t index = static_cast<size_t>(set);
    if (index >= sizeof kSets / sizeof kSets[0])
        index = 0;
    const ThemeSet &s = kSets[index];
    LauncherTheme t{};
    // For GB, index 9 makes on_accent nearly black (0.043, 0.055, 0.031) where most rows have
    // white, because that set's accent is a light green. Text on an accent fill should therefore
    // use on_accent, not a fixed white.
    t.bg = opaque(s.colours[0]);
    t.bg_mid = opaque(s.colours[1]);
    t.surface = opaque(s.colours[2]);
    t.surface_hi = opaque(s.colours[3]);
    t.control = opaque(s.colours[4]);
    t.control_hover = opaque(s.colours[5]);
    t.border = opaque(s.colours[6]);
    t.accent = opaque(s.colours[7]);
    t.accent_deep = opaque(s.colours[8]);
    t.on_accent = opaque(s.colours[9]);
    t.accent_alt = opaque(s.colours[10]);
    t.text = opaque(s.colours[11]);
    t.text_dim = opaque(s.colours[12]);
    // From here to the focus ring width the values are the same for each set, so a change shows on
    // every console. The scanline colour is the one that is not opaque, at alpha 0.18.
    t.ok = ImVec4(0.275f, 0.890f, 0.608f, 1.0f);
    t.warn = ImVec4(0.961f, 0.698f, 0.235f, 1.0f);
    t.focus = ImVec4(0.220f, 0.882f, 0.902f, 1.0f);
    t.scanline = ImVec4(0.0f, 0.0f, 0.0f, 0.18f);
    t.space_xs = 4;
    t.space_s = 8;
    t.space_m = 16;
    t.space_l = 24;
    t.radius_s = 6;
    t.radius_l = 14;
    t.row_height = 44;
    t.font_px = 18;
    t.focus_ring_px = 2.5f;
    // Only the switch differs by set; the overlay's colour is filled in above even when this is 0.
    t.scanlines = s.scanlines;
    return t;
}

// Replaces the whole style, so sizes scaled or entries changed earlier are lost; make such
// adjustments after this call. `style` is dereferenced at once and must not be null.
void launcher_theme_apply_style(const LauncherTheme &t, ImGuiStyle *style)
{
    *style = ImGuiStyle();
    // Has to come before the colour assignments below: it fills the entries they do not name, and
    // would overwrite them if it ran later.
    ImGui::StyleColorsDark(style);
    style->WindowPadding = ImVec2(t.space_l, t.space_l);
    style->WindowRounding = t.radius_l;
    style->ChildRounding = t.radius_l;
    style->FrameRounding = t.radius_s;
    style->GrabRounding = t.radius_s;
    style->FramePadding = ImVec2(t.space_m, t.space_s);
    style->ItemSpacing = ImVec2(t.space_m, t.space_s);
    style->ChildBorderSize = 1;
    // ImGui's default style draws no frame border; with 1, buttons and input frames get an outline
    // in the theme's border colour.
    style->FrameBorderSize = 1;
    ImVec4 *c = style->Colors;
    c[ImGuiCol_Text] = t.text;
    c[ImGuiCol_TextDisabled] = t.text_dim;
    c[ImGuiCol_WindowBg] = t.bg;
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = t.surface;
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = t.border;
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = t.control;
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = t.control_hover;
    // Header and HeaderHovered share one colour, so hovering a selected row does not change it;
    // pressing it does, through HeaderActive below.
    c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = t.control_hover;
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = t.accent;
    // This ImGui names the navigation cursor's colour NavHighlight; it has no
    // link colour entry, so link widgets draw with accent_alt themselves.
    c[ImGuiCol_NavHighlight] = t.focus;
}

// ImGui clamps each channel to 0..1 while packing, so a factor above 1 cannot push alpha past
// opaque. For example, the scanline's 0.18 with factor 0.5 gives 0.09, packed as 23 of 255. The
// style's global alpha is not applied.
ImU32 launcher_theme_colour(const ImVec4 &colour, float alpha_factor)
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(colour.x, colour.y, colour.z, colour.w * alpha_factor));
}
