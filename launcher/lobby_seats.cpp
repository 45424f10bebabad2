// lobby_seats.cpp: one row of a lobby seat table: the drop target and drag
// handle of seat moves, the seat label, the member with flag and (for P2)
// the memory-card icon, status, latency and kick.
//
// A drop, by who is dragged where (the host moves others directly; every
// player asks for a seat or a swap for themselves):
//
//   dragged          | local | from / to                    | action
//   -----------------+-------+------------------------------+----------------------------------
//   another member   | host  | any                          | move_member
//   another member   | guest | any                          | nothing
//   own row          | host  | into or out of spectators    | move_member if the host may
//                    |       |                              | spectate, else the refusal onto a
//                    |       |                              | spectator seat, else request (B)
//   own row          | any   | player seat to player seat   | request (A)
//   own row          | guest | player seat to spectator     | request (B)
//   own row          | guest | from spectators onto the host| refusal unless the host may
//                    |       |                              | spectate, else request (B)
//
// A request asks for a free seat, or for a swap with the occupant; without
// the swap slot form B says the seat is taken and form A says nothing.
#include "launcher/netplay_internal.h"

#include "launcher/launcher_widgets.h"

#include <cstring>

namespace {

// Shared by the table row, the drop area, the drag handle and centre(), which must agree for the
// cells to line up.
const float kRowPx = 42.0f;
// The drag source and the drop target must name the same type, or ImGui will not deliver the
// payload.
const char kPayload[] = "NETPLAY_MEMBER_SLOT";
const char kBoot[] = "\xF0\x9F\xA5\xBE"; // U+1F97E
const char kNoSpectatingHost[] = "This room cannot run the match with the host in the spectator table.";

// A seat as a table plus a row in it. A null table means nothing was found, and the accessors must
// not be called then, because they dereference it.
struct SeatRef {
    const LobbySeatView *table = nullptr;
    int row = -1;
    const TelvarLauncherCNetplayMember *member() const { return &table->members[row]; }
    bool present() const { return table->present[row]; }
    int seat() const { return table->first_seat + row; }
};

// The first table whose seats hold the number.
SeatRef find_seat(const LobbySeatView *tables, int count, int seat)
{
    // With four player seats from 0 and two spectator seats from 4, seat 5 gives the second table,
    // row 1. A number outside every table gives an empty SeatRef.
    for (int i = 0; i < count; i++)
        if (seat >= tables[i].first_seat && seat < tables[i].first_seat + tables[i].count)
            return SeatRef{&tables[i], seat - tables[i].first_seat};
    return SeatRef{};
}

// "P3", "S1": players by seat, spectators by their place in the table.
void seat_label(const LobbySeatView &table, int row, char *out, size_t capacity)
{
    // Row 0 of console B has seat 2 and reads "P3", while row 0 of the spectators reads "S1"
    // whatever their base is.
    const int seat = table.first_seat + row;
    np_format(out, capacity, "%s%d", table.prefix, (table.spectator ? row : seat) + 1);
}

void move_status(LauncherModel *m, const char *name, const char *label)
{
    np_format(m->netplay_status, sizeof m->netplay_status, "Could not move %s to %s.", name, label);
}

// Handles a member asking for a seat for themselves: an open seat is requested outright, an
// occupied one needs the occupant's consent. form_b only decides whether a missing swap slot is
// mentioned.
void request_seat(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb, const SeatRef &target,
                  const char *label, bool form_b)
{
    if (!target.present()) {
        auto request = np_fn<TelvarNpSeatFn>(cb, TELVAR_NP_REQUEST_SEAT);
        // A return of 0 means the request was accepted for handling. A client without the slot
        // gives the same message as a refusal.
        if (request == nullptr || request(np_user(cb), target.seat()) != 0)
            np_format(m->netplay_status, sizeof m->netplay_status, "Could not move to %s (seat refused by the host).",
                      label);
        return;
    }
    auto swap = np_fn<TelvarNpSeatFn>(cb, TELVAR_NP_REQUEST_SWAP);
    if (swap == nullptr) {
        if (form_b)
            np_format(m->netplay_status, sizeof m->netplay_status, "%s is taken.", label);
        return;
    }
    // Only a failed request is reported here. The other player's answer comes later through the
    // swap state, which swap_notes polls.
    if (swap(np_user(cb), target.seat()) != 0)
        np_format(m->netplay_status, sizeof m->netplay_status, "Could not ask %s to swap seats.",
                  target.member()->name);
}

bool host_may_spectate(const TelvarLauncherCNetplayCallbacks *cb)
{
    return np_ask(cb, TELVAR_NP_HOST_MAY_SPECTATE) != 0;
}

}  // namespace

// Turns a drop into at most one client call or one status message. It does not alter the tables;
// the new seating shows up when a later snapshot reports it.
void np_lobby_seat_dropped(LauncherModel *m, const TelvarLauncherCNetplayCallbacks *cb, const LobbySeatView *tables,
                           int count, int from_seat, const LobbySeatView &target_table, int target_row,
                           bool local_is_host)
{
    const SeatRef target{&target_table, target_row};
    // Only a seat number travels with the drag, so the origin is looked up in the tables of the
    // current frame.
    const SeatRef from = find_seat(tables, count, from_seat);
    // Must come before from.member(), which needs a table. It also ignores a row dropped on itself
    // and a seat that is no longer in any table.
    if (from.table == nullptr || from_seat == target.seat())
        return;
    char label[16];
    seat_label(*target.table, target.row, label, sizeof label);
    const TelvarLauncherCNetplayMember *dragged = from.member();
    auto move = np_fn<TelvarNpMoveMemberFn>(cb, TELVAR_NP_MOVE_MEMBER);
    // Somebody else's row: only the host may act, and the move is made directly with no request.
    // For a guest, or without the move slot, the drop ends silently.
    if (!dragged->is_self) {
        if (local_is_host && move != nullptr && move(np_user(cb), from_seat, target.seat()) != 0)
            move_status(m, dragged->name, label);
        return;
    }
    const bool from_spectators = from.table->spectator, to_spectators = target.table->spectator;
    // The host's own row crossing between the tables in either direction. It must be handled
    // before the general cases below, which would send a request instead.
    if (local_is_host && (from_spectators || to_spectators)) {
        if (host_may_spectate(cb) && move != nullptr) {
            if (move(np_user(cb), from_seat, target.seat()) != 0)
                move_status(m, dragged->name, label);
        } else if (to_spectators) {
            // Refused locally, without asking the client, since the target would put the host
            // among the spectators.
            np_copy(m->netplay_status, sizeof m->netplay_status, kNoSpectatingHost);
        } else {
            // Leaving the spectator table is still possible without a direct move, by the same
            // request a guest would make.
            request_seat(m, cb, target, label, true);
        }
        return;
    }
    // The host's own row also comes this way between player seats, so landing on an occupied seat
    // asks that player for a swap and does not push them out.
    if (!from_spectators && !to_spectators) {
        request_seat(m, cb, target, label, false);
        return;
    }
    // Swapping with the host would send the host to the spectator table, so it is turned down
    // before any request goes out.
    if (from_spectators && target.present() && target.member()->host && !host_may_spectate(cb)) {
        np_copy(m->netplay_status, sizeof m->netplay_status, kNoSpectatingHost);
        return;
    }
    request_seat(m, cb, target, label, true);
}

namespace {

const char *status_text(const LobbySeatView &table, const TelvarLauncherCNetplayMember &mb)
{
    // Host is tested first, so a host in the spectator table still reads "Host" and not
    // "Watching".
    return mb.host ? "Host" : table.spectator ? "Watching" : "Connected";
}

void grip(ImVec2 min, ImVec2 max, ImU32 colour)
{
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    // Three strokes 14 px wide, at 4 px above the centre, on it and 4 px below.
    for (int i = -1; i <= 1; i++) {
        const float y = cy + 4.0f * i;
        draw->AddLine(ImVec2(cx - 7.0f, y), ImVec2(cx + 7.0f, y), colour, 1.5f);
    }
}

void drag_handle(const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb, const LobbySeatView &table,
                 int row, bool local_is_host, ImVec2 at)
{
    const TelvarLauncherCNetplayMember &mb = table.members[row];
    const bool occupied = table.present[row];
    // The host can drag any occupied row if the client can move members. Everyone else can drag
    // only their own, and needs at least one of the two request slots.
    const bool draggable =
        occupied && ((local_is_host && np_has(cb, TELVAR_NP_MOVE_MEMBER)) ||
                     (mb.is_self && (np_has(cb, TELVAR_NP_REQUEST_SEAT) || np_has(cb, TELVAR_NP_REQUEST_SWAP))));
    // The row's Selectable was drawn first and moved the cursor, so the handle is put back at the
    // cell's corner. It lies on top of the Selectable, which allows overlap so that the handle can
    // take the mouse.
    ImGui::SetCursorScreenPos(at);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, kRowPx));
    grip(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), launcher_theme_colour(draggable ? t.text_dim : t.border));
    if (draggable && ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
        // A fixed-width integer, because the drop side checks the payload's size against int32_t
        // before reading it.
        const int32_t seat = table.first_seat + row;
        ImGui::SetDragDropPayload(kPayload, &seat, sizeof seat);
        char label[16], name[64];
        seat_label(table, row, label, sizeof label);
        np_display(mb.name, name, sizeof name);
        // What is drawn until EndDragDropSource is the preview that follows the mouse: label, name
        // and status.
        ImGui::TextUnformatted(label);
        ImGui::SameLine();
        ImGui::TextUnformatted(name);
        ImGui::SameLine();
        text_coloured(t.ok, status_text(table, mb));
        ImGui::EndDragDropSource();
    }
}

void centre(float top, float height)
{
    // top is the row's starting height, taken before any cell moved the cursor. A 28 px button in
    // the 42 px row starts 7 px down, a 16 px line of text 13 px down.
    ImGui::SetCursorPosY(top + (kRowPx - height) * 0.5f);
}

// in_play means the card will be used in the match, clickable that a click would do something, and
// outlined_bright picks the stronger outline while the card is not in play.
struct MemcardIcon {
    bool in_play, clickable, outlined_bright;
};

MemcardIcon memcard_state(const TelvarLauncherCNetplayMember &mb, bool supported, bool local_is_host)
{
    MemcardIcon icon{};
    icon.in_play = mb.memcard_capable && mb.has_memcard && mb.memcard_offered && supported;
    // With a card present, its owner can always toggle it. The host can click to allow guest cards
    // again or to stop an offered one, but cannot offer a card on the owner's behalf.
    if (mb.memcard_capable && mb.has_memcard)
        icon.clickable = mb.is_self || (local_is_host && (!supported || mb.memcard_offered));
    else
        icon.clickable = local_is_host && !supported;
    // Bright when there is a card, or when the launcher could bring one but the host has turned
    // guest cards off.
    icon.outlined_bright = mb.has_memcard || (mb.memcard_capable && !supported);
    return icon;
}

void memcard_tooltip(const TelvarLauncherCNetplayMember &mb, const char *name, bool supported, bool local_is_host,
                     const MemcardIcon &icon)
{
    // The cases are tried in order and the first match supplies the text. Later ones rely on that:
    // by the time has_memcard is tested, the member is known to be capable and guest cards to be
    // allowed.
    char text[400];
    if (icon.in_play)
        np_format(text, sizeof text,
                  "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                  "match. The host's slot-2 card is not used.%s",
                  name, icon.clickable ? "\nClick to turn it off." : "");
    else if (!supported && mb.memcard_capable)
        np_format(text, sizeof text,
                  "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                  "choices only.%s",
                  local_is_host ? "\nClick to allow P2's card." : "");
    else if (!mb.memcard_capable)
        np_format(text, sizeof text, "%s's launcher cannot bring a memory card (older build).", name);
    else if (mb.has_memcard && mb.is_self)
        np_copy(text, sizeof text,
                "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (for card "
                "games such as Yu-Gi-Oh! Forbidden Memories,\nwhere each player duels from their own card). Click "
                "to turn it on.");
    else if (mb.has_memcard)
        np_format(text, sizeof text, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name,
                  name);
    else if (mb.is_self)
        np_copy(text, sizeof text,
                "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
    else
        np_format(text, sizeof text, "%s has no slot-1 memory card to bring.", name);
    // The text contains a member's name, so it goes in as an argument; as the format itself, a
    // percent sign in the name would be interpreted.
    ImGui::SetTooltip("%s", text);
}

void memcard_icon(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                  const TelvarLauncherCNetplayMember &mb, const char *name, bool local_is_host)
{
    // The same default as in memcard_line, a missing query counting as supported, so the icon and
    // the sentence below the table agree.
    const bool supported = !np_has(cb, TELVAR_NP_MEMCARD_SUPPORTED) || np_ask(cb, TELVAR_NP_MEMCARD_SUPPORTED) != 0;
    const MemcardIcon icon = memcard_state(mb, supported, local_is_host);
    ImGui::SameLine();
    // The invisible button only collects the mouse. Its rectangle is read back afterwards and the
    // icon is painted over it.
    const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(18.0f, 18.0f));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    if (icon.in_play) {
        draw->AddRectFilled(a, b, launcher_theme_colour(t.accent, hovered ? 0.55f : 0.35f), 2.0f);
        draw->AddRect(a, b, launcher_theme_colour(t.accent), 2.0f);
    } else {
        // Only a clickable icon brightens under the mouse, so one that does nothing also looks
        // that way.
        const ImVec4 &c = icon.outlined_bright ? (hovered && icon.clickable ? t.text : t.text_dim) : t.border;
        draw->AddRect(a, b, launcher_theme_colour(c), 2.0f);
    }
    if (hovered) {
        if (icon.clickable)
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        memcard_tooltip(mb, name, supported, local_is_host, icon);
    }
    if (!clicked || !icon.clickable)
        return;
    // A player changes their own offer, the host changes the permission for guest cards. A host
    // sitting in this seat is handled as the owner.
    if (mb.is_self) {
        if (auto offer = np_fn<TelvarNpMemcardOfferFn>(cb, TELVAR_NP_SET_MEMCARD_OFFER))
            offer(np_user(cb), np_local_memcard_offer(m), mb.memcard_offered ? 0 : 1);
    } else {
        // With a card in play this sends 0 and shuts guest cards off. With guest cards turned off
        // in_play is false, so the next click sends 1 and allows them.
        np_set(cb, TELVAR_NP_ALLOW_GUEST_MEMCARD, icon.in_play ? 0 : 1);
    }
}

bool is_psx(const LauncherModel *m)
{
    return m->profile != nullptr && m->profile->tag != nullptr && std::strcmp(m->profile->tag, "psx") == 0;
}

void kick_cell(const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb, const LobbySeatView &table,
               int row, bool local_is_host, float top)
{
    const TelvarLauncherCNetplayMember &mb = table.members[row];
    const bool occupied = table.present[row];
    const ImVec2 size(40.0f, 28.0f);
    // Centres the 40 px button in the free width: 56 px would leave 8 on each side.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - size.x) * 0.5f);
    centre(top, size.y);
    char boot[16];
    np_display(kBoot, boot, sizeof boot);
    // Measured before the branch because both the live button and the disabled box centre the
    // glyph by it.
    const ImVec2 boot_size = ImGui::CalcTextSize(boot);
    if (occupied && !mb.host && local_is_host && np_has(cb, TELVAR_NP_KICK)) {
        // The button's own label is hidden by "##"; the glyph is painted over it afterwards.
        // AddText creates no item, so the tooltip that follows still belongs to the button.
        const bool kicked = ImGui::Button("##kick", size);
        const ImVec2 a = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText(
            ImVec2(a.x + (size.x - boot_size.x) * 0.5f, a.y + (size.y - boot_size.y) * 0.5f),
            ImGui::GetColorU32(ImGuiCol_Text), boot);
        np_item_tooltip("Kick player");
        if (kicked)
            if (auto kick = np_fn<TelvarNpSeatActionFn>(cb, TELVAR_NP_KICK))
                kick(np_user(cb), table.first_seat + row);
        return;
    }
    // Takes the same space as the button so that rows look alike, but cannot be clicked.
    ImGui::Dummy(size);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRect(a, b, launcher_theme_colour(t.border), t.radius_s);
    draw->AddText(ImVec2(a.x + (size.x - boot_size.x) * 0.5f, a.y + (size.y - boot_size.y) * 0.5f),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
    // The order matters: a guest is told about the host's right even on an empty seat. The last
    // text remains for a host facing an ordinary member when the client has no kick slot.
    const char *why = !local_is_host  ? "Only the host can kick"
                      : !occupied     ? (table.spectator ? "Open seat" : "Open slot")
                      : mb.host       ? "Cannot kick the host"
                                      : "Kick unavailable";
    np_item_tooltip(why);
}

}  // namespace

void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme &t, const TelvarLauncherCNetplayCallbacks *cb,
                         const LobbySeatView &table, int row, const LobbySeatView *tables, int table_count,
                         bool local_is_host, float line_height)
{
    const int seat = table.first_seat + row;
    const TelvarLauncherCNetplayMember &mb = table.members[row];
    const bool occupied = table.present[row];
    // The widgets use the same names in every row, and the seat number tells them apart. It must
    // be matched by the PopID at the end of the row.
    ImGui::PushID(seat);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowPx);

    // The whole row takes drops.
    ImGui::TableSetColumnIndex(0);
    // Both positions are taken before the Selectable moves the cursor. The handle returns to the
    // first, and each cell is centred from the second.
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float top = ImGui::GetCursorPosY();
    // Spans all columns so that a drop anywhere on the row counts, open seats included. It must be
    // the item directly before BeginDragDropTarget, which attaches to the last one submitted.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap, ImVec2(0.0f, kRowPx));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(kPayload)) {
            // The size is checked first, and the bytes are then copied out, so nothing is assumed
            // about the alignment of ImGui's buffer.
            if (payload->DataSize == static_cast<int>(sizeof(int32_t))) {
                int32_t from = 0;
                std::memcpy(&from, payload->Data, sizeof from);
                // The rest of this row is still drawn from the unchanged snapshot.
                np_lobby_seat_dropped(m, cb, tables, table_count, from, table, row, local_is_host);
            }
        }
        ImGui::EndDragDropTarget();
    }
    drag_handle(t, cb, table, row, local_is_host, cell);

    char label[16];
    seat_label(table, row, label, sizeof label);
    ImGui::TableSetColumnIndex(1);
    centre(top, line_height);
    ImGui::TextUnformatted(label);

    ImGui::TableSetColumnIndex(2);
    centre(top, line_height);
    char name[64];
    np_display(mb.name, name, sizeof name);
    if (occupied) {
        np_draw_country_flag(t, mb.country);
        ImGui::TextUnformatted(name);
        // Only the second player's seat has the icon. The spectator test comes first because
        // spectator seats are numbered in the same range.
        if (!table.spectator && seat == 1 && is_psx(m) && np_has(cb, TELVAR_NP_SET_MEMCARD_OFFER))
            memcard_icon(m, t, cb, mb, name, local_is_host);
    } else {
        text_coloured(t.text_dim, table.spectator ? "Open seat" : "Open slot");
    }

    ImGui::TableSetColumnIndex(3);
    centre(top, line_height);
    if (!occupied) {
        // An open seat has to be sorted out first, because the member fields hold nothing
        // meaningful for it.
        text_coloured(t.text_dim, "Waiting");
    } else if (!mb.host && table.spectator) {
        text_coloured(t.text_dim, "Watching");
        np_item_tooltip("Runs the match in sync. Its controllers do not reach the game.");
    } else {
        text_coloured(t.ok, status_text(table, mb));
        // The BIOS tooltip is added for players only, and only once their BIOS is known; otherwise
        // the status stands without one.
        if (!table.spectator && mb.bios_known) {
            char bios[64];
            np_format(bios, sizeof bios, "BIOS: %s%s", mb.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                      mb.has_scph1001 ? "" : " (no SCPH dump)");
            np_item_tooltip(bios);
        }
    }

    ImGui::TableSetColumnIndex(4);
    centre(top, line_height);
    // One's own row and a negative latency both show a dash. Zero is a valid reading and appears
    // as "0 ms".
    if (occupied && !mb.is_self && mb.latency_ms >= 0) {
        char latency[24];
        np_format(latency, sizeof latency, "%d ms", mb.latency_ms);
        ImGui::TextUnformatted(latency);
    } else {
        text_coloured(t.text_dim, "\xE2\x80\x94");
    }

    ImGui::TableSetColumnIndex(5);
    kick_cell(t, cb, table, row, local_is_host, top);
    ImGui::PopID();
}
