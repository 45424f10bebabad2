/* launcher_run_probe.cpp: the launcher as a host calls it, for the window
** entry tests. It runs telvar_launcher_run_window once with a PS1 game-info
** record whose verify callbacks accept the fixture files of the working
** folder ("bios.bin" and any ".cue"; a ".cue" whose name starts with
** "unknown" is a disc it does not recognise), a settings record with
** "bios.bin" as the BIOS and skip-launcher on, and "game.cue" as the image,
** then reports on standard error each disc it was asked about and the
** result:
**   [run] verify <path> verdict <n>
**   [run] result <code> out <path> record <unchanged|changed> skip <n>
**         bios <path> relaunch <0|1>
**   [run] cards <card 1 path>|<card 2 path>
** With the argument "--no-info" it passes no game-info record. Exit status
** 0 once the call returned. */
#include "launcher/launcher_entry.h"

#include <stdio.h>
#include <string.h>

static bool ends_with(const char *text, const char *suffix)
{
    const size_t n = strlen(text), k = strlen(suffix);
    return n >= k && strcmp(text + n - k, suffix) == 0;
}

static int verify_bios(const char *path, TelvarLauncherCBiosVerify *out)
{
    out->ok = ends_with(path, "bios.bin") ? 1 : 0;
    snprintf(out->message, sizeof out->message, "%s", out->ok ? "Fixture BIOS" : "Not the fixture BIOS");
    return 1;
}

static int verify_disc(const char *path, TelvarLauncherCDiscVerify *out)
{
    const bool cue = ends_with(path, ".cue");
    const char *name = strrchr(path, '/');
    const bool unknown = strncmp(name != nullptr ? name + 1 : path, "unknown", 7) == 0;
    snprintf(out->serial, sizeof out->serial, "SLUS-00001");
    out->header_ok = cue && !unknown ? 1 : 0;
    out->verdict = !cue ? 3 : unknown ? 0 : 1;
    out->tracks = 1;
    fprintf(stderr, "[run] verify %s verdict %d\n", path, out->verdict);
    return 1;
}

int main(int argc, char **argv)
{
    const bool no_info = argc > 1 && strcmp(argv[1], "--no-info") == 0;
    TelvarLauncherCGameInfo info;
    memset(&info, 0, sizeof info);
    info.title = "Probe Game";
    info.region_label = "(USA)";
    info.console_name = "PLAYSTATION";
    info.console_tag = "psx";
    info.media_word = "Disc";
    info.max_players = 2;
    info.bios_selectable = 1;
    info.bios_verify = verify_bios;
    info.disc_verify = verify_disc;
    info.config_ini_path = "config.ini";
    info.keybinds_path = "keybinds.ini";

    TelvarLauncherCSettings settings;
    memset(&settings, 0, sizeof settings);
    snprintf(settings.bios_path, sizeof settings.bios_path, "bios.bin");
    settings.skip_launcher = 1;
    settings.volume = 80;
    const TelvarLauncherCSettings passed = settings;

    char out[TELVAR_LAUNCHER_STATUS_BYTES];
    snprintf(out, sizeof out, "(untouched)");
    const int result = telvar_launcher_run_window("Probe Game - Launcher", &settings, no_info ? nullptr : &info,
                                                  nullptr, "game.cue", out, sizeof out);
    char relaunch[16];
    fprintf(stderr, "[run] result %d out %s record %s skip %d bios %s relaunch %d\n", result, out,
            memcmp(&settings, &passed, sizeof settings) == 0 ? "unchanged" : "changed", settings.skip_launcher,
            settings.bios_path, telvar_launcher_relaunch_exe(relaunch, sizeof relaunch));
    fprintf(stderr, "[run] cards %s|%s\n", settings.memcard_path[0], settings.memcard_path[1]);
    return 0;
}
