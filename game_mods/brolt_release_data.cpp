/* brolt_release_data.cpp: the shipped release table and its lookups (see
** brolt_release_data.h). Every item below is missing from this build; the
** names are the ones the resolvers ask for. */
#include "game_mods/brolt_release_data.h"

#include "game_mods/brolt_resolver_support.h"

namespace KorvaneV4::BroltMods {

namespace {

// Looks up release facts by section and item name in a two-level map and hands them out either as
// the stored text or as decoded bytes. The lookups all end in find_item, which asks release_data()
// for the current table on each call: the one g_test_data points at, or the static one from
// shipped_release_data() when that is null. Digests pass through release_text unchanged, while
// code bytes go through section_bytes and decode_hex. A failed lookup appends one message to the
// caller's errors, returns false and leaves the output argument as it was. g_test_data is the one
// piece of mutable state, so it must be set before the lookup it is meant to serve.
const ReleaseData *g_test_data = nullptr;

// Returns a pointer into the current table, not a copy, so it stays usable only while that table
// lives and the item is not erased. Null covers three cases that callers can't tell apart: no such
// section, no such item, and an item with empty text. No message is written here, because the
// section searched need not be the package the message should name.
const std::string *find_item(const std::string &section, const std::string &item)
{
    // Fetched anew on each call, so a table swapped in by set_release_data_for_tests takes effect
    // at the next lookup.
    const ReleaseData &data = release_data();
    // find is used rather than operator[], which would insert an empty entry for an unknown key
    // and can't be called on a const map.
    const auto package = data.find(section);
    if (package == data.end())
        return nullptr;
    // The match is on the whole name, including its spaces and the lower-case address. "rank check
    // routine disc_user:0x19d50e08" and "rank check routine guard disc_user:0x19d50e08" are
    // therefore two separate items.
    const auto found = package->second.find(item);
    // The end test has to come first, since found->second may not be read through the end
    // iterator. Treating empty text as absent lets the table list a name without supplying its
    // value, and the caller still gets the ordinary missing message.
    if (found == package->second.end() || found->second.empty())
        return nullptr;
    return &found->second;
}

// Builds the one wording shared by the text and byte lookups. It takes the package id rather than
// the section, so a failed shared item is reported under the package that asked for it.
void missing(const std::string &package_id, const std::string &item, std::vector<std::string> &errors)
{
    // Appended rather than assigned, so messages from earlier checks stay in the list.
    errors.push_back(package_id + ": release data missing: " + item);
}

// The bytes of `item` in the table's `section`, messages under `package_id`.
bool section_bytes(const std::string &section, const std::string &package_id, const std::string &item,
                   size_t expected_bytes, std::vector<uint8_t> &bytes, std::vector<std::string> &errors)
{
    // The search uses `section` alone. For a shared item this differs from package_id, which from
    // here on serves only the messages.
    const std::string *text = find_item(section, item);
    if (!text) {
        missing(package_id, item, errors);
        return false;
    }
    // Decoding goes into a local vector so that a damaged item can't disturb what the caller
    // already holds in `bytes`.
    std::vector<uint8_t> decoded;
    // The result is kept instead of tested at once, because a failed decode is an error here only
    // when the caller has stated a length.
    const bool decodes = decode_hex(*text, decoded);
    // With expected_bytes 4, the text "0800e003" gives four bytes and passes, while "0800e0" gives
    // three and is refused, as is any text that is not valid hex. With 0 this test is skipped:
    // "0800e0" yields its three bytes, and undecodable text yields an empty vector with a true
    // result. A caller passing 0 must therefore check the size before using the bytes.
    if (expected_bytes != 0 && (!decodes || decoded.size() != expected_bytes)) {
        // Damaged is kept apart from missing: here the item has text, but it does not decode to
        // the length the caller relies on.
        errors.push_back(package_id + ": release data damaged: " + item);
        return false;
    }
    // Reached with either the exact length asked for or, when expected_bytes is 0, whatever
    // decode_hex left. Earlier contents of `bytes` are replaced, not extended.
    bytes = std::move(decoded);
    return true;
}

}  // namespace

// Builds the table on the first call and returns the same object afterwards, so references and
// item pointers taken from it remain good until static objects are destroyed at exit. The outer
// keys are package ids plus kSharedItems, and each package section carries its own
// kStockDiscDigestItem, because release_disc_digest looks in the package's section with no
// fallback to the shared one.
const ReleaseData &shipped_release_data(void)
{
    // A function-local static is initialised on first use, once even with several threads, so code
    // running before main can call this without depending on initialisation order. The maps sort
    // their keys, so the order of rows below has no effect on lookups. A repeated key is dropped
    // silently and the first row stays, which is why names such as "weapon index guard" need the
    // address to remain distinct. A renamed row must be renamed in the code that asks for it as
    // well, since nothing checks the two against each other at build time.
    static const ReleaseData shipped = {
        // Code two packages write with the same bytes.
        {kSharedItems,
         {
             {kPressBackItem, ""},
         }},
        {"brolt.tweaks.continuous-dash",
         {
             {kStockDiscDigestItem, ""},
             {"foundation guard main_exe:0x8003d694", ""},
             {"speed guard main_exe:0x8003d5a8", ""},
             {"speed guard main_exe:0x8003d5b0", ""},
         }},
        {"brolt.tweaks.damage-rules",
         {
             {kStockDiscDigestItem, ""},
             // The stock bytes of all boss-health sites, in site-table order.
             {"boss health site guards", ""},
             {"vulnerability hook guard disc_user:0x19d88d64", ""},
             {"vulnerability hook disc_user:0x19d88d64", ""},
             {"vulnerability branch guard main_exe:0x80031904", ""},
             {"vulnerability cave main_exe:0x8007a234", ""},
         }},
        {"brolt.tweaks.general-foundations",
         {
             {kStockDiscDigestItem, ""},
             {"rank table prologue guard disc_user:0x19d4fb8c", ""},
             {"rank table prologue disc_user:0x19d4fb8c", ""},
             {"rank report sequence guard disc_user:0x19d4fc58", ""},
             {"rank report sequence disc_user:0x19d4fc58", ""},
             {"rank check routine guard disc_user:0x19d50e08", ""},
             {"rank check routine disc_user:0x19d50e08", ""},
             {"rank branch upper half guard disc_user:0x19d54666", ""},
             {"rank cave main_exe:0x8007a670", ""},
             {"defence guard main_exe:0x80030e5c", ""},
             {"defence both heroes main_exe:0x80030e5c", ""},
             {"defence first hero main_exe:0x80030e5c", ""},
             {"defence second hero main_exe:0x80030e5c", ""},
             {"souls gate first routine guard main_exe:0x8001e41c", ""},
             {"souls gate first routine main_exe:0x8001e41c", ""},
             {"souls hook first routine guard main_exe:0x8001e45c", ""},
             {"souls gate second routine guard main_exe:0x8001f168", ""},
             {"souls gate second routine main_exe:0x8001f168", ""},
             {"souls hook second routine guard main_exe:0x8001f1b4", ""},
             {"souls gate third routine guard main_exe:0x800347a4", ""},
             {"souls gate third routine main_exe:0x800347a4", ""},
             {"souls gate disc routine guard disc_user:0x19e06d78", ""},
             {"souls gate disc routine disc_user:0x19e06d78", ""},
             {"souls hook disc routine guard disc_user:0x19e06dc0", ""},
         }},
        {"brolt.tweaks.ingame-options",
         {
             {kStockDiscDigestItem, ""},
             {"menu item byte guard main_exe:0x8006d5f7", ""},
             {"layout table pointer guard main_exe:0x8002a608", ""},
             {"menu loop count guard main_exe:0x8002a690", ""},
             {"menu item count first guard main_exe:0x8002a7c8", ""},
             {"menu item count second guard main_exe:0x8002a844", ""},
             {"menu item count third guard main_exe:0x8002a878", ""},
             {"menu item bound guard main_exe:0x8002a9fc", ""},
             {"bit table pointer guard main_exe:0x8002aa2c", ""},
             {"bit table pointer second use guard main_exe:0x80046c18", ""},
             {"menu branch guard main_exe:0x80046908", ""},
             {"row positions guard main_exe:0x80073658", ""},
             {"settings store hook guard main_exe:0x8001c010", ""},
             {"settings store hook main_exe:0x8001c010", ""},
             {"settings store block main_exe:0x8007aa80", ""},
             {"hazard fire hook guard disc_user:0x19cb1660", ""},
             {"hazard fire hook disc_user:0x19cb1660", ""},
             {"hazard fire block main_exe:0x8007aa44", ""},
             {"second hazard hook guard disc_user:0x19d9b3dc", ""},
             {"second hazard hook disc_user:0x19d9b3dc", ""},
             {"second hazard block main_exe:0x8007a7b4", ""},
             {"half load hook guard main_exe:0x800530a8", ""},
             {"half load hook main_exe:0x800530a8", ""},
             {"half load block main_exe:0x8007aa00", ""},
             {"disc branch hook guard disc_user:0x19d173f8", ""},
             {"disc branch hook disc_user:0x19d173f8", ""},
             {"disc branch block main_exe:0x8007aa20", ""},
         }},
        {"brolt.tweaks.player-standalone",
         {
             {kStockDiscDigestItem, ""},
             {"air dash test guard main_exe:0x80039120", ""},
             {"air dash test main_exe:0x80039120", ""},
             {"sidearm call guard main_exe:0x800314e4", ""},
             {"weapon subtract guard main_exe:0x8003f78c", ""},
             {"weapon subtract main_exe:0x8003f78c", ""},
             {"weapon subtract cave main_exe:0x80076324", ""},
             {"weapon index read guard main_exe:0x800436d0", ""},
             {"weapon index read main_exe:0x800436d0", ""},
             {"weapon index cave main_exe:0x800763fc", ""},
             {"weapon index guard disc_user:0x19c84b1c", ""},
             {"weapon index guard main_exe:0x8004399c", ""},
             {"weapon index guard main_exe:0x80043a1c", ""},
             {"weapon index guard main_exe:0x8003a938", ""},
             {"weapon index guard disc_user:0x19c872bc", ""},
             {"weapon index guard disc_user:0x19c84c30", ""},
             {"weapon index guard disc_user:0x19c8636c", ""},
             {"weapon index guard disc_user:0x19c84f00", ""},
             {"weapon index guard disc_user:0x19c84f60", ""},
             {"weapon index guard disc_user:0x19c874a4", ""},
             {"weapon index guard main_exe:0x80045518", ""},
         }},
        {"brolt.tweaks.mach-dash",
         {
             {kStockDiscDigestItem, ""},
             // Per site, the stock bytes, one item whatever number of rows
             // guard it (the free area is guarded by zeros); per operation
             // row, the replacement code where the resolver does not build
             // it. The press-back subroutine is a shared item.
             {"dash start guard disc_user:0x19c7a6dc", ""},
             {"mach base dash start disc_user:0x19c7a6dc", ""},
             {"mach base movement guard disc_user:0x19c7a778", ""},
             {"mach base movement disc_user:0x19c7a778", ""},
             {"wait unlimited counter guard disc_user:0x19c7a738", ""},
             {"wait minimum branch guard disc_user:0x19c7a728", ""},
             {"input disabled load guard main_exe:0x8003f33c", ""},
             {"input hybrid dash start disc_user:0x19c7a6dc", ""},
             {"input hybrid block main_exe:0x8007a880", ""},
             {"hybrid cancel jump guard disc_user:0x19c7a750", ""},
             {"hybrid cancel jump disc_user:0x19c7a750", ""},
             {"hybrid cancel block main_exe:0x8007a8a4", ""},
             {"cancel counter subroutine main_exe:0x8007a8dc", ""},
             {"dash timer guard disc_user:0x19c7bf68", ""},
             {"cancel hold timer disc_user:0x19c7bf68", ""},
             {"cancel hold input test main_exe:0x8007a828", ""},
             {"cancel hold input call guard disc_user:0x19c7a75c", ""},
             {"cancel hold input call disc_user:0x19c7a75c", ""},
             {"cancel hold speed block main_exe:0x800768f4", ""},
             {"cancel press-back timer disc_user:0x19c7bf68", ""},
             {"cancel infinite timer disc_user:0x19c7bf68", ""},
         }},
        {"brolt.tweaks.new-game",
         {
             {kStockDiscDigestItem, ""},
             {"hook guard main_exe:0x8001e1b4", ""},
             {"intro armor guard main_exe:0x8001e164", ""},
             {"parts table guard main_exe:0x8006d674", ""},
         }},
        {"brolt.tweaks.hooks",
         {
             {kStockDiscDigestItem, ""},
             // The two voices whose slot code carries on the game's own.
             {"voice_low_health code main_exe:0x80076440", ""},
             {"voice_boss_intros code main_exe:0x80076458", ""},
             // Hook sites: the stock bytes, and the replacements that keep
             // stock instructions.
             {"title hook guard main_exe:0x8001dec4", ""},
             {"title hook main_exe:0x8001dec4", ""},
             {"title return guard main_exe:0x8001df54", ""},
             {"boss intros hook guard disc_user:0x19d3fe18", ""},
             {"boss intros hook disc_user:0x19d3fe18", ""},
             {"low health tail guard main_exe:0x8003d050", ""},
             {"low health tail main_exe:0x8003d050", ""},
             {"boss warning call guard main_exe:0x80053874", ""},
             // Per warning asset: the table entry's stock bytes and the
             // digests of the stock disc range and of both payloads.
             {"warning entry 85 guard disc_user:0x19e0f2a8", ""},
             {"warning entry 86 guard disc_user:0x19e0f2b0", ""},
             {"warning entry 87 guard disc_user:0x19e0f2b8", ""},
             {"warning entry 88 guard disc_user:0x19e0f2c0", ""},
             {"warning entry 89 guard disc_user:0x19e0f2c8", ""},
             {"warning asset 85 stock sha256", ""},
             {"warning asset 86 stock sha256", ""},
             {"warning asset 87 stock sha256", ""},
             {"warning asset 88 stock sha256", ""},
             {"warning asset 89 stock sha256", ""},
             {"warning asset 85 sha256 without retranslation", ""},
             {"warning asset 86 sha256 without retranslation", ""},
             {"warning asset 87 sha256 without retranslation", ""},
             {"warning asset 88 sha256 without retranslation", ""},
             {"warning asset 89 sha256 without retranslation", ""},
             {"warning asset 85 sha256 with retranslation", ""},
             {"warning asset 86 sha256 with retranslation", ""},
             {"warning asset 87 sha256 with retranslation", ""},
             {"warning asset 88 sha256 with retranslation", ""},
             {"warning asset 89 sha256 with retranslation", ""},
             {"warning data length guard disc_user:0xb0a6", ""},
         }},
        {"brolt.tweaks.ivrel-techniques",
         {
             {kStockDiscDigestItem, ""},
             // Stock bytes of every guarded range, then the code blocks
             // that rewrite the game's routines and fill the caves.
             {"stock disc_user:0x19c84c94+4", ""},
             {"stock disc_user:0x19c84ca8+4", ""},
             {"stock disc_user:0x19c877b0+80", ""},
             {"stock disc_user:0x19c87800+48", ""},
             {"stock disc_user:0x19c84d78+228", ""},
             {"stock main_exe:0x8003b3c0+4", ""},
             {"stock main_exe:0x8003cdb8+4", ""},
             {"stock disc_user:0x19c84db4+4", ""},
             {"stock disc_user:0x19c84dc8+4", ""},
             {"stock main_exe:0x8003f78c+32", ""},
             {"stock disc_user:0x19c866f0+48", ""},
             {"stock disc_user:0x19c866f0+40", ""},
             {"stock disc_user:0x19c874dc+68", ""},
             {"stock disc_user:0x19c84e80+76", ""},
             {"stock main_exe:0x80045f84+124", ""},
             {"stock main_exe:0x80045fa0+96", ""},
             {"stock main_exe:0x80046000+16", ""},
             {"stock main_exe:0x80045828+64", ""},
             {"stock main_exe:0x80045518+4", ""},
             {"stock disc_user:0x19c84a7c+16", ""},
             {"stock main_exe:0x8004397c+4", ""},
             {"stock disc_user:0x1a21fc58+12", ""},
             {"stock disc_user:0x1a21fca0+12", ""},
             {"stock disc_user:0x1a21fa7c+12", ""},
             {"stock disc_user:0x1a21f794+108", ""},
             {"press-back trigger disc_user:0x19c877b0+80", ""},
             {"press-back trigger disc_user:0x19c87800+48", ""},
             {"hold-release trigger disc_user:0x19c877b0+80", ""},
             {"hold-release trigger disc_user:0x19c87800+48", ""},
             {"air handler disc_user:0x19c84d78+228", ""},
             {"counter clear main_exe:0x8003b3c0+4", ""},
             {"counter clear main_exe:0x8003cdb8+4", ""},
             {"sidearm cost main_exe:0x8003f78c+32", ""},
             {"sidearm cost main_exe:0x80076324+24", ""},
             {"like-arvek main_exe:0x80045fa0+96", ""},
             {"like-arvek main_exe:0x80046000+16", ""},
             {"like-arvek main_exe:0x80045828+64", ""},
             {"like-arvek disc_user:0x19c866f0+48", ""},
             {"like-arvek disc_user:0x19c874dc+68", ""},
             {"like-arvek main_exe:0x80079f30+36", ""},
             {"down-special disc_user:0x19c866f0+40", ""},
             {"down-special main_exe:0x80079f30+36", ""},
             {"down-special main_exe:0x80045f84+124", ""},
             {"down-special main_exe:0x80046000+16", ""},
             {"down-special main_exe:0x80045828+64", ""},
             {"up-burst disc_user:0x19c84e80+76", ""},
             {"up-burst disc_user:0x19c874dc+68", ""},
             {"up-burst main_exe:0x80079f30+36", ""},
             {"up-burst main_exe:0x80045f84+124", ""},
             {"up-burst main_exe:0x80046000+16", ""},
             {"up-burst main_exe:0x80045828+64", ""},
             {"weapon test disc_user:0x19c84a7c+16", ""},
             {"like-arvek hint list disc_user:0x1a21f794+108", ""},
         }},
    };
    return shipped;
}

// The single place where the choice between the two tables is made. A replacement stands in for
// the whole table: an item absent from it is reported missing and is not looked up in the shipped
// one.
const ReleaseData &release_data(void)
{
    return g_test_data ? *g_test_data : shipped_release_data();
}

// Stores the bare pointer without copying or locking, so the switch must not run while another
// thread is in a lookup. Strings and byte vectors already returned by the release_* functions are
// copies and survive the switch.
void set_release_data_for_tests(const ReleaseData *data)
{
    g_test_data = data;
}

// The digest goes through release_text and not release_bytes because check_manifest_contract
// compares it with the manifest as text. Neither its length nor its digits are checked here.
bool release_disc_digest(const std::string &package_id, std::string &digest, std::vector<std::string> &errors)
{
    return release_text(package_id, kStockDiscDigestItem, digest, errors);
}

// Copies the stored text without decoding or validating it, so the letter case in the table is the
// case the caller compares with.
bool release_text(const std::string &package_id, const std::string &item, std::string &text,
                  std::vector<std::string> &errors)
{
    const std::string *found = find_item(package_id, item);
    if (!found) {
        missing(package_id, item, errors);
        return false;
    }
    // Assigned only after the lookup succeeded; on failure `text` keeps its former value, so
    // callers must go by the return value.
    text = *found;
    return true;
}

// Passes the package id both as the section to search and as the name for messages. Shared items
// are not found this way: asking for kPressBackItem under "brolt.tweaks.mach-dash" reports it
// missing, as that section has no such row.
bool release_bytes(const std::string &package_id, const std::string &item, size_t expected_bytes,
                   std::vector<uint8_t> &bytes, std::vector<std::string> &errors)
{
    return section_bytes(package_id, package_id, item, expected_bytes, bytes, errors);
}

// Searches the kSharedItems section but reports under the caller. For example,
// "brolt.tweaks.mach-dash" asking for kPressBackItem with 36 bytes needs 72 hex digits under
// "shared"; if the row is empty, the message starts with "brolt.tweaks.mach-dash: release data
// missing:".
bool shared_release_bytes(const std::string &package_id, const std::string &item, size_t expected_bytes,
                          std::vector<uint8_t> &bytes, std::vector<std::string> &errors)
{
    return section_bytes(kSharedItems, package_id, item, expected_bytes, bytes, errors);
}

}  // namespace KorvaneV4::BroltMods
