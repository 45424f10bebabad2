// launcher_mods_shared.cpp: the pieces both Mods screens draw the same way:
// failure reports, the install button, the search rule and the author line.
#include "launcher/launcher_mods_internal.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"

#include <imgui.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Helpers that turn provider and package texts into what is drawn or stored. The provider's
// optional texts are tested for null and empty first, so the button, the picker filter and the
// failure line always have wording to show. A click on the install button ends in a file picker
// request on the model. Search works on folded copies, and the author line is walked left to right
// as plain runs and links. No state is kept here between calls.
const char kDefaultExtension[] = ".psxmod";
const char kDefaultFilterLabel[] = "Korvane mod package (.psxmod)";

// Works on single bytes without the locale: UTF-8 bytes outside A-Z pass through unchanged, so
// accented letters still compare by case.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(const char *text)
{
    std::string out = text != nullptr ? text : "";
    std::transform(out.begin(), out.end(), out.begin(), fold);
    return out;
}

}  // namespace

// All five slots must be set together; after a true result a caller can use any of them without
// its own null test.
bool mod_provider_has_features(const TelvarLauncherCModProvider *provider)
{
    return provider != nullptr && provider->feature_count != nullptr && provider->feature_get != nullptr &&
           provider->feature_option_get != nullptr && provider->feature_enable != nullptr &&
           provider->feature_set_option != nullptr;
}

void mod_report_failure(LauncherModel *model)
{
    const TelvarLauncherCModProvider *p = model->mod_provider;
    const char *reason = p != nullptr && p->error != nullptr ? p->error(p->user) : nullptr;
    safe_copy(model->mod_status, sizeof model->mod_status,
              reason != nullptr && reason[0] != '\0' ? reason : "The mod operation failed.");
}

const char *mod_package_extension(const TelvarLauncherCModProvider *provider)
{
    const char *text = provider != nullptr ? provider->package_extension : nullptr;
    return text != nullptr && text[0] != '\0' ? text : kDefaultExtension;
}

const char *mod_package_filter_label(const TelvarLauncherCModProvider *provider)
{
    const char *text = provider != nullptr ? provider->package_description : nullptr;
    return text != nullptr && text[0] != '\0' ? text : kDefaultFilterLabel;
}

void mod_install_button(LauncherModel *model)
{
    const char *extension = mod_package_extension(model->mod_provider);
    char label[96];
    std::snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Install"), extension);
    if (!ImGui::Button(label))
        return;
    // With the default extension the pattern becomes "*.psxmod".
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "*%s", extension);
    const char *const patterns[] = {pattern};
    request_file_picker(model, BuiltinPickerKind::ModPackageFile, launcher_i18n_text("Install Mod Package"), patterns,
                        1, mod_package_filter_label(model->mod_provider), false);
}

void mod_format(char *out, size_t capacity, const char *format, ...)
{
    if (out == nullptr || capacity == 0)
        return;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(out, capacity, format, args);
    va_end(args);
    // A cut text ends before the character it would split.
    if (length < 0 || static_cast<size_t>(length) < capacity || capacity < 2)
        return;
    const size_t kept = capacity - 1; // bytes of text left
    // Steps back over continuation bytes (10xxxxxx) to the last character's lead byte, whose value
    // gives the width. With capacity 6, "abcdé" keeps 5 bytes and ends on the lead byte of "é":
    // start 4 plus width 2 exceeds 5, so the text becomes "abcd". For "abcé!" start is 3, and 3 +
    // 2 fits, so "é" stays.
    size_t start = kept - 1;           // the last character's first byte
    while (start > 0 && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80)
        start--;
    const unsigned char lead = static_cast<unsigned char>(out[start]);
    const size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (start + width > kept)
        out[start] = '\0';
}

bool mod_text_contains_folded(const char *text, const char *query)
{
    // A null text or query counts as empty, and an empty query is found in every text.
    return folded(text).find(folded(query)) != std::string::npos;
}

bool mod_text_matches(const char *query, const TelvarLauncherCModPackage &package)
{
    if (query == nullptr || query[0] == '\0')
        return true;
    // The fields are joined by single spaces, so a query may also match across the end of one
    // field and the start of the next.
    std::string text = package.name;
    text += ' ';
    text += package.id;
    text += ' ';
    text += package.author;
    text += ' ';
    text += package.description;
    return mod_text_contains_folded(text.c_str(), query);
}

void draw_linkified_mod_author(const char *text, const TelvarLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme)
{
    if (text == nullptr || text[0] == '\0')
        return;
    text_coloured(theme.text_dim, "by: ");
    const char *end = text + std::strlen(text);
    // Each piece first calls SameLine with no spacing, otherwise ImGui would put it on a new line.
    // The text goes out by pointer range, unformatted, so a '%' in a name is drawn as it stands.
    auto plain = [&](const char *from, const char *to) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, theme.text_dim);
        ImGui::TextUnformatted(from, to);
        ImGui::PopStyleColor();
    };
    if (count < 1 || links == nullptr) {
        plain(text, end);
        return;
    }
    const char *at = text;
    while (at < end) {
        const TelvarLauncherCModAuthorLink *best = nullptr;
        const char *best_at = nullptr;
        for (int i = 0; i < count; i++) {
            const TelvarLauncherCModAuthorLink &link = links[i];
            // An empty name would match at the current position and advance by zero bytes, so the
            // loop would never end.
            if (link.name[0] == '\0' || link.url[0] == '\0')
                continue;
            const char *found = std::strstr(at, link.name);
            // The earliest match wins, and on a tie the earlier entry: with links "Ann" then
            // "Anna", the text "Anna" becomes the link "Ann" and a plain "a".
            if (found != nullptr && (best_at == nullptr || found < best_at)) {
                best = &link;
                best_at = found;
            }
        }
        if (best == nullptr) {
            plain(at, end);
            return;
        }
        if (best_at > at)
            plain(at, best_at);
        ImGui::SameLine(0.0f, 0.0f);
        web_link(best->name, best->url, theme.text_dim, theme);
        at = best_at + std::strlen(best->name);
    }
}
