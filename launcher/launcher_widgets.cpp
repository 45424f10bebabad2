// launcher_widgets.cpp: the shared launcher widgets, drawn with the theme of
// the running frame loop.
#include "launcher/launcher_widgets.h"

#include "launcher/launcher_files.h"

#include <SDL3/SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Provides the small pieces the launcher's screens are built from: marks, headings, buttons,
// links, text rows, fitted pictures, shortened paths and asset paths. The hand-drawn widgets put
// shapes on the window's draw list and pair them with a Dummy or an invisible button of matching
// size, so ImGui's layout and input see an ordinary item. Some take the theme as a parameter,
// while eyebrow_tracked and neon_cta read g_th and draw nothing when it is null. No widget keeps
// state between frames; results come back as return values or through the caller's pointers.
const char kEllipsis[] = "\xE2\x80\xA6"; // U+2026
// Size in bytes of the candidate text in elide_left, including the ellipsis and the final zero.
constexpr size_t kElideBuffer = 320;

// The theme's colour with its alpha times the factor and ImGui's current
// style alpha, so that disabled items fade like ImGui's own.
ImU32 themed(const ImVec4 &colour, float alpha_factor = 1.0f)
{
    return ImGui::GetColorU32(ImVec4(colour.x, colour.y, colour.z, colour.w * alpha_factor));
}

void copy_cut(const char *text, char *out, size_t cap)
{
    // cap must be at least 1, since 0 would wrap around to a huge length; elide_left returns early
    // for that case.
    size_t n = std::min(std::strlen(text), cap - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// In UTF-8 the second and later bytes of a character have the bit form 10xxxxxx, which the mask
// singles out.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void state_mark(bool ok, const LauncherTheme &theme)
{
    float h = ImGui::GetTextLineHeight();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    // The mark fills a square one text line high, less a fifth on each side: a 20 pixel line
    // leaves 12 pixels for the strokes.
    float pad = h * 0.2f;
    ImVec2 a(p.x + pad, p.y + pad), b(p.x + h - pad, p.y + h - pad);
    if (ok) {
        ImU32 c = themed(theme.ok);
        // The short and the long stroke of the tick meet here, on the lower edge and a little left
        // of the middle.
        ImVec2 knee(a.x + (b.x - a.x) * 0.38f, b.y);
        draw->AddLine(ImVec2(a.x, a.y + (b.y - a.y) * 0.55f), knee, c, 2.0f);
        draw->AddLine(knee, ImVec2(b.x, a.y), c, 2.0f);
    } else {
        ImU32 c = themed(theme.warn);
        draw->AddLine(a, b, c, 2.0f);
        draw->AddLine(ImVec2(b.x, a.y), ImVec2(a.x, b.y), c, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

void eyebrow_tracked(const char *text)
{
    if (g_th == nullptr || text == nullptr)
        return;
    float h = ImGui::GetTextLineHeight();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    ImU32 c = themed(g_th->accent_alt);
    draw->AddRectFilled(ImVec2(p.x, p.y + h * 0.12f), ImVec2(p.x + 3.0f, p.y + h * 0.9f), c, 1.5f);
    float x = p.x + 10.0f;
    const char *s = text;
    // Drawn one character at a time to get extra space between letters. Each step runs up to the
    // next leading byte, so a character of several bytes is never split.
    while (*s != '\0') {
        const char *next = s + 1;
        while (*next != '\0' && is_utf8_continuation(*next))
            next++;
        draw->AddText(ImVec2(x, p.y), c, s, next);
        x += ImGui::CalcTextSize(s, next).x + 2.2f;
        s = next;
    }
    // Reserves what was drawn directly on the list: the bar, the 10 pixel indent and the letters
    // with their gaps.
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

void stepper(const char *id, int value, const char *suffix, int *delta)
{
    const float field = 58.0f, gap = 6.0f;
    const ImVec2 button(32.0f, 30.0f);
    // Each stepper labels its buttons "-" and "+", so the pushed id is what tells two of them
    // apart.
    ImGui::PushID(id);
    // delta is written only on a click, so the caller sets it to 0 beforehand and applies the
    // change to the value itself.
    if (ImGui::Button("-", button) && delta != nullptr)
        *delta = -5;
    ImGui::SameLine(0.0f, gap);
    float field_x = ImGui::GetCursorScreenPos().x;
    char shown[48];
    std::snprintf(shown, sizeof shown, "%d%s", value, suffix != nullptr ? suffix : "");
    float width = ImGui::CalcTextSize(shown).x;
    ImGui::AlignTextToFramePadding();
    // Centres the number in the 58 pixel field: a text 30 pixels wide starts 14 pixels in.
    ImGui::SetCursorScreenPos(ImVec2(field_x + (field - width) * 0.5f, ImGui::GetCursorScreenPos().y));
    ImGui::TextUnformatted(shown);
    ImGui::SameLine();
    // Placed from the field's start and not from the text's end, so the plus button stays put when
    // the number gains a digit.
    ImGui::SetCursorScreenPos(ImVec2(field_x + field + gap, ImGui::GetCursorScreenPos().y));
    if (ImGui::Button("+", button) && delta != nullptr)
        *delta = 5;
    ImGui::PopID();
}

float button_width_for(const char *label, float min_width)
{
    // The last argument leaves out everything from "##" on, which ImGui does not show on a button
    // either.
    const float text_w = ImGui::CalcTextSize(label != nullptr ? label : "", nullptr, true).x;
    return std::max(min_width, text_w + 2.0f * ImGui::GetStyle().FramePadding.x);
}

bool sized_button(const char *label, ImVec2 size)
{
    // Zero and negative widths have their own meaning in ImGui (automatic, or measured from the
    // right edge) and pass through unchanged.
    if (size.x > 0.0f)
        size.x = button_width_for(label, size.x);
    return ImGui::Button(label, size);
}

bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled)
{
    if (g_th == nullptr)
        return false;
    const LauncherTheme &t = *g_th;
    if (!enabled)
        ImGui::BeginDisabled();
    // The invisible button handles clicks and focus and reserves the space; everything after it is
    // decoration drawn over its rectangle.
    bool clicked = ImGui::InvisibleButton(id, size);
    bool hovered = ImGui::IsItemHovered();
    bool focused = ImGui::IsItemFocused();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *draw = ImGui::GetWindowDrawList();

    float glow = hovered ? 0.16f : 0.10f;
    // Six rounded layers grow by 2 pixels each, from full glow strength at 2 pixels to a sixth of
    // it at 12. Hovering raises the strength from 0.10 to 0.16.
    for (int n = 1; n <= 6; n++) {
        float e = 2.0f * n;
        float alpha = (7 - n) / 6.0f * glow;
        draw->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e), themed(t.accent, alpha),
                            t.radius_s + e);
    }
    draw->AddRectFilled(a, b, themed(t.accent_deep), t.radius_s);
    // The gradient is a rounded fill recoloured top to bottom, so it keeps
    // the body's corners.
    int first = draw->VtxBuffer.Size;
    draw->AddRectFilled(a, b, themed(t.accent), t.radius_s);
    // Recolours the vertices added since first was read, so nothing else may be drawn between the
    // two. Alpha is kept because the smoothed edge of the fill depends on it.
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(draw, first, draw->VtxBuffer.Size, a, ImVec2(a.x, b.y),
                                                  themed(t.accent), themed(t.accent_deep));
    draw->AddRect(a, b, themed(t.accent, hovered ? 0.9f : 0.5f), t.radius_s, 0, 1.0f);
    if (focused)
        draw->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), themed(t.focus), t.radius_s + 2, 0,
                      t.focus_ring_px);

    const float tri_w = 11.0f, tri_h = 12.1f, after_tri = 10.0f;
    ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    // The triangle, the gap and the label are centred as one block: in a 200 pixel button a 79
    // pixel label makes 100 in all and starts 50 pixels in.
    float x = a.x + (b.x - a.x - (tri_w + after_tri + text.x)) * 0.5f;
    float cy = (a.y + b.y) * 0.5f;
    ImU32 on = themed(t.on_accent);
    draw->AddTriangleFilled(ImVec2(x, cy - tri_h * 0.5f), ImVec2(x + tri_w, cy), ImVec2(x, cy + tri_h * 0.5f), on);
    // AddText would draw an ID suffix too, so the end is cut at "##" to match the width measured
    // above.
    draw->AddText(ImVec2(x + tri_w + after_tri, cy - text.y * 0.5f), on, label, ImGui::FindRenderedTextEnd(label));
    if (!enabled)
        ImGui::EndDisabled();
    return clicked && enabled;
}

void elide_left(const char *text, float max_width, char *out, size_t cap)
{
    if (out == nullptr || cap == 0)
        return;
    if (text == nullptr)
        text = "";
    // A text that fits is copied whole, without an ellipsis.
    if (ImGui::CalcTextSize(text).x <= max_width) {
        copy_cut(text, out, cap);
        return;
    }
    size_t length = std::strlen(text);
    // sizeof counts the ellipsis's 3 bytes and its final zero, which leaves 316 bytes of the 320.
    // A text of 400 bytes therefore starts with 84 skipped; a shorter one starts at 1, because the
    // whole text is already known to be too wide.
    const size_t room = kElideBuffer - sizeof kEllipsis; // bytes of the text a candidate holds
    // A candidate always keeps the text's end, and never starts inside a
    // character.
    size_t skip = length > room ? length - room : 1;
    char candidate[kElideBuffer];
    // Drops one more character from the front in each round and measures again, so the first
    // candidate that fits is the longest possible.
    for (; skip < length; skip++) {
        if (is_utf8_continuation(text[skip]))
            continue;
        std::snprintf(candidate, sizeof candidate, "%s%s", kEllipsis, text + skip);
        if (ImGui::CalcTextSize(candidate).x <= max_width) {
            copy_cut(candidate, out, cap);
            return;
        }
    }
    // Reached when not even the last character fits beside the ellipsis.
    copy_cut(kEllipsis, out, cap);
}

void image_fit_centered(const LauncherTexture &texture, float max_width, float max_height, float avail_width)
{
    bool loaded = texture.id != 0 && texture.width > 0;
    // Without a loaded texture the full box is reserved, so the space is held either way.
    ImVec2 size(max_width, max_height);
    if (loaded) {
        // A 480x60 picture in a 240x20 box gets min(0.5, 0.333) and is drawn at 160x20.
        float scale = std::min(max_width / texture.width, max_height / texture.height);
        size = ImVec2(texture.width * scale, texture.height * scale);
    }
    // Callers pass 0 as the available width to leave the cursor where it is.
    if (avail_width > size.x)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_width - size.x) * 0.5f);
    if (loaded)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture.id)), size);
    else
        ImGui::Dummy(size);
}

bool web_address(const char *url)
{
    if (url == nullptr)
        return false;
    const size_t scheme = std::strncmp(url, "https://", 8) == 0 ? 8 : std::strncmp(url, "http://", 7) == 0 ? 7 : 0;
    if (scheme == 0 || url[scheme] == '\0')
        return false;
    for (const char *c = url; *c != '\0'; c++)
        if (static_cast<unsigned char>(*c) <= 0x20 || *c == 0x7F)
            return false;
    return true;
}

bool web_link(const char *label, const char *url, const ImVec4 &plain_colour, const LauncherTheme &theme)
{
    const char *text = label != nullptr ? label : "";
    const char *end = text + std::strlen(text);
    // Anything that is not a web address is shown as plain text and cannot be clicked.
    if (!web_address(url)) {
        ImGui::PushStyleColor(ImGuiCol_Text, plain_colour);
        ImGui::TextUnformatted(text, end);
        ImGui::PopStyleColor();
        return false;
    }
    // An invisible button carries the click (and the label, for ImGui's
    // item list); the label is drawn over it as it stands, "##" and all.
    ImVec2 size = ImGui::CalcTextSize(text, end, false);
    // ImGui does not accept an invisible button of zero width, which an empty label would give.
    size.x = std::max(size.x, 1.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The address is part of the ID, so links with the same label but different targets stay
    // separate.
    ImGui::PushID(url);
    const bool clicked = ImGui::InvisibleButton(text[0] != '\0' ? text : "##link", size);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PushStyleColor(ImGuiCol_Text, theme.accent_alt);
    ImGui::RenderText(pos, text, end, false);
    ImGui::PopStyleColor();
    if (hovered) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, pos.y + size.y - 1.0f),
                                            ImVec2(pos.x + size.x, pos.y + size.y - 1.0f), themed(theme.accent_alt),
                                            1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    // Only addresses accepted by web_address get this far, because the others returned above.
    if (clicked)
        launcher_open_in_shell(url);
    return clicked;
}

void text_coloured(const ImVec4 &colour, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text != nullptr ? text : "");
    ImGui::PopStyleColor();
}

void text_wrapped_coloured(const ImVec4 &colour, const char *text)
{
    ImGui::PushTextWrapPos(0.0f);
    text_coloured(colour, text);
    ImGui::PopTextWrapPos();
}

bool text_selectable(const char *id, const char *text, bool selected, ImGuiSelectableFlags flags)
{
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The row has a fixed hidden label, and its ID comes from id. The text is drawn separately, so
    // a "##" inside it is shown and equal texts do not clash.
    const bool clicked = ImGui::Selectable("##row", selected, flags, ImVec2(0.0f, ImGui::GetTextLineHeight()));
    // Back to the start of the row, so the text lies on top of the selectable.
    ImGui::SetCursorScreenPos(at);
    // The flag dims only the selectable's own label, which is hidden here, so the text needs its
    // own disabled scope.
    if (flags & ImGuiSelectableFlags_Disabled)
        ImGui::BeginDisabled();
    ImGui::TextUnformatted(text);
    if (flags & ImGuiSelectableFlags_Disabled)
        ImGui::EndDisabled();
    ImGui::PopID();
    return clicked;
}

bool begin_text_combo(const char *id, const char *preview)
{
    const bool open = ImGui::BeginCombo(id, "", ImGuiComboFlags_CustomPreview);
    // The preview is drawn as text and not passed to BeginCombo. ImGui expects this straight after
    // BeginCombo, before any other item; when the function returns true the caller has to call
    // EndCombo.
    if (ImGui::BeginComboPreview()) {
        ImGui::TextUnformatted(preview != nullptr ? preview : "");
        ImGui::EndComboPreview();
    }
    return open;
}

const char *path_file_name(const char *path)
{
    const char *name = path != nullptr ? path : "";
    // Both separators count, so "C:\roms/a.bin" gives "a.bin". The result points into path and
    // lives as long as it does; a path that ends in a separator gives an empty name.
    for (const char *p = name; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

std::string asset(const char *relative)
{
    std::string path = relative != nullptr ? relative : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    // The backslashes are already turned, so "C:\x" arrives as "C:/x" and counts as absolute,
    // while "C:x" does not and gets the base directory in front.
    bool absolute = (!path.empty() && path[0] == '/') ||
                    (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     path[2] == '/');
    if (absolute)
        return path;
    const char *base_dir = SDL_GetBasePath();
    // Without a base directory the path stays relative, so it resolves against the working
    // directory.
    if (base_dir == nullptr || base_dir[0] == '\0')
        return path;
    std::string base = base_dir;
    std::replace(base.begin(), base.end(), '\\', '/');
    // back() needs a non-empty string, which the check above ensures.
    if (base.back() != '/')
        base += '/';
    return base + path;
}
