/* builtin_plugins.h: the activation plugins compiled into the executable:
** fast loading, emulated CD-ROM speed, PGXP precision geometry and bezel
** artwork. Static initialisers register them before main; the functions
** are public so a test that emptied the registry can register them again
** (a second registration of an identifier changes nothing). */
#ifndef KORVANE_MODS_BUILTIN_PLUGINS_H
#define KORVANE_MODS_BUILTIN_PLUGINS_H

#ifdef __cplusplus
extern "C" {
#endif

/* "psx.fast-loading", then "psx.cd-speed". */
void psx_register_builtin_speed_plugins(void);
/* "psx.pgxp". */
void psx_register_builtin_pgxp_plugin(void);
/* "psx.bezel". */
void psx_register_builtin_bezel_plugin(void);

/* Referenced by the runtime so the linker keeps the registering unit. */
extern const int mod_builtin_plugins_linked;

#ifdef __cplusplus
}
#endif

#endif
