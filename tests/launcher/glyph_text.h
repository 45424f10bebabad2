// glyph_text.h: the texts ImGui draw lists show, read back from the font's
// glyph quads in drawing order: glyphs on one line that follow each other
// make one text, with as many spaces as the gap between them holds (up to
// 3); anything else starts a new line. Only glyphs ImGui put in the lists
// count, so text a scrolled or clipped region leaves out is not there.
#ifndef KORVANE_TESTS_LAUNCHER_GLYPH_TEXT_H
#define KORVANE_TESTS_LAUNCHER_GLYPH_TEXT_H

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace launcher_test {

// colours (may be null) gets the colour of each byte's glyph. The glyphs are
// those of the context's first font.
inline std::string glyph_text(const std::vector<const ImDrawList *> &lists, std::vector<ImU32> *colours = nullptr)
{
    const ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, const ImFontGlyph *> by_uv;
    for (const ImFontGlyph &g : font->Glyphs)
        if (g.Visible)
            by_uv[{g.U0, g.V0}] = &g;
    const float space = font->FindGlyph(' ')->AdvanceX;
    std::string out;
    bool started = false;
    float line_y = 0, pen_end = 0;
    for (const ImDrawList *list : lists) {
        const ImDrawIdx *idx = list->IdxBuffer.Data;
        const ImDrawVert *vtx = list->VtxBuffer.Data;
        for (int i = 0; i + 6 <= list->IdxBuffer.Size;) {
            const ImDrawIdx b = idx[i];
            const bool quad = idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b && idx[i + 4] == b + 2 &&
                              idx[i + 5] == b + 3;
            auto found = quad ? by_uv.find({vtx[b].uv.x, vtx[b].uv.y}) : by_uv.end();
            if (found == by_uv.end() || vtx[b + 2].uv.x != found->second->U1 || vtx[b + 2].uv.y != found->second->V1) {
                i += 3;
                continue;
            }
            const ImFontGlyph &g = *found->second;
            const float scale = g.X1 > g.X0 ? (vtx[b + 2].pos.x - vtx[b].pos.x) / (g.X1 - g.X0) : 1.0f;
            const float pen = vtx[b].pos.x - g.X0 * scale, y = vtx[b].pos.y - g.Y0 * scale;
            const float gap = (pen - pen_end) / (space * scale);
            if (started && std::fabs(y - line_y) < 0.5f && gap > -0.1f && gap < 3.5f)
                out.append(static_cast<size_t>(gap + 0.5f), ' ');
            else if (started)
                out += '\n';
            if (colours != nullptr)
                colours->resize(out.size(), 0);
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, g.Codepoint);
            out += utf8;
            if (colours != nullptr)
                colours->resize(out.size(), vtx[b].col);
            started = true;
            line_y = y;
            pen_end = pen + g.AdvanceX * scale;
            i += 6;
        }
    }
    return out;
}

}  // namespace launcher_test

#endif
