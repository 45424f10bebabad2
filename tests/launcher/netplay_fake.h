// netplay_fake.h: a scripted netplay client for the netplay and lobby
// screen tests. Its callback table answers from the fields a test sets and
// writes every call it gets into `calls` ("set_input_delay(7)"), so a test
// reads back what the screens asked for. Nothing leaves the process: there
// is no socket behind any slot. The table's user pointer is the fake
// itself, so fakes leave no shared state behind.
#ifndef KORVANE_TESTS_LAUNCHER_NETPLAY_FAKE_H
#define KORVANE_TESTS_LAUNCHER_NETPLAY_FAKE_H

#include "launcher/launcher_netplay_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace launcher_test {

// Plays the part of a netplay client behind a table of C callbacks. The constructor clears the
// table, stores the object's own address in the user slot and fills the other slots with
// captureless lambdas, which get the object back from that address. Queries read the public fields
// at the moment of the call, so a test can change an answer between two frames. Commands are
// recorded, and a few also update a field that a later query reads; the rest leave the script as
// the test set it. The table points back at the object, so the fake has to outlive whatever uses
// the table.
class FakeNetplay {
public:
    // Scripted answers.
    std::string server_url = "wss://lobby.example/v1";
    std::string default_name;
    // Connecting, creating and joining don't change these flags. A test sets them itself to move
    // the screens to the next stage.
    bool connected = false, connecting = false, in_lobby = false, is_host = false;
    std::vector<TelvarLauncherCNetplayLobby> lobbies;
    std::vector<TelvarLauncherCNetplayMember> members;
    std::vector<TelvarLauncherCNetplayAddress> host_addresses;
    std::string local_address, public_address;
    std::string last_error;
    // Handed back unchanged by the matching callbacks; the fake attaches no meaning to the
    // numbers.
    int join_result = 0, create_result = 0, start_result = 0;
    int seat_count = 0, lobby_kind = 0, link_offered = 0;
    int spectators_enabled = 0, spectator_capacity = 0, spectator_base = 0, host_may_spectate = 0;
    int current_delay = 0, current_prediction = 0, rollback = 0;
    std::vector<TelvarLauncherCNetplayChatLine> lobby_chat, server_chat;
    int chat_send_result = 0;
    std::vector<TelvarLauncherCNetplayMod> plan;
    std::vector<int> download_state; // per plan entry; 100 when missing
    int missing_mods = 0, can_download = 0, download_result = 0, download_progress = 100;
    // Cleared by the launch_taken callback and not by take_launch, so a test can tell the two
    // steps apart.
    bool launch_pending = false;
    TelvarLauncherCNetplayLaunch launch{};
    bool swap_waiting = false;
    std::string swap_name;
    int swap_seat = -1, swap_state = 0;
    int request_result = 0, move_result = 0;
    int name_rejected = 0; // non-zero: every name is refused
    int memcard_supported = 1;
    int match_multitap_analog = 0;
    std::vector<TelvarLauncherCNetplayOnlinePlayer> online;
    std::string transfer_error;

    // What the screens asked.
    std::vector<std::string> calls;
    std::vector<std::string> sent_chat; // lobby and server chat alike
    // Hold the arguments of the latest call, each call overwriting the last. join_password is
    // written by both create_lobby and join_lobby.
    std::string create_endpoint, create_name, join_id, join_password, join_bind;
    // The -1 means that no create call has arrived, which a 0 could not show because 0 is a
    // possible argument.
    int create_max_players = 0, create_lan_only = -1;

    FakeNetplay()
    {
        // Has to come before the user pointer and the callbacks are stored, since it would wipe
        // them. A slot that install_all does not fill stays zero.
        std::memset(&table_, 0, sizeof table_);
        table_.slot[TELVAR_NP_USER].user = this;
        install_all();
    }
    // A copied table would still carry the original's address in its user slot, so calls through
    // the copy would read and record on the wrong object.
    FakeNetplay(const FakeNetplay &) = delete;
    FakeNetplay &operator=(const FakeNetplay &) = delete;

    // Points into this object, so it is valid for as long as the fake lives, and a later remove()
    // shows through the same pointer.
    const TelvarLauncherCNetplayCallbacks *table() const { return &table_; }
    // Takes one slot away, as a client that does not offer it.
    void remove(int slot) { table_.slot[slot].call = nullptr; }
    // Compares the whole text, arguments included: after kick(2) is recorded, called("kick") is
    // false and called("kick(2)") is true.
    bool called(const std::string &call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    int count_of(const std::string &call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
    // The calls whose text starts with `prefix`, in order.
    std::vector<std::string> calls_of(const std::string &prefix) const
    {
        // A prefix can span several callbacks: "set_input" collects both set_input_delay(7) and
        // set_input_prediction(2), while "set_input_delay(" keeps to the first.
        std::vector<std::string> out;
        for (const std::string &c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }

    static TelvarLauncherCNetplayLobby lobby(const char *id, const char *name, int players, int seats)
    {
        TelvarLauncherCNetplayLobby l;
        // Zeroing gives the fields not set below a known value, so a test fills in just the ones
        // it cares about.
        std::memset(&l, 0, sizeof l);
        // snprintf cuts a text that is too long for the record's array and still terminates it.
        std::snprintf(l.id, sizeof l.id, "%s", id);
        std::snprintf(l.name, sizeof l.name, "%s", name);
        l.players = players;
        l.max_players = seats;
        // The zeroing alone would leave a latency of 0 ms, so the field is set to a negative
        // value; a test that needs a figure assigns it afterwards.
        l.latency_ms = -1;
        return l;
    }
    static TelvarLauncherCNetplayMember member(int seat, const char *name, int latency_ms)
    {
        TelvarLauncherCNetplayMember m;
        std::memset(&m, 0, sizeof m);
        m.seat = seat;
        std::snprintf(m.name, sizeof m.name, "%s", name);
        m.latency_ms = latency_ms;
        // Members start out with their mods complete; a test about a member who lacks them resets
        // this to 0.
        m.has_mods = 1;
        return m;
    }
    static TelvarLauncherCNetplayAddress address(const char *address, const char *label)
    {
        TelvarLauncherCNetplayAddress a;
        std::memset(&a, 0, sizeof a);
        std::snprintf(a.address, sizeof a.address, "%s", address);
        std::snprintf(a.label, sizeof a.label, "%s", label);
        return a;
    }
    static TelvarLauncherCNetplayChatLine chat(int sequence, const char *sender, const char *text)
    {
        TelvarLauncherCNetplayChatLine c;
        std::memset(&c, 0, sizeof c);
        // Chosen by the caller and independent of the line's index in the chat vector, so a test
        // can leave gaps or carry on from a high number.
        c.sequence = sequence;
        std::snprintf(c.sender, sizeof c.sender, "%s", sender);
        std::snprintf(c.text, sizeof c.text, "%s", text);
        return c;
    }

private:
    // The cast is valid because the constructor stored a FakeNetplay pointer in the user slot.
    // Each callback has to pass on the user argument it was given.
    static FakeNetplay &me(void *user) { return *static_cast<FakeNetplay *>(user); }
    void log(const char *name) { calls.emplace_back(name); }
    void log(const char *name, int value) { calls.push_back(std::string(name) + "(" + std::to_string(value) + ")"); }
    // The text must not be null, because it is appended to a std::string.
    void log(const char *name, const char *text) { calls.push_back(std::string(name) + "(" + text + ")"); }
    // The table keeps each callback as one generic function pointer type, so the compiler does not
    // compare a lambda's parameters with what the slot's caller expects. A changed signature has
    // to be matched by hand. The unary plus at the call sites turns a captureless lambda into the
    // plain function pointer this cast needs.
    template <typename Fn> void put(int slot, Fn fn) { table_.slot[slot].call = reinterpret_cast<void (*)(void)>(fn); }
    // Capacity counts the terminator: 4 bytes turn "Adele" into "Ade". It must not be negative,
    // since the conversion to size_t would make it huge.
    static void copy(char *out, int32_t capacity, const std::string &text)
    {
        std::snprintf(out, static_cast<size_t>(capacity), "%s", text.c_str());
    }

    void install_all()
    {
        // The returned pointer refers to the field's own storage, so it is good until the test
        // changes server_url or the fake is destroyed.
        put(TELVAR_NP_LOBBY_SERVER_URL, +[](void *u) -> const char * { return me(u).server_url.c_str(); });
        // Recorded without being stored: the URL query goes on answering with the scripted
        // server_url.
        put(TELVAR_NP_SET_LOBBY_SERVER_URL, +[](void *u, const char *url) { me(u).log("set_lobby_server_url", url); });
        put(TELVAR_NP_CONNECT_SERVER, +[](void *u) { me(u).log("connect_server"); });
        put(TELVAR_NP_IS_CONNECTED, +[](void *u) -> int32_t { return me(u).connected; });
        put(TELVAR_NP_PUMP, +[](void *u) { me(u).log("pump"); });
        put(TELVAR_NP_SET_PLAYER_NAME, +[](void *u, const char *name) { me(u).log("set_player_name", name); });
        put(TELVAR_NP_DEFAULT_PLAYER_NAME, +[](void *u) -> const char * { return me(u).default_name.c_str(); });
        put(TELVAR_NP_REQUEST_LOBBY_LIST, +[](void *u) { me(u).log("request_lobby_list"); });
        put(TELVAR_NP_LOBBY_COUNT, +[](void *u) -> int32_t { return static_cast<int32_t>(me(u).lobbies.size()); });
        // The indexed queries share this contract: an index outside the list returns 0 and leaves
        // the output alone, and a valid one copies the record and returns 1. With two lobbies,
        // indices 0 and 1 succeed while -1 and 2 are refused.
        put(TELVAR_NP_LOBBY_AT, +[](void *u, int32_t i, TelvarLauncherCNetplayLobby *out) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(me(u).lobbies.size()))
                return 0;
            *out = me(u).lobbies[i];
            return 1;
        });
        // An empty field stands for an address that is not known: the callback returns 0 and does
        // not write the buffer.
        put(TELVAR_NP_LOCAL_ADDRESS, +[](void *u, char *out, int32_t cap) -> int32_t {
            if (me(u).local_address.empty())
                return 0;
            copy(out, cap, me(u).local_address);
            return 1;
        });
        put(TELVAR_NP_PUBLIC_ADDRESS, +[](void *u, char *out, int32_t cap) -> int32_t {
            // Recorded even when there is no answer, so a test can count how often the screens
            // ask. The local address query leaves no such trace.
            me(u).log("public_address");
            if (me(u).public_address.empty())
                return 0;
            copy(out, cap, me(u).public_address);
            return 1;
        });
        put(TELVAR_NP_CREATE_LOBBY,
            +[](void *u, const char *name, const char *endpoint, const char *password,
                const struct TelvarLauncherCSettings *, int32_t lan_only, int32_t max_players) -> int32_t {
                FakeNetplay &f = me(u);
                // Recorded without arguments, so a test looks for plain "create_lobby" and reads
                // the details from the fields below.
                f.log("create_lobby");
                f.create_name = name;
                f.create_endpoint = endpoint;
                f.join_password = password;
                f.create_lan_only = lan_only;
                f.create_max_players = max_players;
                // Whatever the result, in_lobby stays as it was; the test raises it to show the
                // lobby.
                return f.create_result;
            });
        put(TELVAR_NP_JOIN_LOBBY,
            +[](void *u, const TelvarLauncherCNetplayLobby *lobby, const char *password, const char *bind) -> int32_t {
                FakeNetplay &f = me(u);
                // The lobby's id becomes part of the recorded text, as in join_lobby(abc), unlike
                // the bare create_lobby entry.
                f.log("join_lobby", lobby->id);
                f.join_id = lobby->id;
                f.join_password = password;
                f.join_bind = bind;
                return f.join_result;
            });
        // Ends membership for later in_lobby queries, but is_host and the member list keep their
        // scripted values.
        put(TELVAR_NP_LEAVE_LOBBY, +[](void *u, int32_t v) {
            me(u).log("leave_lobby", v);
            me(u).in_lobby = false;
        });
        put(TELVAR_NP_IN_LOBBY, +[](void *u) -> int32_t { return me(u).in_lobby; });
        put(TELVAR_NP_IS_HOST, +[](void *u) -> int32_t { return me(u).is_host; });
        put(TELVAR_NP_MEMBER_COUNT, +[](void *u) -> int32_t { return static_cast<int32_t>(me(u).members.size()); });
        put(TELVAR_NP_MEMBER_AT, +[](void *u, int32_t i, TelvarLauncherCNetplayMember *out) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(me(u).members.size()))
                return 0;
            *out = me(u).members[i];
            return 1;
        });
        put(TELVAR_NP_MOVE_MEMBER, +[](void *u, int32_t from, int32_t to) -> int32_t {
            // The log helpers take one value at most, so the pair is built here: moving seat 0 to
            // 2 reads "move_member(0,2)", with no space. The member list is not reordered.
            me(u).calls.push_back("move_member(" + std::to_string(from) + "," + std::to_string(to) + ")");
            return me(u).move_result;
        });
        put(TELVAR_NP_SET_MODS_COMPLETE, +[](void *u, int32_t v) { me(u).log("set_mods_complete", v); });
        // The settings argument is ignored, and launch_pending is not raised. A test that wants
        // the match to begin sets that flag itself.
        put(TELVAR_NP_START_MATCH, +[](void *u, const struct TelvarLauncherCSettings *) -> int32_t {
            me(u).log("start_match");
            return me(u).start_result;
        });
        put(TELVAR_NP_LAUNCH_PENDING, +[](void *u) -> int32_t { return me(u).launch_pending; });
        put(TELVAR_NP_LAUNCH_TAKEN, +[](void *u) {
            me(u).log("launch_taken");
            me(u).launch_pending = false;
        });
        // Succeeds even when no launch is pending, in which case the record is whatever the test
        // last stored, zeroed by default. Reading it leaves launch_pending set until launch_taken
        // is called.
        put(TELVAR_NP_TAKE_LAUNCH, +[](void *u, TelvarLauncherCNetplayLaunch *out) -> int32_t {
            me(u).log("take_launch");
            *out = me(u).launch;
            return 1;
        });
        // No count callback is installed for this list, so the 0 returned past the last entry is
        // what tells a caller where it ends.
        put(TELVAR_NP_HOST_ADDRESS_AT, +[](void *u, int32_t i, TelvarLauncherCNetplayAddress *out) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(me(u).host_addresses.size()))
                return 0;
            *out = me(u).host_addresses[i];
            return 1;
        });
        put(TELVAR_NP_KICK, +[](void *u, int32_t seat) { me(u).log("kick", seat); });
        // Gives null and not an empty string when there is no error. A non-null pointer refers to
        // last_error and must not be kept across clear_error, which empties that string.
        put(TELVAR_NP_LAST_ERROR, +[](void *u) -> const char * {
            return me(u).last_error.empty() ? nullptr : me(u).last_error.c_str();
        });
        put(TELVAR_NP_CLEAR_ERROR, +[](void *u) {
            me(u).log("clear_error");
            me(u).last_error.clear();
        });
        put(TELVAR_NP_CURRENT_INPUT_DELAY, +[](void *u) -> int32_t { return me(u).current_delay; });
        // The request is recorded but current_delay does not move, so the screens keep reading the
        // scripted delay. Rollback mode and input prediction work the same way.
        put(TELVAR_NP_SET_INPUT_DELAY, +[](void *u, int32_t v) { me(u).log("set_input_delay", v); });
        put(TELVAR_NP_SEAT_COUNT, +[](void *u) -> int32_t { return me(u).seat_count; });
        put(TELVAR_NP_ROLLBACK_MODE, +[](void *u) -> int32_t { return me(u).rollback; });
        put(TELVAR_NP_SET_ROLLBACK_MODE, +[](void *u, int32_t v) { me(u).log("set_rollback_mode", v); });
        put(TELVAR_NP_CURRENT_INPUT_PREDICTION, +[](void *u) -> int32_t { return me(u).current_prediction; });
        put(TELVAR_NP_SET_INPUT_PREDICTION, +[](void *u, int32_t v) { me(u).log("set_input_prediction", v); });
        put(TELVAR_NP_IS_CONNECTING, +[](void *u) -> int32_t { return me(u).connecting; });
        put(TELVAR_NP_CANCEL_MOD_DOWNLOAD, +[](void *u) { me(u).log("cancel_mod_download"); });
        put(TELVAR_NP_MOD_DOWNLOAD_PROGRESS, +[](void *u) -> int32_t { return me(u).download_progress; });
        put(TELVAR_NP_LINK_MODE_OFFERED, +[](void *u) -> int32_t { return me(u).link_offered; });
        put(TELVAR_NP_LOBBY_KIND, +[](void *u) -> int32_t { return me(u).lobby_kind; });
        // Unlike the delay and rollback setters, this one stores the value, so the next lobby_kind
        // query returns the new choice.
        put(TELVAR_NP_SET_LOBBY_KIND, +[](void *u, int32_t v) {
            me(u).log("set_lobby_kind", v);
            me(u).lobby_kind = v;
        });
        put(TELVAR_NP_PUBLISH_MOD_PLAN, +[](void *u) { me(u).log("publish_mod_plan"); });
        put(TELVAR_NP_LOBBY_MOD_COUNT, +[](void *u) -> int32_t { return static_cast<int32_t>(me(u).plan.size()); });
        put(TELVAR_NP_LOBBY_MOD_AT, +[](void *u, int32_t i, TelvarLauncherCNetplayMod *out) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(me(u).plan.size()))
                return 0;
            *out = me(u).plan[i];
            return 1;
        });
        put(TELVAR_NP_MISSING_MOD_COUNT, +[](void *u) -> int32_t { return me(u).missing_mods; });
        // Leaves missing_mods, download_state and download_progress alone; a test moves a download
        // forward by changing those fields between frames.
        put(TELVAR_NP_DOWNLOAD_ALL_MODS, +[](void *u) -> int32_t {
            me(u).log("download_all_mods");
            return me(u).download_result;
        });
        put(TELVAR_NP_CAN_DOWNLOAD_MODS, +[](void *u) -> int32_t { return me(u).can_download; });
        put(TELVAR_NP_DOWNLOAD_MOD, +[](void *u, int32_t i) -> int32_t {
            me(u).log("download_mod", i);
            return me(u).download_result;
        });
        put(TELVAR_NP_MOD_DOWNLOAD_STATE, +[](void *u, int32_t i) -> int32_t {
            const std::vector<int> &s = me(u).download_state;
            // With download_state {40} and three plan entries the answers are 40, 100 and 100. A
            // negative index gives 100 too.
            return i >= 0 && i < static_cast<int32_t>(s.size()) ? s[i] : 100;
        });
        // Shares request_result with request_swap, and neither changes a member's seat.
        put(TELVAR_NP_REQUEST_SEAT, +[](void *u, int32_t seat) -> int32_t {
            me(u).log("request_seat", seat);
            return me(u).request_result;
        });
        put(TELVAR_NP_REQUEST_SWAP, +[](void *u, int32_t seat) -> int32_t {
            me(u).log("request_swap", seat);
            return me(u).request_result;
        });
        // The name and seat are written just when a swap is waiting; otherwise both outputs keep
        // the caller's values.
        put(TELVAR_NP_INCOMING_SWAP, +[](void *u, char *name, int32_t cap, int32_t *seat) -> int32_t {
            if (!me(u).swap_waiting)
                return 0;
            copy(name, cap, me(u).swap_name);
            *seat = me(u).swap_seat;
            return 1;
        });
        // Either answer ends the wait, so the prompt is not offered again on the next query.
        // swap_state is separate and stays as scripted.
        put(TELVAR_NP_ANSWER_SWAP, +[](void *u, int32_t v) {
            me(u).log("answer_swap", v);
            me(u).swap_waiting = false;
        });
        put(TELVAR_NP_SWAP_STATE, +[](void *u) -> int32_t { return me(u).swap_state; });
        put(TELVAR_NP_CLEAR_SWAP_STATE, +[](void *u) {
            me(u).log("clear_swap_state");
            me(u).swap_state = 0;
        });
        put(TELVAR_NP_SPECTATORS_ALLOWED, +[](void *u) -> int32_t { return me(u).spectators_enabled; });
        // Recorded without changing spectators_enabled. That field answers both the allowed and
        // the enabled query, so the two agree at any moment.
        put(TELVAR_NP_SET_SPECTATORS_ALLOWED, +[](void *u, int32_t v) { me(u).log("set_spectators_allowed", v); });
        put(TELVAR_NP_SPECTATORS_ENABLED, +[](void *u) -> int32_t { return me(u).spectators_enabled; });
        put(TELVAR_NP_SPECTATOR_CAPACITY, +[](void *u) -> int32_t { return me(u).spectator_capacity; });
        // The two unnamed arguments are ignored: the base seat is the scripted one whatever the
        // caller passes.
        put(TELVAR_NP_SPECTATOR_BASE_SEAT, +[](void *u, int32_t, int32_t) -> int32_t { return me(u).spectator_base; });
        put(TELVAR_NP_SET_MEMCARD_OFFER, +[](void *u, int32_t local, int32_t offer) {
            me(u).calls.push_back("set_memcard_offer(" + std::to_string(local) + "," + std::to_string(offer) + ")");
        });
        put(TELVAR_NP_MEMCARD_SUPPORTED, +[](void *u) -> int32_t { return me(u).memcard_supported; });
        put(TELVAR_NP_ALLOW_GUEST_MEMCARD, +[](void *u, int32_t v) { me(u).log("allow_guest_memcard", v); });
        // The text goes to sent_chat and not to calls, whatever result is returned. It is not
        // added to lobby_chat either, so a test that expects an echo appends the line itself.
        put(TELVAR_NP_LOBBY_CHAT_SEND, +[](void *u, const char *text) -> int32_t {
            me(u).sent_chat.emplace_back(text);
            return me(u).chat_send_result;
        });
        put(TELVAR_NP_LOBBY_CHAT_COUNT, +[](void *u) -> int32_t { return static_cast<int32_t>(me(u).lobby_chat.size()); });
        put(TELVAR_NP_LOBBY_CHAT_LINE, +[](void *u, int32_t i, TelvarLauncherCNetplayChatLine *out) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(me(u).lobby_chat.size()))
                return 0;
            *out = me(u).lobby_chat[i];
            return 1;
        });
        put(TELVAR_NP_HOST_MAY_SPECTATE, +[](void *u) -> int32_t { return me(u).host_may_spectate; });
        // Uses the same list and the same result as lobby chat, so sent_chat alone does not tell
        // which of the two a line went to.
        put(TELVAR_NP_SERVER_CHAT_SEND, +[](void *u, const char *text) -> int32_t {
            me(u).sent_chat.emplace_back(text);
            return me(u).chat_send_result;
        });
        put(TELVAR_NP_SERVER_CHAT_COUNT,
            +[](void *u) -> int32_t { return static_cast<int32_t>(me(u).server_chat.size()); });
        put(TELVAR_NP_SERVER_CHAT_LINE, +[](void *u, int32_t i, TelvarLauncherCNetplayChatLine *out) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(me(u).server_chat.size()))
                return 0;
            *out = me(u).server_chat[i];
            return 1;
        });
        put(TELVAR_NP_MATCH_MULTITAP_ANALOG, +[](void *u) -> int32_t { return me(u).match_multitap_analog; });
        // Stored as well as recorded, so the matching query returns the new value straight away.
        put(TELVAR_NP_SET_MATCH_MULTITAP_ANALOG, +[](void *u, int32_t v) {
            me(u).log("set_match_multitap_analog", v);
            me(u).match_multitap_analog = v;
        });
        put(TELVAR_NP_MOD_TRANSFER_ERROR, +[](void *u, char *out, int32_t cap) -> int32_t {
            if (me(u).transfer_error.empty())
                return 0;
            copy(out, cap, me(u).transfer_error);
            return 1;
        });
        put(TELVAR_NP_ONLINE_COUNT, +[](void *u) -> int32_t { return static_cast<int32_t>(me(u).online.size()); });
        put(TELVAR_NP_ONLINE_PLAYER_AT, +[](void *u, int32_t i, TelvarLauncherCNetplayOnlinePlayer *out) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(me(u).online.size()))
                return 0;
            *out = me(u).online[i];
            return 1;
        });
        // The name affects the recorded text and not the answer, so a test can see which spelling
        // the screens submitted.
        put(TELVAR_NP_NAME_REJECTED, +[](void *u, const char *name) -> int32_t {
            me(u).log("name_rejected", name);
            return me(u).name_rejected;
        });
    }

    TelvarLauncherCNetplayCallbacks table_;
};

} // namespace launcher_test

#endif
