// launcher_setup_wizard.cpp: the "First-run setup" modal of a setup host.
// Owns: the gate, the two pages (toolchain; BIOS, game image and the
// generate step) with their status lines and footers, and the hand-over to
// the progress modal while a job runs.
// Leaves to others: what each step does (the model's setup and job
// operations), the pickers, the verdict block, the progress modal.
//
//   gate: setup host, and the wizard is open or a job runs
//     -> poll the job -> job running?  progress modal
//     -> "First-run setup": built-in browser (when embedded) | toolchain page
//        (host needs a toolchain and the step is not done) | media page
//   a click that starts a job closes the wizard and shows the progress modal
//   in the same frame; the wizard opens again once the job has ended and
//   setup is still open.
//
// The model's names for the host's setup texts and flags: setup_text_a is
// the generate button's label (and the progress heading's fallback),
// setup_text_b the generate step's help, setup_text_c its title,
// setup_flag_a "the generate step uses the selected image",
// rebuild_after_prepare "generate also rebuilds", setup_after_jobs "setup
// finishes by itself"; job_text is the status line, status_message the error
// line. Texts of the host and file names are drawn as text.
#include "launcher/launcher_setup.h"

#include "launcher/launcher_dashboard.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"
#include "launcher/system_profiles.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// ImGui uses this string both as the window title and as the popup's ID, so OpenPopup, IsPopupOpen
// and BeginPopupModal must all be given the same text.
const char kPopup[] = "First-run setup";
// Must stay equal to the popup name in launcher_setup_progress.cpp, which keeps its own copy. If
// the two differ, close_if_open no longer finds the progress modal and it stays up after the job
// has ended.
const char kProgressPopup[] = "Setup progress";

// The outside pages the wizard links to (the implementer's setting).
const char kToolchainRepoLabel[] = "havlund/havlund-toolchains";
const char kToolchainRepoUrl[] = "https://github.com/havlund/havlund-toolchains";
const char kToolchainReleasesUrl[] = "https://github.com/havlund/havlund-toolchains/releases";
const char kRedumperUrl[] = "https://github.com/superg/redumper";

// The three pattern tables are passed to the pickers with their lengths written as plain numbers
// at the calls (2 here, 7 for the dumps, 1 for the zip). Adding or removing an entry means
// changing that number too.
const char *const kBiosPatterns[] = {"*.bin", "*.rom"};
const char *const kDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
const char *const kZipPatterns[] = {"*.zip"};

// Chooses the wording of the media page and a few of its controls, such as the "Use OpenBIOS"
// button of the BIOS step and the track-image warning. Whether a disc is verified does not depend
// on it; that comes from the profile (disc_media).
enum class ConsoleKind { PlayStation, GameBoyAdvance, SuperNintendo, Other };

const char *game_name(const LauncherModel *m)
{
    return m->title != nullptr && m->title[0] != '\0' ? m->title : "this game";
}

// The word for the game's image in headings, buttons and tips. A host that leaves it null or empty
// gets "ROM".
const char *image_word(const LauncherModel *m)
{
    return m->media_word != nullptr && m->media_word[0] != '\0' ? m->media_word : "ROM";
}

bool has_text(const char *text) { return text != nullptr && text[0] != '\0'; }

// Case-blind substring search. Both strings are copied and upper-cased, so neither argument is
// changed; neither may be null, which console_kind makes sure of before it calls.
bool contains_folded(const char *text, const char *word)
{
    std::string a = text, b = word;
    // The loop goes over pointers so that it changes a and b themselves. The lambda takes unsigned
    // char because toupper is undefined for negative values, which the bytes of UTF-8 text can be
    // where char is signed.
    for (std::string *s : {&a, &b})
        std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::toupper(c); });
    return a.find(b) != std::string::npos;
}

// Looks for known words anywhere in the host's console name, and the first group that matches
// wins. "Sony PlayStation" folds to "SONY PLAYSTATION" and gives PlayStation; "Game Boy Color"
// holds none of the words and gives Other, as does a null or empty name.
ConsoleKind console_kind(const char *name)
{
    if (!has_text(name))
        return ConsoleKind::Other;
    for (const char *w : {"PLAYSTATION", "PSX", "PS1"})
        if (contains_folded(name, w))
            return ConsoleKind::PlayStation;
    for (const char *w : {"GAME BOY ADVANCE", "GBA"})
        if (contains_folded(name, w))
            return ConsoleKind::GameBoyAdvance;
    for (const char *w : {"SUPER NINTENDO", "SNES"})
        if (contains_folded(name, w))
            return ConsoleKind::SuperNintendo;
    return ConsoleKind::Other;
}

// A model without a profile counts as not disc media, so callers may use this before a profile is
// set.
bool disc_media(const LauncherModel *m) { return m->profile != nullptr && m->profile->verifies_discs; }

// Host texts go in as arguments only; the formats are this file's.
void format(char *out, size_t capacity, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Text that does not fit is cut and still terminated, as vsnprintf does for a capacity above zero.
// The attribute on the declaration lets the compiler check the arguments against fmt.
void format(char *out, size_t capacity, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(out, capacity, fmt, args);
    va_end(args);
}

// Ends with SameLine, so whatever the caller draws next stands to the right of the word. Callers
// follow it directly with the path.
void state_word(bool ok, const LauncherTheme &t)
{
    text_coloured(ok ? t.ok : t.warn, ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// An unset path draws the placeholder in the dim colour, so it cannot be taken for a real file
// name.
void elided_path(const char *path, float width, const char *placeholder, const LauncherTheme &t)
{
    char shown[220];
    const bool set = has_text(path);
    elide_left(set ? path : placeholder, width, shown, sizeof shown);
    text_coloured(set ? t.text : t.text_dim, shown);
}

// The style variable is popped before the click is returned, which keeps ImGui's style stack
// balanced on both outcomes.
bool button_with_padding(const char *label, ImVec2 size)
{
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    return clicked;
}

// A button that is greyed unless enabled; tip shows while it is greyed.
bool gated_button(const char *label, ImVec2 size, bool enabled, const char *tip)
{
    // BeginDisabled greys the button and stops clicks; it must be closed by EndDisabled whatever
    // the button returned.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label, size);
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless AllowWhenDisabled is given, so without
    // the flag the tip would not appear in the one state it is for. A null tip is allowed and
    // shows nothing.
    if (!enabled && has_text(tip) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tip);
    return clicked && enabled;
}

void tooltip_on_hover(const char *tip, ImGuiHoveredFlags flags = 0)
{
    // Applies to the last item drawn, so the call has to come straight after its widget. The text
    // goes through "%s", so a percent sign in a file path is printed and not read as a format.
    if (ImGui::IsItemHovered(flags))
        ImGui::SetTooltip("%s", tip);
}

// Both lines can show together, status first and error below it. The two pages share these fields,
// which is why the controls that switch page or option clear them.
void status_lines(const LauncherModel *m, const LauncherTheme &t)
{
    if (m->job_text[0] != '\0')
        text_wrapped_coloured(t.ok, m->job_text);
    if (m->status_message[0] != '\0')
        text_wrapped_coloured(t.warn, m->status_message);
}

void quit_button(LauncherModel *m)
{
    // Only records the exit code. The rest of the frame is still drawn, and the popup is not
    // closed from here.
    if (sized_button("Quit", ImVec2(100.0f, 34.0f)))
        m->exit_code = LAUNCHER_EXIT_QUIT;
}

// ---- Toolchain page ------------------------------------------------------

void draw_toolchain_page(LauncherModel *m, const LauncherTheme &t)
{
    // The page has two forms. It offers an update only when a toolchain is installed, a newer one
    // is known and the user has not skipped it; in the other cases it is the first-install page,
    // even if a newer version is known but nothing is ready yet.
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
    text_coloured(t.accent, update ? "Toolchain update" : "Build tools");
    char body[512];
    if (update)
        format(body, sizeof body,
               "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
               "for this session, or install from an offline zip.",
               game_name(m));
    else
        format(body, sizeof body,
               "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), or "
               "provide a matching zip for offline setup.",
               game_name(m));
    text_wrapped_coloured(t.text_dim, body);

    ImGui::Spacing();
    text_coloured(t.accent_alt, "1. Portable toolchain");
    text_wrapped_coloured(t.text_dim,
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
            "asset from the repo below).");
    // Shown as soon as one of the two versions is known. With "v1" installed and no latest version
    // known, the line reads "Installed: v1   Latest: —".
    if (update || m->toolchain_current_version[0] != '\0' || m->toolchain_latest_version[0] != '\0') {
        char versions[160];
        format(versions, sizeof versions, "Installed: %s   Latest: %s",
               m->toolchain_current_version[0] != '\0' ? m->toolchain_current_version : "\xE2\x80\x94",
               m->toolchain_latest_version[0] != '\0' ? m->toolchain_latest_version : "\xE2\x80\x94");
        text_coloured(update ? t.warn : t.ok, versions);
    }
    text_coloured(t.text_dim, "Source / manual download:");
    ImGui::SameLine();
    web_link(kToolchainRepoLabel, kToolchainRepoUrl, t.text_dim, t);

    // The checkbox writes to a local copy, and the model is changed only on a real toggle. The
    // part of a label from "##" on is not displayed; it only goes into the widget's ID.
    bool automatic = m->toolchain_auto_download;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &automatic)) {
        m->toolchain_auto_download = automatic;
        // The error line may belong to the choice just left, so it is dropped with the toggle.
        m->status_message[0] = '\0';
    }
    // Reads the model and not the value from before the checkbox, so the zip controls appear or
    // vanish in the same frame as the click.
    if (!m->toolchain_auto_download) {
        ImGui::Spacing();
        text_coloured(t.accent_alt, "Toolchain zip");
        char hint[256];
        format(hint, sizeof hint, "Select a \"cmake-clang-v1-*.zip\" asset from the %s releases.", kToolchainRepoLabel);
        text_wrapped_coloured(t.text_dim, hint);
        web_link("Open havlund-toolchains releases", kToolchainReleasesUrl, t.text_dim, t);
        // The word says only that a zip path has been chosen. Its contents are not looked at here.
        state_word(m->toolchain_zip_path[0] != '\0', t);
        elided_path(m->toolchain_zip_path, 320.0f, "(none selected)", t);
        ImGui::SameLine();
        if (button_with_padding("Browse zip\xE2\x80\xA6##tc", ImVec2(128.0f, 32.0f)))
            request_file_picker(m, BuiltinPickerKind::ToolchainZip, "Select cmake-clang-v1 toolchain zip",
                                kZipPatterns, 1, "Toolchain zip archives", true);
    }
    ImGui::Spacing();
    status_lines(m, t);

    // The model decides whether the step may go on, and the tip names the two ways to satisfy it.
    // When the click starts a job, draw_setup_wizard_modal sees job_running after the page is
    // drawn and swaps the modals.
    if (gated_button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, 34.0f),
                     launcher_model_can_advance_toolchain(m), "Enable automatic download or select a toolchain zip"))
        launcher_model_start_ensure_toolchain(m);
    // Skipping makes sense only when there is an installed toolchain to keep, so the first-install
    // form has no such button.
    if (update) {
        ImGui::SameLine();
        if (sized_button("Skip for now##tc_skip", ImVec2(140.0f, 34.0f)))
            launcher_model_skip_toolchain_update(m);
        tooltip_on_hover("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    quit_button(m);
}

// ---- Media page ------------------------------------------------------------

struct MediaPage {
    // These values are worked out once per frame by draw_media_page and handed to the heading and
    // the footer, so both parts judge the same state even if a control between them changes the
    // model.
    ConsoleKind kind;
    // When set, the build only needs its files confirmed. It also rules out generate_step, so the
    // page then has no generate section.
    bool confirm_only;
    // Takes precedence over confirm_only in the heading. In the footer it counts only when
    // generate_step is false.
    bool needs_regen;
    // True when the page is more than a confirmation and the host supplies at least one of its two
    // prepare callbacks.
    bool generate_step;
    // Also shifts the step numbers: the image is step 2 with a BIOS step before it and step 1
    // without.
    bool has_bios;
};

// Picks one heading and one body by priority: a needed rebuild first, then confirmation of a
// finished build, then the full setup. Nothing here changes the model.
void draw_media_heading(const LauncherModel *m, const LauncherTheme &t, const MediaPage &page)
{
    char body[512];
    const char *heading;
    if (page.needs_regen) {
        heading = "Rebuild required for this BIOS";
        format(body, sizeof body,
               "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
               "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
               game_name(m));
    } else if (page.confirm_only) {
        heading = page.has_bios ? "Confirm BIOS and disc" : "Confirm disc";
        // The PlayStation text names OpenBIOS as a choice, so it is used only when the host lets
        // the BIOS be selected; other consoles get the general BIOS text.
        if (page.has_bios && page.kind == ConsoleKind::PlayStation)
            format(body, sizeof body,
                   "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                   "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were "
                   "cleared from settings.",
                   game_name(m));
        else if (page.has_bios)
            format(body, sizeof body,
                   "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                   "picks were cleared from settings.",
                   image_word(m));
        else
            format(body, sizeof body,
                   "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                   "cleared from settings.",
                   image_word(m));
    } else {
        heading = "Setup required";
        // The tests run from the particular to the general. A PlayStation game whose BIOS cannot
        // be selected passes the first three and ends at the last text, which asks for the image
        // alone.
        if (page.kind == ConsoleKind::PlayStation && page.has_bios)
            format(body, sizeof body, "%s needs a %s to launch. You must legally own the dumps.", game_name(m),
                   image_word(m));
        else if (page.kind == ConsoleKind::GameBoyAdvance && page.has_bios)
            format(body, sizeof body,
                   "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                   "(you must legally own these dumps).",
                   game_name(m), image_word(m));
        else if (page.kind == ConsoleKind::SuperNintendo)
            format(body, sizeof body,
                   "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                   "legally own this dump).",
                   game_name(m), image_word(m));
        else if (page.has_bios)
            format(body, sizeof body,
                   "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                   "legally own these dumps).",
                   game_name(m), image_word(m));
        else
            format(body, sizeof body,
                   "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                   "dump).",
                   game_name(m), image_word(m));
    }
    text_coloured(t.accent, heading);
    text_wrapped_coloured(t.text_dim, body);
    ImGui::Spacing();
}

// The console kind sets the texts and adds the OpenBIOS button. The state word and the status line
// come from the model's own BIOS result, so they are right for each kind without a test here.
void draw_bios_step(LauncherModel *m, const LauncherTheme &t, ConsoleKind kind)
{
    const char *label, *hint, *picker_title, *placeholder;
    switch (kind) {
    case ConsoleKind::PlayStation:
        label = "1. PlayStation BIOS (optional)";
        hint = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
        picker_title = "Select PlayStation BIOS (SCPH1001.BIN)";
        // For PlayStation an empty path is a valid choice that stands for OpenBIOS, hence this
        // placeholder where the others say "(none selected)".
        placeholder = "OpenBIOS";
        break;
    case ConsoleKind::GameBoyAdvance:
        label = "1. GBA BIOS (required)";
        hint = "Select gba_bios.bin (16 KB, SHA-1 starting 300c20df). Setup packages ship no redistributable GBA "
               "BIOS.";
        picker_title = "Select GBA BIOS (gba_bios.bin)";
        placeholder = "(none selected)";
        break;
    default:
        label = "1. BIOS";
        hint = "Browse for a BIOS image required by this console.";
        picker_title = "Select BIOS file";
        placeholder = "(none selected)";
        break;
    }
    text_coloured(t.accent_alt, label);
    text_wrapped_coloured(t.text_dim, hint);
    state_word(m->bios_ok, t);
    elided_path(m->settings.bios_path, 300.0f, placeholder, t);
    ImGui::SameLine();
    if (sized_button("Browse BIOS##setup", ImVec2(120.0f, 32.0f)))
        request_file_picker(m, BuiltinPickerKind::BiosFile, picker_title, kBiosPatterns, 2, "BIOS image (.bin .rom)",
                            true);
    if (kind == ConsoleKind::PlayStation) {
        ImGui::SameLine();
        // A non-empty path means a retail dump is chosen. Going back to OpenBIOS is the request of
        // an empty path below, so the button has nothing to do when the path is already empty.
        const bool retail = m->settings.bios_path[0] != '\0';
        ImGui::BeginDisabled(!retail);
        if (sized_button("Use OpenBIOS##setup", ImVec2(128.0f, 32.0f)))
            launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        // Drawn after EndDisabled but still about the button, which remains the last item. The
        // flag lets the "already selected" text show while the button is greyed.
        tooltip_on_hover(retail ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
                         ImGuiHoveredFlags_AllowWhenDisabled);
    }
    // Either flag is enough for the warning colour; the text itself is the model's.
    if (m->bios_status_text[0] != '\0')
        text_wrapped_coloured(m->bios_warning || m->bios_needs_generation ? t.warn : t.text_dim, m->bios_status_text);
    ImGui::Spacing();
}

// Used when the game has more than one disc. Each row fills one slot, and the count line stays in
// the warning colour until the number of ready discs reaches the number of discs.
void draw_disc_set(LauncherModel *m, const LauncherTheme &t, const char *step)
{
    const int count = launcher_model_disc_count(m);
    const int ready = launcher_model_discs_ready_count(m);
    ImGui::PushStyleColor(ImGuiCol_Text, t.accent_alt);
    ImGui::Text("%s. Disc images (%d)", step, count);
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, ready < count ? t.warn : t.ok);
    ImGui::Text("%d of %d located", ready, count);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    text_coloured(t.text_dim, "- all discs are required.");
    ImGui::SameLine();
    text_coloured(t.text_dim, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        // The wrap position is given in font sizes so that the tooltip keeps its proportions when
        // the font changes; it must be popped before EndTooltip.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
        ImGui::TextUnformatted("Games built on this framework need a .cue + .bin dump of each disc, or an official "
                               "re-release image (.car).");
        ImGui::Spacing();
        ImGui::TextUnformatted("A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps "
                               "are the usual source; you can make one from your original disc with redumper.");
        ImGui::Spacing();
        ImGui::TextUnformatted("Always point Generate at the .cue when one exists.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    // The frame is made just high enough for its rows, since it has no scrollbar. With a window
    // padding of 8 and 30 per row, three discs give 8 * 2 + 30 * 3 = 106.
    const float height = style.WindowPadding.y * 2.0f + ImGui::GetFrameHeightWithSpacing() * count;
    if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, height), ImGuiChildFlags_Border,
                          ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < count; i++) {
            // The rows have buttons with the same label. Without an ID per row ImGui could not
            // tell them apart, and clicks would go wrong.
            ImGui::PushID(i);
            // Start and width are taken before anything is drawn in the row, because the later
            // SameLine calls place their columns from these values.
            const float row_x = ImGui::GetCursorPosX();
            const float row_w = ImGui::GetContentRegionAvail().x;
            ImGui::AlignTextToFramePadding();
            text_coloured(t.text, launcher_model_disc_label(m, i));
            ImGui::SameLine(row_x + 72.0f);
            char shown[260];
            const float width = row_w - 100.0f;
            // A row shows one of three things: the path of a ready disc, else the file name to
            // look for, else "(not selected)". The dim colour marks the last two as not yet found.
            if (launcher_model_disc_ready(m, i)) {
                const char *path = launcher_model_disc_path(m, i);
                elide_left(path, width, shown, sizeof shown);
                text_coloured(t.text, shown);
                // The row may show a shortened path, so the tooltip gives the whole one.
                tooltip_on_hover(path);
            } else if (const char *name = launcher_model_disc_suggested_name(m, i); has_text(name)) {
                elide_left(name, width, shown, sizeof shown);
                text_coloured(t.text_dim, shown);
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("Look for a file named:\n%s", name);
            } else {
                text_coloured(t.text_dim, "(not selected)");
            }
            // The button is 88 wide and starts 88 before the right edge, so it ends at the edge.
            // In a row 600 wide that starts at 8 it runs from 520 to 608.
            ImGui::SameLine(row_x + row_w - 88.0f);
            if (sized_button("Browse", ImVec2(88.0f, 0.0f))) {
                // The rows open the same kind of picker, so the kind alone does not say which disc
                // was meant. The slot, counted from zero, has to be set along with the request.
                g_disc_slot_target = i;
                char title[96];
                format(title, sizeof title, "Select %s (.cue/.bin/.car)", launcher_model_disc_label(m, i));
                request_file_picker(m, BuiltinPickerKind::DiscSlot, title, kLauncherDiscPatterns,
                                    LAUNCHER_DISC_PATTERN_COUNT, "Disc image (" LAUNCHER_DISC_PATTERN_TEXT ")", true);
            }
            ImGui::PopID();
        }
    }
    // EndChild is due whatever BeginChild returned, unlike EndPopup, so it stands outside the if.
    ImGui::EndChild();
    // The search starts from a disc already picked, so it needs at least one and is pointless when
    // none is missing. Of three discs, 1 or 2 ready enable it; 0 greys it with a tip, and 3 greys
    // it without one.
    const bool some = ready > 0 && ready < count;
    if (gated_button("Find other discs", ImVec2(150.0f, 28.0f), some,
                     ready == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
        // The outcome goes into job_text, which draw_media_page draws below the steps, so the user
        // reads it in the same frame. It replaces the status text that was there.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            format(m->job_text, sizeof m->job_text, "Located %d more disc image(s).", found);
        else
            safe_copy(m->job_text, sizeof m->job_text,
                      "No sibling disc images found next to the one you picked -- browse for them.");
    }
}

// A set path is not enough: a size label of "--" counts as an image that could not be read. This
// decides the state word and opens the generate button.
bool image_readable(const LauncherModel *m)
{
    return m->image_set && m->image_path[0] != '\0' && std::strcmp(m->image_size_label, "--") != 0;
}

// The counterpart of draw_disc_set for games with one image. Unlike the disc rows it also shows
// the verdict block for disc media and warns about a PlayStation track file.
void draw_single_image(LauncherModel *m, const LauncherTheme &t, ConsoleKind kind, const char *step)
{
    ImGui::PushStyleColor(ImGuiCol_Text, t.accent_alt);
    ImGui::Text("%s. %s image", step, image_word(m));
    ImGui::PopStyleColor();
    switch (kind) {
    case ConsoleKind::PlayStation:
        text_wrapped_coloured(t.text_dim,
                "Games built on this framework need a .cue + .bin dump of the disc, or an official re-release "
                "image (.car). Note the number of tracks required by this project; multitrack discs are often "
                "Redump-formatted dumps. You can generate your own from the original disc with redumper. You "
                "cannot convert a single-track .bin or .iso to multitrack.");
        web_link("Open redumper", kRedumperUrl, t.text_dim, t);
        break;
    case ConsoleKind::GameBoyAdvance:
        text_wrapped_coloured(t.text_dim, "Select your verified Game Boy Advance ROM (.gba).");
        break;
    case ConsoleKind::SuperNintendo:
        text_wrapped_coloured(t.text_dim, "Select your Super Nintendo ROM (.sfc / .smc).");
        break;
    default:
        text_wrapped_coloured(t.text_dim, "Select your game ROM file.");
        break;
    }
    // For disc media a verdict of 0 or 3 turns the state word to "Needed" even though the file can
    // be read. It affects only that word; the generate button asks image_readable alone.
    const bool rejected = disc_media(m) && (m->disc_verdict == 0 || m->disc_verdict == 3);
    state_word(image_readable(m) && !rejected, t);
    char shown[220];
    elide_left(m->image_set && m->image_path[0] != '\0' ? m->image_path : "(none selected)", 360.0f, shown,
               sizeof shown);
    text_coloured(t.text, shown);
    ImGui::SameLine();
    char label[48], title[96];
    format(label, sizeof label, "Browse %s##setup", image_word(m));
    if (kind == ConsoleKind::PlayStation)
        format(title, sizeof title, "Select %s (.cue/.bin/.car)", image_word(m));
    else
        format(title, sizeof title, "Select %s", image_word(m));
    if (button_with_padding(label, ImVec2(128.0f, 32.0f))) {
        const LauncherSystemProfile *p = m->profile;
        // Without a profile, or with one that lists no patterns, the picker gets null and a count
        // of 0, so the pointer and the count always agree.
        const bool filtered = p != nullptr && p->file_pattern_count > 0;
        request_file_picker(m, BuiltinPickerKind::GameImage, title, filtered ? p->file_patterns : nullptr,
                            filtered ? p->file_pattern_count : 0, filtered ? p->file_label : nullptr, true);
    }
    if (disc_media(m))
        draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
    // A track file such as .bin or .img can be one of several belonging to a .cue. This only
    // advises; the pick stays in place and no button is blocked by it.
    if (kind == ConsoleKind::PlayStation && m->image_set) {
        const char *dot = std::strrchr(m->image_path, '.');
        const char *slash = std::strrchr(m->image_path, '/');
        // The last dot counts as an extension only when it comes after the last slash.
        // "/dumps/game.BIN" gives ".BIN" and matches, as case is ignored; in "/dumps.bin/game" the
        // dot belongs to the folder, so there is no warning.
        if (dot != nullptr && (slash == nullptr || dot > slash) &&
            (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0)) {
            char warning[256];
            format(warning, sizeof warning,
                   "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                   "are handled correctly.",
                   dot);
            text_wrapped_coloured(t.warn, warning);
        }
    }
}

// Each text of the host replaces the built-in one on its own, so a host may set just a title or
// just a label. The step starts the job in one of two ways: with a file asked for here, or with
// the image already selected above.
void draw_generate_step(LauncherModel *m, const LauncherTheme &t, ConsoleKind kind, bool has_bios)
{
    const char *step = has_bios ? "3" : "2";
    const bool psx = kind == ConsoleKind::PlayStation;
    char title[128];
    if (has_text(m->setup_text_c))
        format(title, sizeof title, "%s. %s", step, m->setup_text_c);
    else
        format(title, sizeof title, "%s. %s", step, psx ? "Generate from disc" : "Convert raw dump (optional)");
    ImGui::Spacing();
    text_coloured(t.accent_alt, title);
    if (has_text(m->setup_text_b))
        text_wrapped_coloured(t.text_dim, m->setup_text_b);
    else
        text_wrapped_coloured(t.text_dim, psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                  "with the local SDK, then verifies digests against the game identity. Always "
                                  "point Generate at the .cue when one exists."
                                : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                  "here. Output is written next to the game.");
    // The host's label comes first. The rebuild wording needs both rebuild_after_prepare and
    // rebuild to be set, so the button does not promise a rebuild that the host cannot do; after
    // that the console kind decides.
    const char *label = has_text(m->setup_text_a)                  ? m->setup_text_a
                        : m->rebuild_after_prepare && m->rebuild   ? "Generate & rebuild\xE2\x80\xA6"
                        : psx                                      ? "Prepare disc\xE2\x80\xA6"
                                                                   : "Convert raw dump\xE2\x80\xA6";
    const ImVec2 size(240.0f, 32.0f);
    // Without this flag the job's input is a separate file, so the button is not tied to the
    // selected image and opens its own picker on each click.
    if (!m->setup_flag_a) {
        if (ImGui::Button(label, size)) {
            char chosen[512];
            const int picked =
                psx ? launcher_pick_file("Select disc (.cue/.bin/.car)", kLauncherDiscPatterns,
                                         LAUNCHER_DISC_PATTERN_COUNT,
                                         "PlayStation disc (" LAUNCHER_DISC_PATTERN_TEXT ")", chosen, sizeof chosen)
                    : launcher_pick_file("Select raw disc dump to convert", kDumpPatterns, 7, "Disc dump", chosen,
                                         sizeof chosen);
            // The buffer has no initial value, so it is read only when the picker returned 1. With
            // other results, nothing is started.
            if (picked == 1)
                launcher_model_start_prepare_disc(m, chosen);
        }
        return;
    }
    char tip[96];
    format(tip, sizeof tip, "Select a verified %s first", image_word(m));
    // Here the job takes the selected image, so the button stays greyed with a tip until that
    // image is readable.
    if (gated_button(label, size, image_readable(m), tip))
        launcher_model_start_prepare_disc(m, m->image_path);
}

// Explains a greyed finish button but does not decide it; launcher_model_can_finish_setup does.
// The first reason that applies is returned, so a missing image is named before a BIOS problem.
// The result can point into the caller's buffer, which must therefore live until the tip is drawn.
const char *finish_blocked_reason(const LauncherModel *m, bool has_bios, char *buffer, size_t capacity)
{
    if (!m->image_set || m->image_path[0] == '\0') {
        format(buffer, capacity, "Select a %s first", image_word(m));
        return buffer;
    }
    // The wizard is not drawn while a job runs, so this applies when a control higher on the page
    // has just started one in this frame.
    if (m->job_running)
        return "Wait for the current job to finish";
    // Tested before the general BIOS check so that the user is told the two ways out and not
    // merely that a check is required.
    if (has_bios && m->bios_needs_generation)
        return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (has_bios && !m->bios_ok)
        return "BIOS check required";
    // The disc layout holds up the finish only for netplay, and only for media that the profile
    // verifies.
    if (m->netplay_enabled && disc_media(m) && !m->disc_fingerprint_ok)
        return "Disc mount / track layout not accepted";
    // Null means there is no reason to give; gated_button then shows no tip.
    return nullptr;
}

// Returns true when the footer closed the wizard.
bool draw_media_footer(LauncherModel *m, const MediaPage &page)
{
    // Back exists only where there is a toolchain page to go to.
    if (m->toolchain_step) {
        if (sized_button("Back", ImVec2(100.0f, 34.0f))) {
            // Step 0 together with toolchain_step makes the next frame draw the toolchain page;
            // the rest of this frame still finishes the media footer.
            m->setup_step = 0;
            // Going back withdraws an earlier "Skip for now", so a waiting update is offered
            // again.
            m->toolchain_update_skipped = false;
            // Both pages draw the same two message fields, so what the media page left there would
            // otherwise appear under the toolchain step.
            m->status_message[0] = '\0';
            m->job_text[0] = '\0';
        }
        ImGui::SameLine();
    }
    bool closed = false;
    // The footer offers the rebuild itself only when the page has no generate step. Where it has
    // one, that step holds the generate button and the footer keeps its usual finish button or
    // automatic finish.
    if (page.needs_regen && !page.generate_step) {
        // One value serves two purposes: null enables the button, and a text both greys it and
        // becomes its tip.
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        if (gated_button("Generate & rebuild", ImVec2(220.0f, 34.0f), blocker == nullptr, blocker))
            launcher_model_setup_start_bios_regen(m);
        ImGui::SameLine();
        if (sized_button("Use OpenBIOS", ImVec2(130.0f, 34.0f)))
            launcher_model_request_bios_path(m, "");
        tooltip_on_hover("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
    } else if (m->setup_after_jobs) {
        // No click is needed here: the test runs on each frame the page is drawn and closes the
        // wizard as soon as the model allows it. A relaunch already recorded in exit_code holds
        // this back.
        if (launcher_model_can_finish_setup(m) && m->exit_code != LAUNCHER_EXIT_RELAUNCH) {
            launcher_model_finish_setup(m);
            closed = true;
        }
    } else {
        // Says "Continue to launcher" after a full setup. For a confirmation it names what is
        // being confirmed, with the BIOS mentioned only when one can be selected.
        const char *label = !page.confirm_only ? "Continue to launcher"
                            : page.has_bios     ? "Confirm BIOS and disc"
                                                : "Confirm disc";
        const bool can = launcher_model_can_finish_setup(m);
        char reason[96];
        // The reason is worked out even when the button is enabled, but gated_button ignores the
        // tip in that case.
        if (gated_button(label, ImVec2(220.0f, 34.0f), can, finish_blocked_reason(m, page.has_bios, reason, sizeof reason))) {
            launcher_model_finish_setup(m);
            closed = true;
        }
        ImGui::SameLine();
    }
    // Drawn on each path through the footer, also in the frame that finishes setup; the caller
    // closes the popup only after the page has returned.
    quit_button(m);
    return closed;
}

// Returns true when the page closed the wizard.
bool draw_media_page(LauncherModel *m, const LauncherTheme &t)
{
    // The facts are gathered before anything is drawn. A click further down, for example on
    // another BIOS, therefore changes the heading and the footer's form from the next frame on.
    MediaPage page;
    page.kind = console_kind(m->console_name);
    page.confirm_only = launcher_model_setup_media_confirm_only(m);
    page.needs_regen = launcher_model_setup_needs_bios_regen(m);
    // Either callback will do: one of the two being set is enough to offer the step.
    page.generate_step = !page.confirm_only && (m->prepare_disc != nullptr || m->prepare_disc_progress != nullptr);
    page.has_bios = m->bios_selectable != 0;
    draw_media_heading(m, t, page);
    if (page.has_bios)
        draw_bios_step(m, t, page.kind);
    // With a BIOS step the page counts 1 BIOS, 2 image, 3 generate; without it, 1 image and 2
    // generate. draw_generate_step works out its number by the same rule, so the two must be
    // changed together.
    const char *step = page.has_bios ? "2" : "1";
    // A count of 0 or 1 takes the single-image form, so a game that declares no discs still gets a
    // place to pick its file.
    if (launcher_model_disc_count(m) > 1)
        draw_disc_set(m, t, step);
    else
        draw_single_image(m, t, page.kind, step);
    if (page.generate_step)
        draw_generate_step(m, t, page.kind, page.has_bios);
    ImGui::Spacing();
    // Comes after the steps so that a message written by one of their buttons in this frame is
    // already shown.
    status_lines(m, t);
    return draw_media_footer(m, page);
}

// Closes the popup when it is open but its reason has gone, in this frame.
void close_if_open(const char *title)
{
    // CloseCurrentPopup works on the popup being drawn, so the popup has to be begun once more
    // just to be closed. EndPopup belongs only to a BeginPopupModal that returned true, hence both
    // calls inside the if.
    if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

}  // namespace

void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme)
{
    // Other hosts leave here before any popup or job is touched.
    if (model == nullptr || !model->setup_host)
        return;
    // With setup closed and no job running, a popup from the frame before has lost its reason;
    // both are closed because either may have been the last one shown.
    if (!model->setup_open && !model->job_running) {
        close_if_open(kPopup);
        close_if_open(kProgressPopup);
        return;
    }
    // Polled before job_running is read, so that a job found to have ended leads back to the
    // wizard, or out of setup, in this same frame.
    launcher_model_poll_prepare_disc(model);
    if (model->job_running) {
        // The wizard popup may still be open from the frame before if the job was started
        // elsewhere. It is closed first so that the two modals do not lie on top of each other.
        close_if_open(kPopup);
        draw_setup_progress_modal(model, theme);
        return;
    }
    // Reached once no job runs, so a progress popup still open here is left over from the job that
    // has ended.
    close_if_open(kProgressPopup);
    if (!model->setup_open) // the job that just ended also closed setup
        return;

    // Both flags are needed: a picker that is open but not embedded is not drawn here, and the
    // wizard keeps its page and its narrower width.
    const bool embedded = g_rom_picker.open && g_rom_picker.embed_in_wizard;
    if (!ImGui::IsPopupOpen(kPopup))
        ImGui::OpenPopup(kPopup);
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    // The position is set on each frame with the pivot at the window's middle, so the wizard stays
    // centred when its height changes from page to page or the main window is resized.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(embedded ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
    // Limits the height to 92 per cent of the viewport, so a long page keeps inside it: with a
    // viewport 1000 high the wizard grows to 920 at most. The width has a floor of 520 and no
    // upper bound.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, viewport->Size.y * 0.92f));
    // The null argument means the title bar has no close button, so the user leaves through the
    // page's own buttons.
    if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    bool closed = false;
    // Zero makes text wrap at the edge of the window's content area, which suits both widths; it
    // is popped after the page has been drawn.
    ImGui::PushTextWrapPos(0.0f);
    // The browser takes the place of the page and has priority over both steps. setup_step is not
    // changed here, so the same page returns once the picker closes.
    if (embedded)
        draw_builtin_rom_picker_contents(model, theme, false);
    else if (model->toolchain_step && model->setup_step == 0)
        draw_toolchain_page(model, theme);
    else
        closed = draw_media_page(model, theme);
    ImGui::PopTextWrapPos();
    // A click that started a job hands over to the progress modal now.
    const bool job_started = model->job_running;
    // Has to come between begin and end, while the wizard is the current popup. The test of
    // setup_open also catches a control that closed setup without reporting it through closed.
    if (closed || job_started || !model->setup_open)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Called after EndPopup so that the progress modal opens at the top level. Opened inside the
    // wizard it would be its child popup and would go away with it.
    if (job_started)
        draw_setup_progress_modal(model, theme);
}
