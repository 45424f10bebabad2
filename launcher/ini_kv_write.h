/* ini_kv_write.h: sets one key of one section in an INI text file and keeps
** every other line, blank line and "#" comment as it stands. */
#ifndef KORVANE_LAUNCHER_INI_KV_WRITE_H
#define KORVANE_LAUNCHER_INI_KV_WRITE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Gives `key` the value `value` (null: empty) in section `section` of the
** file at `path`: the key's first line, else a "#"-commented line of the
** key, is replaced, and any later line of the key in the section removed
** (readers take a key's last line); else the line goes after the section's
** last non-blank line; else the section is appended. Control characters of the arguments are
** dropped, so no argument can add lines. The file is replaced atomically,
** with plain line feeds. 1 on success; 0 when the file could not be read
** or written (launcher_binds_write_error says why) or an argument is
** missing. */
int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

#ifdef __cplusplus
}
#endif

#endif
