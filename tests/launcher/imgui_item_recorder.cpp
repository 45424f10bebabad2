// imgui_item_recorder.cpp: the test-engine hooks of Dear ImGui and the
// recorder and harness behind them (see the header).
#include "imgui_item_recorder.h"

#include "launcher/launcher_emoji_sprites.h"
#include "launcher/launcher_fonts.h"
#include "launcher/launcher_theme.h"
#include "launcher/telvar_emoji.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <utility>

// The hooks Dear ImGui calls when it is built with IMGUI_ENABLE_TEST_ENGINE.
// A context without a recorder attached reports nothing (its hook flag stays
// off), so only the recorder's own context pays for them.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext *ctx, ImGuiID id, const ImRect &bb, const ImGuiLastItemData *item_data)
{
    // TestEngine is an untyped pointer, so this cast is right only while ItemRecorder is the one
    // type stored there.
    if (auto *recorder = static_cast<launcher_test::ItemRecorder *>(ctx->TestEngine))
        recorder->on_item_add(id, bb, item_data);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *ctx, ImGuiID id, const char *label, ImGuiItemStatusFlags flags)
{
    if (auto *recorder = static_cast<launcher_test::ItemRecorder *>(ctx->TestEngine))
        recorder->on_item_info(id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext *, const char *, ...) {}

const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *ctx, ImGuiID id)
{
    auto *recorder = static_cast<launcher_test::ItemRecorder *>(ctx->TestEngine);
    if (recorder == nullptr)
        return nullptr;
    // Searches the last finished frame, not the one being built. The returned pointer is into the
    // recorder's own string and holds until the next end_frame.
    for (const launcher_test::RecordedItem &item : recorder->items())
        if (item.id == id && !item.label.empty())
            return item.label.c_str();
    return nullptr;
}

namespace launcher_test {

namespace {

// The text up to any "##", as ImGui draws a label.
std::string visible_part(const char *label)
{
    if (label == nullptr)
        return "";
    // "Remove##2" gives "Remove", and "##screen" gives an empty string.
    return std::string(label, ImGui::FindRenderedTextEnd(label));
}

bool is_sprite(unsigned code_point)
{
    for (const LauncherEmojiSprite &s : g_emoji_sprites)
        if (s.code_point == code_point)
            return true;
    return false;
}

} // namespace

// Built once per process and kept to its end, as the contexts of many
// tests share them.
static ImFontAtlas *launcher_atlas(const LauncherFontFiles &files)
{
    // Never deleted: ImGui does not free an atlas handed to CreateContext, so destroying one
    // harness's context leaves it for the next.
    auto *built = new ImFontAtlas();
    launcher_fonts_add(built, files, launcher_theme_make(LauncherThemeSet::PS).font_px, 1.0f);
    built->Build();
    return built;
}

ImFontAtlas *shipped_font_atlas()
{
    static ImFontAtlas *atlas = launcher_atlas(launcher_fonts_in(KORVANE_SHIPPED_FONTS_DIR));
    return atlas;
}

ImFontAtlas *fallback_font_atlas()
{
    static ImFontAtlas *atlas = launcher_atlas(LauncherFontFiles{});
    return atlas;
}

bool RecordedItem::is(std::string_view text) const
{
    // A reported label is compared whole, "##" part included: "Remove" does not match "Remove##2".
    if (!label.empty())
        return label == text;
    // ImGui makes an ID by hashing the label with the top of the ID stack as seed, so hashing the
    // wanted text with the recorded seed gives the same number if it is the item's label. Items
    // with ID 0, such as plain text, never match this way.
    return id != 0 && id == ImHashStr(text.data(), text.size(), seed);
}

ItemRecorder::ItemRecorder() : ctx_(ImGui::GetCurrentContext())
{
    // One recorder per context: a second would take over the pointer, and its destructor would
    // detach the first.
    IM_ASSERT(ctx_ != nullptr && ctx_->TestEngine == nullptr);
    ctx_->TestEngine = this;
    ctx_->TestEngineHookItems = true;
}

ItemRecorder::~ItemRecorder()
{
    // Destroyed between begin_frame and end_frame. LogFinish hands the pending text to the
    // clipboard setter, so it has to run before the saved setter is put back, or that text would
    // land in the context's own clipboard.
    if (recording_) {
        ImGui::LogFinish();
        ctx_->IO.SetClipboardTextFn = saved_clipboard_fn_;
    }
    ctx_->TestEngine = nullptr;
    ctx_->TestEngineHookItems = false;
}

// ImGui's text capture ends whenever a top-level window (a popup, a
// tooltip) ends, and hands what it caught to the clipboard function; the
// recorder takes that text and starts the capture again at the next item or
// window. So only text drawn after a popup closes and before the next item
// of its parent window goes unrecorded.
void ItemRecorder::capture_text(void *, const char *text)
{
    // ImGui takes a plain function pointer here, so the recorder is found through the current
    // context. The text is appended because one frame can deliver it in several pieces.
    auto *recorder = static_cast<ItemRecorder *>(GImGui->TestEngine);
    if (recorder != nullptr && recorder->recording_ && text != nullptr)
        recorder->current_text_ += text;
}

// Called at the start of a frame and from both item hooks, which is how a capture that a popup
// ended gets going again. It does nothing while a capture runs, since ImGui asserts that none is
// active when one starts.
void ItemRecorder::arm_capture()
{
    // Depth 0: capturing text opens no tree node or header by itself.
    if (!ctx_->LogEnabled && ctx_->CurrentWindow != nullptr)
        ImGui::LogToClipboard(0);
}

void ItemRecorder::begin_frame()
{
    current_.clear();
    current_text_.clear();
    recording_ = true;
    // Saved before it is replaced, and the capture is armed last, so text cannot be handed over
    // before capture_text and recording_ are ready for it.
    saved_clipboard_fn_ = ctx_->IO.SetClipboardTextFn;
    ctx_->IO.SetClipboardTextFn = capture_text;
    arm_capture();
}

void ItemRecorder::end_frame()
{
    // Must come first: it delivers the rest of the text through capture_text, which drops it once
    // recording_ is false, and the text has to be in current_text_ before the swap below.
    ImGui::LogFinish();
    ctx_->IO.SetClipboardTextFn = saved_clipboard_fn_;
    recording_ = false;
    // From here on, RecordedItem pointers that find, find_all or find_in gave for the previous
    // frame are no longer valid.
    last_.swap(current_);
    current_.clear();
    last_text_.swap(current_text_);
    current_text_.clear();
    for (const RecordedItem &item : last_) {
        note_characters(visible_part(item.label.c_str()));
        note_characters(item.shown);
    }
    // Line by line, so that a character is noted with its own line and not the whole screen's
    // text. For "ab\ncd" the pieces are 0 to 2 and 3 to 5; without a further newline, min turns
    // npos into the text's size, and start then passes the end.
    for (size_t start = 0; start < last_text_.size();) {
        const size_t line_end = std::min(last_text_.find('\n', start), last_text_.size());
        note_characters(last_text_.substr(start, line_end - start));
        start = line_end + 1;
    }
}

void ItemRecorder::on_item_add(ImGuiID id, const ImRect &bb, const ImGuiLastItemData *data)
{
    if (!recording_)
        return;
    arm_capture();
    RecordedItem item;
    // The label stays empty here; on_item_info fills it in and replaces the status if the widget
    // reports them.
    item.id = id;
    item.rect = bb;
    item.disabled = data != nullptr && (data->InFlags & ImGuiItemFlags_Disabled) != 0;
    item.status = data != nullptr ? data->StatusFlags : 0;
    if (ImGuiWindow *window = ctx_->CurrentWindow) {
        item.window = window->Name;
        // The seed lets RecordedItem::is recognise an item that reports no label. Both it and the
        // clip rectangle must be read now, as they change while the window is being built.
        item.seed = window->IDStack.empty() ? 0 : window->IDStack.back();
        item.clip = window->ClipRect;
    }
    current_.push_back(std::move(item));
}

void ItemRecorder::on_button(const char *label)
{
    // The wrapper calls this after the real Button has returned, so the button should be the
    // newest record. The ID check keeps the label off a record that is not ImGui's last item.
    if (!recording_ || current_.empty() || current_.back().id != ctx_->LastItemData.ID)
        return;
    current_.back().button = true;
    // A label such as "##value" leaves this empty, which is what allows on_clipped_text to supply
    // the text.
    current_.back().shown = visible_part(label);
}

void ItemRecorder::on_clipped_text(const char *text, const char *end)
{
    // Takes only the first text drawn after a button that shows no label of its own; later clipped
    // text leaves the record alone.
    if (!recording_ || current_.empty() || !current_.back().button || !current_.back().shown.empty() ||
        text == nullptr)
        return;
    current_.back().shown = end != nullptr ? std::string(text, end) : std::string(text);
}

// Emoji sequences are left out: the launcher draws them as sprites of
// their own (launcher_emoji_text.h), which a harness without the
// launcher's fonts leaves as text.
void ItemRecorder::note_characters(const std::string &text)
{
    std::string plain;
    for (size_t at = 0; at < text.size();) {
        size_t start = 0, n = 0;
        // A zero length also ends the loop, since at would not move on. In a 6-byte text where the
        // scan reports start 1 and length 4, byte 0 is kept, at becomes 5, and the next round
        // appends the last byte.
        if (telvar_emoji_scan(text.data(), text.size(), at, &start, &n) == 0 || n == 0) {
            plain.append(text, at, std::string::npos);
            break;
        }
        plain.append(text, at, start - at);
        at = start + n;
    }
    const char *p = plain.c_str(), *end = p + plain.size();
    while (p < end) {
        unsigned c = 0;
        const int used = ImTextCharFromUtf8(&c, p, end);
        // Moves on by at least one byte, so the loop ends whatever the decoder returns.
        p += used > 0 ? used : 1;
        // Control characters are skipped, and a character already in the map keeps the first text
        // it was seen in. Single code points that have a sprite are left out too, as the fonts
        // need not hold them.
        if (c >= 0x20 && !characters_.count(c) && !is_sprite(c))
            characters_.emplace(c, text.size() > 80 ? text.substr(0, 80) + "..." : text);
    }
}

void ItemRecorder::on_item_info(ImGuiID id, const char *label, ImGuiItemStatusFlags flags)
{
    if (!recording_)
        return;
    arm_capture();
    const bool disabled = (ctx_->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    // Searched from the newest record back, because the report normally follows its own item_add,
    // and an ID used twice in a frame then gets the label on the later item.
    for (auto it = current_.rbegin(); it != current_.rend(); ++it) {
        if (it->id != id)
            continue;
        it->label = label != nullptr ? label : "";
        it->status = flags;
        it->disabled = it->disabled || disabled;
        return;
    }
    // No record has this ID, so one is made from ImGui's last item data. It has no seed and no
    // clip rectangle; its label is what finds it.
    RecordedItem item;
    item.id = id;
    item.label = label != nullptr ? label : "";
    item.status = flags;
    item.disabled = disabled;
    item.rect = ctx_->LastItemData.Rect;
    if (ctx_->CurrentWindow != nullptr)
        item.window = ctx_->CurrentWindow->Name;
    current_.push_back(std::move(item));
}

const RecordedItem *ItemRecorder::find(std::string_view label) const
{
    for (const RecordedItem &item : last_)
        if (item.is(label))
            return &item;
    return nullptr;
}

std::vector<const RecordedItem *> ItemRecorder::find_all(std::string_view label) const
{
    std::vector<const RecordedItem *> found;
    for (const RecordedItem &item : last_)
        if (item.is(label))
            found.push_back(&item);
    return found;
}

const RecordedItem *ItemRecorder::find_in(std::string_view window, std::string_view label) const
{
    // The window is matched by part of its name but the label exactly, so a popup's title is
    // enough without the hash in a child window's name.
    for (const RecordedItem &item : last_)
        if (item.is(label) && item.window.find(window) != std::string::npos)
            return &item;
    return nullptr;
}

std::vector<std::string> ItemRecorder::labels() const
{
    std::vector<std::string> out;
    for (const RecordedItem &item : last_)
        if (!item.label.empty())
            out.push_back(item.label);
    return out;
}

ScreenHarness::ScreenHarness(ImVec2 display, HarnessFonts fonts)
{
    // With null ImGui makes an atlas of its own and frees it with the context; the other two are
    // shared between harnesses.
    ctx_ = ImGui::CreateContext(fonts == HarnessFonts::Shipped    ? shipped_font_atlas()
                                : fonts == HarnessFonts::Fallback ? fallback_font_atlas()
                                                                  : nullptr);
    // CreateContext puts back a context that was already current, so without this the settings and
    // the recorder would go to that one.
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the atlas if needed, which NewFrame requires. The
    // pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    recorder_ = new ItemRecorder();
}

ScreenHarness::~ScreenHarness()
{
    ImGuiContext *previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    // Every character drawn must be in the shipped fonts: ImGui shows one
    // they lack as "?".
    const ImFontAtlas *shipped = shipped_font_atlas();
    std::string missing;
    for (const auto &[c, where] : recorder_->characters_drawn()) {
        // The lookup without fallback returns null for a missing glyph, where FindGlyph would
        // return the replacement. If the atlas has no font, every character counts as missing.
        if (shipped->Fonts.Size > 0 && shipped->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr)
            continue;
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", c);
        missing += std::string("\n  ") + code + " in \"" + where + "\"";
    }
    if (!missing.empty())
        ADD_FAILURE() << "characters drawn that the shipped fonts lack (shown as \"?\"):" << missing;
    // Before the context, because the recorder's destructor still writes to it.
    delete recorder_;
    ImGui::DestroyContext(ctx_);
    if (previous != ctx_)
        ImGui::SetCurrentContext(previous);
}

void ScreenHarness::frame()
{
    // Several harnesses can be alive at once, so each frame selects its own context again.
    ImGui::SetCurrentContext(ctx_);
    ImGui::NewFrame();
    // After NewFrame, as the capture needs a current window to start in.
    recorder_->begin_frame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##screen", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (screen_)
        screen_();
    ImGui::End();
    // After End, so the whole window is in the record, and before check_layout, which reads the
    // finished frame's items.
    recorder_->end_frame();
    check_layout();
    ImGui::Render();
}

// Buttons only: other widgets draw their labels beside their frames. A
// button's text starts inside its padding, placed by the button text
// alignment while it fits, and is clipped to the button's frame and to the
// space the button is drawn in.
void ScreenHarness::check_layout()
{
    cut_.clear();
    overlapping_.clear();
    const ImGuiStyle &style = ImGui::GetStyle();
    std::vector<const RecordedItem *> shown;
    for (const RecordedItem &item : items()) {
        // Scrolled out of its window's view: not shown, so not cut.
        if (!item.button || item.rect.Max.y <= item.clip.Min.y || item.rect.Min.y >= item.clip.Max.y)
            continue;
        shown.push_back(&item);
        if (item.shown.empty())
            continue;
        const float text_w = ImGui::CalcTextSize(item.shown.c_str()).x;
        const float inner_w = item.rect.GetWidth() - 2.0f * style.FramePadding.x;
        // With a button from x 100 to 230, padding 4 and centred text, the inner width is 122.
        // Text of 60 starts at 104 + 31 = 135, ends at 195 and fits. Text of 168 would start
        // further left, but max holds it at 104; it ends at 272, past 230, and is reported.
        const float start = item.rect.Min.x + style.FramePadding.x +
                            std::max(0.0f, (inner_w - text_w) * style.ButtonTextAlign.x);
        const float end = start + text_w;
        const float view_min = std::max(item.rect.Min.x, item.clip.Min.x);
        const float view_max = std::min(item.rect.Max.x, item.clip.Max.x);
        // Half a pixel of slack on both sides keeps rounding from being reported as a cut.
        if (start >= view_min - 0.5f && end <= view_max + 0.5f)
            continue;
        char line[320];
        std::snprintf(line, sizeof line, "%s: %.0f px of text from x %.0f, shown from %.0f to %.0f", item.shown.c_str(),
                      text_w, start, view_min, view_max);
        cut_.push_back(line);
    }
    for (size_t i = 0; i < shown.size(); i++)
        for (size_t j = i + 1; j < shown.size(); j++) {
            const RecordedItem &a = *shown[i], &b = *shown[j];
            ImRect both = a.rect;
            // Clamps both corners into b, so rectangles that do not meet give a zero size, not a
            // negative one: x 0 to 100 against 120 to 200 becomes 120 to 120.
            both.ClipWithFull(b.rect);
            // Buttons in different windows may cover each other, as a popup does with the screen
            // below. Sharing an edge of up to one pixel does not count either.
            if (a.window != b.window || both.GetWidth() <= 1.0f || both.GetHeight() <= 1.0f)
                continue;
            overlapping_.push_back("\"" + a.shown + "\" over \"" + b.shown + "\"");
        }
}

void ScreenHarness::frames(int count)
{
    for (int i = 0; i < count; i++)
        frame();
}

const RecordedItem *ScreenHarness::require(std::string_view label)
{
    const RecordedItem *item = find(label);
    if (item == nullptr) {
        std::string known;
        for (const std::string &l : recorder_->labels())
            known += "\n  " + l;
        ADD_FAILURE() << "no item labelled \"" << label << "\" in the last frame; items:" << known;
    }
    return item;
}

void ScreenHarness::click_at(ImVec2 at)
{
    ImGuiIO &io = ImGui::GetIO();
    // Each queued event gets a frame of its own: the item must be hovered before the press, and a
    // button reports its click on the release.
    io.AddMousePosEvent(at.x, at.y);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    frame();
    frame();
}

void ScreenHarness::click(std::string_view label)
{
    // The centre is passed by value, since the item pointer does not survive the first frame
    // click_at runs.
    if (const RecordedItem *item = require(label))
        click_at(item->centre());
}

void ScreenHarness::click_in(std::string_view window, std::string_view label)
{
    const RecordedItem *item = find_in(window, label);
    if (item == nullptr) {
        ADD_FAILURE() << "no item labelled \"" << label << "\" in a window named like \"" << window << "\"";
        return;
    }
    click_at(item->centre());
}

void ScreenHarness::hover(std::string_view label)
{
    const RecordedItem *item = require(label);
    if (item == nullptr)
        return;
    const ImVec2 at = item->centre();
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    frames(2);
}

void ScreenHarness::key(ImGuiKey key, ImGuiKey modifier)
{
    ImGuiIO &io = ImGui::GetIO();
    // The modifier goes down before the key and up after it, so the frame with the key press sees
    // both held.
    if (modifier != ImGuiKey_None)
        io.AddKeyEvent(modifier, true);
    io.AddKeyEvent(key, true);
    frame();
    io.AddKeyEvent(key, false);
    if (modifier != ImGuiKey_None)
        io.AddKeyEvent(modifier, false);
    frame();
}

void ScreenHarness::type_into(std::string_view label, std::string_view text)
{
    // Stops here when the field is missing; otherwise the keys below would go to whatever has the
    // focus.
    if (require(label) == nullptr)
        return;
    click(label);
    // Selects the old content, so the typed text replaces it.
    key(ImGuiKey_A, ImGuiMod_Ctrl);
    // Copied into a string because a string_view need not end in a zero byte, which this call
    // relies on.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
    key(ImGuiKey_Enter);
}

void ScreenHarness::move_away()
{
    // ImGui reads this position as no mouse at all, so nothing is hovered.
    ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    frame();
}

} // namespace launcher_test
