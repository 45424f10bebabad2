/* bios_resolve.cpp: the BIOS ROM search, the registry match and the launch
** decision with its refusals and prompt.
** Owns: whether the redistributable BIOS is allowed, and where it lies.
** Leaves to others: the registry and activation (dispatch/bios_registry),
** the discovery and verify callback (bios_verify.cpp), the sidecar caches
** and upward searches (runtime_paths).
** A file is read only once its size equals a registered ROM size: a disc
** image passed as --bios must not be read whole just to be refused.
*/
#include "frontend/bios_resolve.h"

#include "core/checksum.h"
#include "core/safe_file.h"
#include "dispatch/bios_registry.h"
#include "frontend/launch_prompts.h"
#include "frontend/runtime_paths.h"

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

// Finds a BIOS image, identifies it by size and CRC-32 against the registry, and decides whether
// the program may start with it. Paths go through resolve_bios_path, and bios_examine_file turns
// the file found into facts. bios_launch_plan combines those facts with the bundled-BIOS
// permission into a plan, without printing or activating. resolve_bios_for_runtime carries that
// plan out on the console, while bios_launch_refusal_text words the same plan for a window. The
// permission is shared state and must be set before a plan is made.
const char *g_lnch_argv0;

// False until set, so the bundled image is not used unless the caller allows it.
static bool s_openbios_allowed;
static const std::string s_bundled_bios_rel = "bios/openbios.bin";

void bios_launch_set_openbios_allowed(bool allowed)
{
    s_openbios_allowed = allowed;
}

bool bios_launch_openbios_allowed(void)
{
    return s_openbios_allowed;
}

const std::string &bios_launch_bundled_rel(void)
{
    return s_bundled_bios_rel;
}

namespace KorvaneV4 {

// Changes only a to z, so the result does not depend on the locale and other bytes pass through.
static std::string ascii_upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Reduces a file name to the part after its last dash, in upper case, so differently named dumps
// of one model compare equal: "psx-scph1001.bin" and "SCPH1001.ROM" both give "SCPH1001". A name
// without a dash is used whole.
std::string bios_model_token(const fs::path &file)
{
    std::string stem = file.stem().string();
    size_t dash = stem.rfind('-');
    if (dash != std::string::npos)
        stem = stem.substr(dash + 1);
    return ascii_upper(stem);
}

// Returns the first .bin or .rom file whose token equals the given one, or an empty path.
// Directory order is unspecified, so with several matches the choice is not fixed. Subfolders are
// not entered.
fs::path find_bios_in_folder(const std::string &token, const fs::path &folder)
{
    // A stem ending in a dash gives an empty token, which would match other files named that way.
    if (token.empty())
        return {};
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return {};
    fs::directory_iterator it(folder, ec);
    if (ec)
        return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return {};
        const fs::path p = it->path();
        std::error_code sec;
        // A status error reads as not regular, so one unreadable entry is skipped and the search
        // goes on.
        if (!fs::is_regular_file(fs::status(p, sec)))
            continue;
        const std::string ext = ascii_upper(p.extension().string());
        if ((ext == ".BIN" || ext == ".ROM") && bios_model_token(p) == token)
            return p;
    }
    return {};
}

// Keeps a request that names an existing file; otherwise looks for the same model token in the
// request's folder and then in its "bios" subfolder. With no hit the request comes back unchanged,
// and callers compare against it to tell whether something was found.
fs::path resolve_bios_rom(const fs::path &request)
{
    if (request.empty())
        return request;
    std::error_code ec;
    fs::file_status st = fs::status(request, ec);
    // A directory does not count as a ROM, so its name goes on to the token search.
    if (!ec && fs::exists(st) && !fs::is_directory(st))
        return request;
    const std::string token = bios_model_token(request);
    const fs::path parent = request.parent_path();
    /* A bare name has no parent: its "bios" folder is the current one's. */
    fs::path hit = parent.empty() ? fs::path() : find_bios_in_folder(token, parent);
    if (hit.empty())
        hit = find_bios_in_folder(token, parent / "bios");
    return hit.empty() ? request : hit;
}

}  // namespace KorvaneV4

// Falls back to the path as given when the current directory cannot be determined.
static fs::path absolute_or_same(const fs::path &p)
{
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

// Tries the nearest places first: the request as written, a token match beside it, then the
// folders from the executable upwards. The last resort is the request itself, so a non-empty
// result need not exist and callers test it with path_exists. Empty or null text gives an empty
// path.
fs::path resolve_bios_path(const char *request_text, const char *argv0)
{
    if (!request_text || !*request_text)
        return {};
    const fs::path request(request_text);
    if (path_exists(request))
        return absolute_or_same(request);
    const fs::path rom = KorvaneV4::resolve_bios_rom(request);
    if (rom != request)
        return absolute_or_same(rom);
    // Joining a rooted path onto a folder yields the rooted path alone, so walking upwards could
    // not find anything new.
    if (request.has_root_directory())
        return request;

    std::error_code ec;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    /* BIOS images need no ownership check: only a registered CRC-32 is used. */
    fs::path hit = find_upward(exe_dir, request, UpwardTrust::Any);
    if (!hit.empty())
        return hit / request;
    // The exact name was not found above the executable, so each level is now tried by model
    // token. For "bios/x.bin" and a program in /opt/game, this looks in /opt/game/bios and
    // /opt/game/bios/bios, then does the same from /opt and from the root.
    fs::path dir = fs::absolute(exe_dir, ec);
    if (!ec) {
        for (;;) {
            const fs::path found = KorvaneV4::resolve_bios_rom(dir / request);
            // An unchanged path means no token match at this level.
            if (found != dir / request && path_exists(found))
                return found;
            // The root is its own parent, which ends the walk.
            if (!dir.has_parent_path() || dir.parent_path() == dir)
                break;
            dir = dir.parent_path();
        }
    }
    hit = find_upward(exe_dir, fs::path("korvane-v4") / request, UpwardTrust::Any);
    if (!hit.empty())
        return hit / "korvane-v4" / request;
    return request;
}

// Tells from the size alone whether a file is worth reading. Registry slots may be null or lack an
// image, so both are tested before use.
static bool size_is_registered(uint64_t size_bytes)
{
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && b->image->size == size_bytes)
            return true;
    }
    return false;
}

// Both size and CRC-32 must agree, and the first entry in registry order wins. Null means the
// image is unknown to this build.
const PsxBiosBackend *bios_backend_matching(uint64_t size_bytes, uint32_t crc)
{
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && b->image->size == size_bytes && b->image->crc32 == crc)
            return b;
    }
    return nullptr;
}

// Gathers what can be measured about a file and stops at the first obstacle, with kind telling how
// far it got. Kind::Read means only that the whole file was read: match is still null when the
// size is right but the contents are not registered.
BiosFileFacts bios_examine_file(const fs::path &path)
{
    BiosFileFacts facts;
    char reason[128] = "";
    uint64_t size_bytes = 0;
    const int fd = safe_file_open_read(path.c_str(), SAFE_FILE_NO_CAP, 0, &size_bytes, reason, sizeof reason);
    if (fd < 0) {
        // Only a missing file and a non-regular one get their own kind; other open errors count as
        // unreadable, and reason carries the detail.
        facts.kind = fd == SAFE_FILE_ERR_MISSING       ? BiosFileFacts::Kind::Missing
                     : fd == SAFE_FILE_ERR_NOT_REGULAR ? BiosFileFacts::Kind::NotRegular
                                                       : BiosFileFacts::Kind::Unreadable;
        facts.reason = reason;
        return facts;
    }
    // Recorded before the size test, so a refusal can still show the size.
    facts.size_known = true;
    facts.size_bytes = size_bytes;
    if (size_bytes < 1 || !size_is_registered(size_bytes)) {
        ::close(fd);
        facts.kind = BiosFileFacts::Kind::SizeNotAccepted;
        return facts;
    }
    // The buffer is allocated only now, so its size is limited to that of a registered image.
    std::vector<uint8_t> bytes(size_bytes);
    const bool whole = safe_file_read_exact(fd, bytes.data(), bytes.size(), 0) != 0;
    ::close(fd);
    if (!whole) {
        facts.kind = BiosFileFacts::Kind::Unreadable;
        facts.reason = "a short read";
        return facts;
    }
    facts.kind = BiosFileFacts::Kind::Read;
    facts.crc = crc32_compute(bytes.data(), bytes.size());
    facts.match = bios_backend_matching(size_bytes, facts.crc);
    return facts;
}

// The outputs are written only when measured: the size once the file was opened, the CRC once it
// was read whole. Otherwise they keep the caller's values, so set them beforehand.
const PsxBiosBackend *bios_backend_for_file(const fs::path &path, uint32_t *crc_out, uint64_t *size_out)
{
    const BiosFileFacts facts = bios_examine_file(path);
    if (size_out && facts.size_known)
        *size_out = facts.size_bytes;
    if (crc_out && facts.kind == BiosFileFacts::Kind::Read)
        *crc_out = facts.crc;
    return facts.match;
}

// Lists the images a user can supply, for messages. Bundled ones are left out, and a registry with
// nothing else gets a sentence instead of an empty list. A size of 524288 bytes is shown as 512
// KB.
std::string bios_accepted_images(void)
{
    std::string text;
    bool any_registered = false;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (!b || !b->image)
            continue;
        // Set before bundled images are skipped, because it separates a build with only its own
        // BIOS from one with none.
        any_registered = true;
        if (b->image->bundled)
            continue;
        if (!text.empty())
            text += ", ";
        text += b->image->image_id ? b->image->image_id : "";
        text += " (" + std::to_string(b->image->size / 1024) + " KB)";
    }
    if (!text.empty())
        return text;
    return any_registered ? "(this build ships its own BIOS)" : "(none: no BIOS code is linked into this build)";
}

/* What was found, for the refusal: only measured values are shown. */
static std::string describe_found(const BiosFileFacts &facts)
{
    char text[192];
    switch (facts.kind) {
    case BiosFileFacts::Kind::Read:
        std::snprintf(text, sizeof text, "%llu bytes, CRC32 %08X", static_cast<unsigned long long>(facts.size_bytes),
                      facts.crc);
        break;
    case BiosFileFacts::Kind::SizeNotAccepted:
        std::snprintf(text, sizeof text, "%llu bytes: size not accepted, not read",
                      static_cast<unsigned long long>(facts.size_bytes));
        break;
    case BiosFileFacts::Kind::NotRegular:
        std::snprintf(text, sizeof text, "not a regular file");
        break;
    case BiosFileFacts::Kind::Missing:
        std::snprintf(text, sizeof text, "no such file");
        break;
    case BiosFileFacts::Kind::Unreadable:
        std::snprintf(text, sizeof text, "cannot be read: %s", facts.reason.c_str());
        break;
    }
    return text;
}

static void print_mismatch(const BiosFileFacts &facts)
{
    char body[512];
    // The fixed buffer cuts the end of the message if the list of accepted images is very long.
    std::snprintf(body, sizeof body,
                  "That BIOS (%s) is not an image this build was compiled from.\n\n"
                  "This build accepts: %s\n\n"
                  "The compiled-in code would execute against mismatched data and crash.",
                  describe_found(facts).c_str(), bios_accepted_images().c_str());
    launch_print_titled("BIOS Mismatch", body);
}

// Checks one given path without searching. Only a file without a match prints the mismatch text; a
// failed activation is reported by the return value alone.
bool validate_bios_for_launch(const fs::path &path)
{
    const BiosFileFacts facts = bios_examine_file(path);
    if (facts.match)
        return psx_bios_activate(facts.match) != 0;
    print_mismatch(facts);
    return false;
}

// Prints the explanation first, then the hint that names the --bios switch. The accepted images
// are fetched once so that both show the same list.
static void print_bios_prompt(void)
{
    const std::string &game = launch_game_name();
    const std::string accepted = bios_accepted_images();
    launch_print_titled(game + " — PlayStation BIOS needed",
                        game + " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\n"
                               "In the next window, select your PlayStation BIOS dump. This build requires "
                               "the exact image it was compiled from: " +
                            accepted +
                            ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console "
                            "or otherwise legally obtain it.\n\n(This is NOT the game disc — that is asked "
                            "for next.)");
    launch_print_picker_hint(game + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")", "--bios");
}

// Gives an empty string when no bundled image or id is registered, so the messages can insert the
// result without a test.
static const char *bundled_name(void)
{
    const PsxBiosBackend *bundled = psx_bios_bundled();
    return bundled && bundled->image && bundled->image->image_id ? bundled->image->image_id : "";
}

static void print_bundled_missing(void)
{
    launch_print_titled("Bundled BIOS Missing",
                        std::string("This build ships its own BIOS (") + bundled_name() +
                            "), but the bundled image is missing or does not match.\n\n"
                            "Expected next to the executable:\n" +
                            (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                            "\n\nReinstall or rebuild.");
}

static void print_setup_host(void)
{
    launch_print_titled("Setup host — finish Generate & rebuild",
                        "This executable is the first-run setup host (no game/BIOS code linked).\n\n"
                        "Use Generate & rebuild in the launcher. After that succeeds, open this same "
                        "shortcut again — it starts the game from build-release/ (where bios/, mods/, and "
                        "settings live).\n\nOr run build-release/<game>.exe directly.");
}

/* The bundled image beside the program, or the refusal. */
static void plan_bundled(BiosLaunchPlan &plan, const char *argv0)
{
    const PsxBiosBackend *bundled = psx_bios_bundled();
    const fs::path found = resolve_bios_path(s_bundled_bios_rel.empty() ? nullptr : s_bundled_bios_rel.c_str(), argv0);
    // The file must match the bundled backend itself. Another registered BIOS lying at that path
    // is refused, because the plan would otherwise pair the wrong code with it.
    if (!found.empty() && path_exists(found) && bundled && bios_backend_for_file(found, nullptr, nullptr) == bundled) {
        plan.rom = found;
        plan.backend = bundled;
        return;
    }
    plan.refusal = BiosLaunchPlan::Refusal::BundledMissing;
}

// Decides in a fixed order: the bundled image if nothing else can be selected, then the explicit
// or cached choice, then the bundled image as a fallback, and last a refusal. Each way out either
// fills rom and backend or sets a refusal, which resolve_bios_for_runtime relies on.
BiosLaunchPlan bios_launch_plan(const char *request, const char *argv0, bool chosen_explicitly)
{
    BiosLaunchPlan plan;
    const bool bundled_allowed = psx_bios_bundled() != nullptr && s_openbios_allowed;
    // With no selectable BIOS the request is not looked at, even one chosen explicitly.
    if (!psx_bios_has_selectable() && bundled_allowed) {
        plan_bundled(plan, argv0);
        return plan;
    }

    fs::path candidate;
    // An explicit choice that cannot be found is recorded and does not fall back to the cached
    // path, so the user learns of it. A request not chosen explicitly is ignored in favour of the
    // cache.
    if (chosen_explicitly && request && *request) {
        candidate = resolve_bios_path(request, argv0);
        if (candidate.empty() || !path_exists(candidate))
            plan.missing_request = request;
    } else {
        const fs::path cached = read_cached_path(argv0, "bios.cfg");
        // A cached path whose file has gone is dropped silently, as if nothing had been chosen.
        if (!cached.empty() && path_exists(cached))
            candidate = cached;
    }

    if (!candidate.empty() && path_exists(candidate)) {
        const BiosFileFacts facts = bios_examine_file(candidate);
        if (facts.match) {
            plan.rom = candidate;
            plan.backend = facts.match;
            return plan;
        }
        // Covers every file without a match, including one of the wrong size or one that cannot be
        // read. The flag stays set when the bundled image then takes over, so a plan can hold both
        // a mismatch and a usable ROM.
        plan.mismatch = true;
        plan.mismatch_facts = facts;
        plan.mismatch_path = candidate;
        if (bundled_allowed)
            plan_bundled(plan, argv0);
        else
            plan.refusal = BiosLaunchPlan::Refusal::Mismatch;
        return plan;
    }
    // No candidate exists here. Asking for a BIOS makes sense only if the registry has entries; an
    // empty one means no image could ever match.
    if (bundled_allowed)
        plan_bundled(plan, argv0);
    else if (psx_bios_registry_count > 0)
        plan.refusal = BiosLaunchPlan::Refusal::Prompt;
    else
        plan.refusal = BiosLaunchPlan::Refusal::SetupHost;
    return plan;
}

/* The window's sentences, within the launcher's BIOS message: a path that
** does not fit is shown by its file name. */
static std::string refusal_text(const BiosLaunchPlan &plan, bool whole_paths)
{
    using Refusal = BiosLaunchPlan::Refusal;
    // A path ending in a slash has no file name, so it is shown whole even in the short form.
    auto shown = [whole_paths](const fs::path &path) {
        return whole_paths || path.filename().empty() ? path.string() : path.filename().string();
    };
    switch (plan.refusal) {
    case Refusal::None:
        return {};
    case Refusal::Mismatch:
        return shown(plan.mismatch_path) + " (" + describe_found(plan.mismatch_facts) +
               ") is not a BIOS image this build was compiled from.";
    case Refusal::BundledMissing:
        return std::string("The bundled BIOS (") + bundled_name() + ") is missing or does not match: expected " +
               s_bundled_bios_rel + " beside the program.";
    case Refusal::Prompt:
        return (plan.missing_request.empty() ? std::string("No BIOS is chosen.")
                                             : "BIOS file not found: " + shown(plan.missing_request) + ".") +
               " Start again with --bios naming the BIOS image this build was compiled from.";
    case Refusal::SetupHost:
        return "No game or BIOS code is linked into this build, so it cannot start a game: build it with the "
               "generated units.";
    }
    return {};
}

// Shortens in two stages: whole paths first, then file names only, and a plain cut if that is
// still too long. max_bytes counts the text without a terminator. A plan without a refusal gives
// an empty string.
std::string bios_launch_refusal_text(const BiosLaunchPlan &plan, size_t max_bytes)
{
    std::string text = refusal_text(plan, true);
    if (text.size() > max_bytes)
        text = refusal_text(plan, false);
    if (text.size() > max_bytes)
        text.resize(max_bytes);
    return text;
}

// Carries out a plan: prints what went wrong, activates the chosen backend and returns its ROM
// path. An empty path means the launch must not go on, either because it was refused or because
// activation failed.
fs::path resolve_bios_for_runtime(const char *request, const char *argv0, bool chosen_explicitly)
{
    const BiosLaunchPlan plan = bios_launch_plan(request, argv0, chosen_explicitly);
    // Both reports come before the outcome, because the plan may still succeed with the bundled
    // image. A mistyped --bios, for example, is named on stderr and the bundled BIOS then starts.
    if (!plan.missing_request.empty())
        std::fprintf(stderr, "korvane: BIOS file not found: %s\n", plan.missing_request.c_str());
    if (plan.mismatch)
        print_mismatch(plan.mismatch_facts);
    switch (plan.refusal) {
    case BiosLaunchPlan::Refusal::None:
        return psx_bios_activate(plan.backend) ? plan.rom : fs::path();
    case BiosLaunchPlan::Refusal::Mismatch:
        // The mismatch text was already printed above.
        break;
    case BiosLaunchPlan::Refusal::BundledMissing:
        print_bundled_missing();
        break;
    case BiosLaunchPlan::Refusal::Prompt:
        print_bios_prompt();
        break;
    case BiosLaunchPlan::Refusal::SetupHost:
        print_setup_host();
        break;
    }
    return {};
}
