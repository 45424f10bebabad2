/* launcher_fuzz_entry.cpp: the launcher's readers with one hostile input.
** Every entry runs in a fresh "work" folder below the process's scratch
** folder, made the working folder for its length (the stores and the
** network settings file name their files relative to it).
*/
#include "fuzz/launcher_fuzz_entry.h"

#include "bind_stores_reset.h"
#include "fuzz_scratch.h"
#include "imgui_fixture.h"
#include "launcher_model_fixture.h"
#include "netplay_fake.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_pictures.h"
#include "launcher/launcher_theme.h"
#include "launcher/telvar_emoji.h"

#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

/* A named namespace: the suite compiles its sources in batches, where the
** fixtures' own names stand beside these. */
namespace launcher_fuzz {

namespace fs = std::filesystem;

/* The working folder is an empty "work" below the scratch folder while it
** lives; the previous one comes back after. */
class WorkFolder {
public:
    // If the folder could not be made or entered, ready_ stays false, and each entry then returns
    // before it writes anything.
    WorkFolder() : work_("work")
    {
        if (work_.path().empty())
            return;
        // The overloads taking an error code are used so that a failing file system does not end
        // the run with an exception.
        std::error_code ec;
        previous_ = fs::current_path(ec);
        fs::current_path(work_.path(), ec);
        ready_ = !ec;
    }
    // This body runs before work_ is destroyed, so the process has left the folder by the time its
    // owner lets go of it.
    ~WorkFolder()
    {
        std::error_code ec;
        if (ready_)
            fs::current_path(previous_, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool ready() const { return ready_; }
    // Takes a name relative to the working folder and makes its parent folders first:
    // "assets/img/picture" needs "assets/img" to exist.
    void write(const fs::path& name, const uint8_t* data, std::size_t size) const
    {
        std::error_code ec;
        if (name.has_parent_path())
            fs::create_directories(work_.path() / name.parent_path(), ec);
        // The scratch writer gets the name with "work" in front, so the file lands where the
        // launcher's code finds it under its bare relative name.
        fuzz_scratch::write((fs::path("work") / name).string(), data, size);
    }

private:
    fuzz_scratch::Folder work_;
    fs::path previous_;
    bool ready_ = false;
};

/* An ImGui context without a window, with the launcher's theme, while it lives. */
class Screens {
public:
    // The context has to come first, because ImGui::GetStyle needs a current one.
    Screens()
    {
        launcher_test::start_headless_imgui(1100, 880);
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        // The global points at this object's own member, which is why the class can't be copied
        // and why the destructor clears the pointer.
        g_th = &theme_;
    }
    ~Screens()
    {
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    const LauncherTheme& theme() const { return theme_; }
    template <typename F>
    void frame(F body)
    {
        // One whole frame: the body draws inside a single window that fills the display. NewFrame
        // with Render, and Begin with End, must stay paired around it, so the body must not leave
        // early by throwing.
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }

private:
    LauncherTheme theme_{};
};

/* The input read front to back; past its end every value is 0. */
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The position stops at the end, so reading on is allowed for any length of input.
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Least significant byte first: 01 02 00 00 gives 513. The value is put together unsigned,
    // because shifting a byte into the sign bit of a signed integer is best avoided.
    int32_t i32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    /* A small count, or a small signed value around zero. */
    int32_t small() { return static_cast<int8_t>(byte()); }
    // Writes raw bytes, so it suits plain C records only. Their texts may come out without a
    // terminator, which is what end_text is for.
    void fill(void* out, std::size_t n)
    {
        auto* p = static_cast<uint8_t*>(out);
        for (std::size_t i = 0; i < n; i++)
            p[i] = byte();
    }
    // One length byte, then up to that many characters. A length of 3 with only "ab" left gives
    // "ab", and zero bytes may stand inside the text.
    std::string text()
    {
        std::string s;
        for (uint8_t n = byte(); n > 0 && at_ < size_; n--)
            s += static_cast<char>(byte());
        return s;
    }
    const uint8_t* rest() const { return data_ + at_; }
    std::size_t rest_size() const { return at_ < size_ ? size_ - at_ : 0; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

/* Texts of records always end inside their fields: the host's client
** terminates what other players send, and the screens rely on it. */
template <std::size_t N>
void end_text(char (&field)[N])
{
    field[N - 1] = '\0';
}

// Reads a count and then that many records as raw bytes. The caller's terminate must end every
// text field of the record, since the fill can overwrite all of them with nonzero bytes.
template <typename Record, typename Terminate>
std::vector<Record> records(Reader& in, Terminate terminate)
{
    // The remainder keeps the list between 0 and 9 records: a byte of 23 gives 3. An input that
    // has run out gives an empty list.
    std::vector<Record> out(in.byte() % 10);
    for (Record& r : out) {
        in.fill(&r, sizeof r);
        terminate(r);
    }
    return out;
}

// The first input byte picks a tag by remainder, so 10 gives entry 2, "nes". Changing the order or
// number of entries changes what stored inputs mean; the same holds for the file names below.
const char* const kConsoleTags[] = {"psx", "n64", "nes", "genesis", "gb", "snes", "gba", "other"};
const char* const kBindFiles[] = {"config.ini",   "keybinds.ini",     "input.ini",
                                  "input.cfg",    "settings.ini",     "runtime_prefs.ini"};

void bind_files_input(const uint8_t* data, std::size_t size)
{
    // Two bytes are used up as selectors. An input of exactly two bytes is still run and gives an
    // empty file.
    if (size < 2)
        return;
    WorkFolder work;
    if (!work.ready())
        return;
    // The file must be in place before launcher_binds_load reads the stores.
    work.write(kBindFiles[data[1] % (sizeof kBindFiles / sizeof kBindFiles[0])], data + 2, size - 2);
    TelvarLauncherCGameInfo gi = launcher_test::psx_game_info();
    gi.console_tag = kConsoleTags[data[0] % (sizeof kConsoleTags / sizeof kConsoleTags[0])];
    gi.max_players = 8;
    TelvarLauncherCSettings settings = launcher_test::zero_settings();
    std::unique_ptr<LauncherModel> model = launcher_test::built_model(&settings, &gi);
    launcher_binds_load(model.get(), "config.ini", "keybinds.ini");
    // The loop also asks for player 0 and for one past the maximum, so numbers outside the normal
    // range are tried as well.
    for (int player = 0; player <= TELVAR_LAUNCHER_MAX_PLAYERS + 1; player++)
        reload_player_display(model.get(), player);
    launcher_binds_hydrate_psx_pad_names(model.get());
    // Bindings are changed before the saves, so the writers handle a mix of what the input held
    // and what was set here.
    launcher_binds_set_button(model.get(), 1, 0, 4);
    launcher_binds_set_pad_button(model.get(), 2, 1, 1, 3, 0);
    launcher_binds_save_psx_keyboard(model.get(), 1);
    launcher_binds_save_psx_gamepad(model.get(), 1);
    launcher_binds_refresh(model.get());
    launcher_model_shutdown(model.get());
    // Store contents live outside the model; without this call the bindings of one input would
    // still be there for the next, and a finding would not repeat from its input alone.
    bind_test::unload_binding_stores();
}

// Binary mode keeps the line ends as written, so the comparison is byte for byte. A file that
// can't be opened gives an empty text.
std::string file_text(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void network_settings_input(const uint8_t* data, std::size_t size)
{
    WorkFolder work;
    if (!work.ready())
        return;
    work.write(kNetworkSettingsPath, data, size);
    // The model reaches this object through gi.netplay, so it is declared before the models and
    // outlives them.
    launcher_test::FakeNetplay net;
    TelvarLauncherCGameInfo gi = launcher_test::psx_game_info();
    gi.netplay_enabled = 1;
    gi.netplay = net.table();
    TelvarLauncherCSettings settings = launcher_test::zero_settings();
    /* What was read is saved; from then on the file reads back to what
    ** saves the same text again. */
    std::string saved;
    // The first run turns arbitrary bytes into the launcher's own text; the second run reads that
    // text and must write it again unchanged. The first save is not compared with the input, which
    // may hold anything.
    for (int run = 0; run < 2; run++) {
        std::unique_ptr<LauncherModel> model = launcher_test::built_model(&settings, &gi);
        np_load_network_settings(model.get());
        const bool written = np_save_network_settings(model.get());
        launcher_model_shutdown(model.get());
        // A save that reports failure ends the check without an abort. The model has been shut
        // down by then, so both ways out leave it finished.
        if (!written)
            break;
        const std::string text = file_text(kNetworkSettingsPath);
        // An abort is how the fuzzer and the replay test get to know that the two texts differ.
        if (run == 1 && text != saved)
            std::abort();
        saved = text;
    }
    launcher_netplay_reset();
}

void picture_input(const uint8_t* data, std::size_t size)
{
    WorkFolder work;
    if (!work.ready())
        return;
    work.write("assets/img/picture", data, size);
    int width = 0, height = 0;
    unsigned char* pixels = launcher_image_load_rgba("assets/img/picture", &width, &height);
    if (pixels) {
        /* Every pixel the decoder promised is there to read. */
        unsigned sum = 0;
        // Both sizes are widened before multiplying: a picture of 50000 by 50000 needs 10000000000
        // bytes, more than an int can hold. The 4 stands for the bytes of one RGBA pixel.
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; i++)
            sum += pixels[i];
        (void)sum;
        launcher_image_free(pixels);
    }
    // The answer is not needed, only the reading of the file; it is asked even when the decoding
    // above gave nothing.
    launcher_picture_has_alpha("assets/img/picture");
    if (telvar_emoji_flags_load("assets/img/picture")) {
        TelvarEmojiImage flag{};
        // The order matters: rendering is tried only for a flag the sheet reports, and the image
        // is freed only when rendering succeeded.
        if (telvar_emoji_flags_has('U', 'S') && telvar_emoji_flags_render('U', 'S', 20, &flag))
            telvar_emoji_free(&flag);
    }
}

// Every read takes the next bytes of the input, so the order of the statements is the input's
// format: moving or adding one shifts the meaning of everything after it in stored inputs.
void netplay_records_input(const uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    launcher_test::FakeNetplay net;
    const uint8_t flags = in.byte();
    // Each bit of the first byte is one switch: 0x85 is 1 + 4 + 128, so connected, hosting and,
    // later on, in a lobby.
    net.connected = flags & 1;
    net.connecting = flags & 2;
    net.is_host = flags & 4;
    net.launch_pending = flags & 8;
    net.swap_waiting = flags & 16;
    net.rollback = (flags >> 5) & 1;
    net.link_offered = (flags >> 6) & 1;
    const bool in_lobby = flags & 128;
    // These values run from -128 to 127, so counts and states can be negative or beyond what the
    // views have entries for.
    net.seat_count = in.small();
    net.lobby_kind = in.small();
    net.spectators_enabled = in.small();
    net.spectator_capacity = in.small();
    net.spectator_base = in.small();
    net.host_may_spectate = in.small();
    net.current_delay = in.small();
    net.current_prediction = in.small();
    net.missing_mods = in.small();
    net.can_download = in.small();
    net.download_progress = in.small();
    // The seat takes the full 32-bit range, unlike the small values around it.
    net.swap_seat = in.i32();
    net.swap_state = in.small();
    net.memcard_supported = in.small();
    net.match_multitap_analog = in.small();
    net.lobbies = records<TelvarLauncherCNetplayLobby>(in, [](TelvarLauncherCNetplayLobby& r) {
        end_text(r.id);
        end_text(r.name);
        end_text(r.country);
    });
    net.members = records<TelvarLauncherCNetplayMember>(in, [](TelvarLauncherCNetplayMember& r) {
        end_text(r.name);
        end_text(r.country);
    });
    auto chat_line = [](TelvarLauncherCNetplayChatLine& r) {
        end_text(r.sender);
        end_text(r.text);
    };
    net.lobby_chat = records<TelvarLauncherCNetplayChatLine>(in, chat_line);
    net.server_chat = records<TelvarLauncherCNetplayChatLine>(in, chat_line);
    net.plan = records<TelvarLauncherCNetplayMod>(in, [](TelvarLauncherCNetplayMod& r) {
        end_text(r.id);
        end_text(r.version);
        end_text(r.name);
        end_text(r.issue);
        end_text(r.host_runs);
    });
    // There is one state per planned mod, so this has to follow the filling of the plan.
    net.download_state.resize(net.plan.size());
    for (int& state : net.download_state)
        state = in.small();
    net.online = records<TelvarLauncherCNetplayOnlinePlayer>(in, [](TelvarLauncherCNetplayOnlinePlayer& r) {
        end_text(r.name);
        end_text(r.country);
        end_text(r.lobby_name);
    });
    net.host_addresses = records<TelvarLauncherCNetplayAddress>(in, [](TelvarLauncherCNetplayAddress& r) {
        end_text(r.address);
        end_text(r.label);
    });
    // The launch record is filled raw like the lists, so its two texts need ending by hand.
    in.fill(&net.launch, sizeof net.launch);
    end_text(net.launch.bind);
    end_text(net.launch.peer);
    net.last_error = in.text();
    net.swap_name = in.text();
    net.transfer_error = in.text();
    net.default_name = in.text();
    net.local_address = in.text();
    net.public_address = in.text();

    TelvarLauncherCGameInfo gi = launcher_test::psx_game_info();
    gi.netplay_enabled = 1;
    gi.netplay = net.table();
    TelvarLauncherCSettings settings = launcher_test::zero_settings();
    std::snprintf(settings.nickname, sizeof settings.nickname, "%s", "Ada");
    std::unique_ptr<LauncherModel> model = launcher_test::built_model(&settings, &gi);
    // No disc image is opened here, so the model's disc fields are set directly.
    model->image_set = true;
    model->disc_verdict = 1;
    model->disc_fingerprint_ok = 1;
    std::snprintf(model->disc_fingerprint, sizeof model->disc_fingerprint, "%s", "5f1d0c");
    {
        // The inner block ends the ImGui context before the model is shut down, and everything
        // that draws stays inside it.
        Screens screens;
        np_refresh_host_ip(model.get());
        np_ingest_last_error(model.get(), net.table());
        // ImGui carries sizes and window state from one frame to the next, so the second frame
        // runs code paths that the first one can't reach.
        for (int i = 0; i < 2; i++)
            screens.frame([&] {
                draw_netplay(model.get(), screens.theme());
                draw_netplay_footer(model.get(), screens.theme());
                draw_netplay_host_modal(model.get(), screens.theme());
            });
        // The lobby switch is applied only after the Netplay view's frames, so np_follow_lobby
        // meets the client's new state here.
        net.in_lobby = in_lobby;
        np_follow_lobby(model.get());
        // The snapshot is taken once and used by the swap request in both frames below.
        LobbySnapshot snapshot{};
        np_lobby_snapshot(model.get(), net.table(), &snapshot);
        char summary[256];
        np_lobby_mods_summary(model.get(), summary, sizeof summary);
        for (int i = 0; i < 2; i++)
            screens.frame([&] {
                draw_lobby(model.get(), screens.theme());
                draw_lobby_footer(model.get(), screens.theme());
                draw_lobby_settings_modal(model.get(), screens.theme());
                draw_swap_request_modal(model.get(), screens.theme(), snapshot);
                draw_lobby_mods_modal(model.get(), screens.theme());
            });
        // The launch comes last, after both views have been drawn with it still waiting.
        np_try_launch(model.get());
    }
    launcher_model_shutdown(model.get());
    // Netplay state kept outside the model is reset as well, so the next input starts from the
    // same point.
    launcher_netplay_reset();
}

} // namespace launcher_fuzz

// The functions declared in the header are thin wrappers; the work stays in the named namespace,
// apart from the fixtures' names.
void launcher_fuzz_bind_files_input(const uint8_t* data, std::size_t size)
{
    launcher_fuzz::bind_files_input(data, size);
}

void launcher_fuzz_network_settings_input(const uint8_t* data, std::size_t size)
{
    launcher_fuzz::network_settings_input(data, size);
}

void launcher_fuzz_picture_input(const uint8_t* data, std::size_t size)
{
    launcher_fuzz::picture_input(data, size);
}

void launcher_fuzz_netplay_records_input(const uint8_t* data, std::size_t size)
{
    launcher_fuzz::netplay_records_input(data, size);
}
