/* launcher_provider_c_unit.c: the launcher mod provider as a C host sees it:
** the table's layout, and an install driven through its slots. Each check
** that fails appends its name to `wrong`. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "mods/launcher_mod_provider.h"

/* Checks the launcher provider's table from plain C: one function compares its size and slot
   positions with fixed numbers, the other installs an archive through its function pointers. Both
   empty the caller's buffer first and go on after a failed check, so one run can gather several
   names. A name that would not fit together with its separator and the terminator is dropped
   whole, which keeps strcat within wrong_size. */
static void note(char *wrong, size_t wrong_size, int ok, const char *what)
{
    if (!ok && strlen(wrong) + strlen(what) + 2 < wrong_size) {
        strcat(wrong, what);
        strcat(wrong, "; ");
    }
}

/* Needs locals called wrong and wrong_size where it is used. */
#define CHECK(condition) note(wrong, wrong_size, (condition), #condition)
/* Counting in pointers keeps the expected numbers the same on 32-bit and 64-bit hosts. */
#define SLOT_OFFSET(field) (offsetof(TelvarLauncherCModProvider, field) / sizeof(void *))

void launcher_provider_c_layout(char *wrong, size_t wrong_size)
{
    const TelvarLauncherCModProvider *p = mod_runtime_launcher_provider();
    wrong[0] = 0;
    CHECK(sizeof(TelvarLauncherCModProvider) == 30 * sizeof(void *));
    CHECK(SLOT_OFFSET(commit) == 12);
    CHECK(SLOT_OFFSET(error) == 13);
    CHECK(SLOT_OFFSET(diagnostic_get) == 21);
    CHECK(SLOT_OFFSET(commit_netplay) == 24);
    CHECK(SLOT_OFFSET(feature_resource_set_path) == 27);
    CHECK(p != NULL && p == mod_runtime_launcher_provider());
    /* The checks below read through p. */
    if (!p)
        return;
    CHECK(p->user == NULL);
    CHECK(p->package_extension == NULL);
    CHECK(p->package_description == NULL);
    CHECK(p->failed_package_count == NULL);
    CHECK(p->failed_package_get == NULL);
    /* Every operation slot is filled. */
    const void *const *slots = (const void *const *)(const void *)p;
    /* Slots 0, 22, 23, 28 and 29 are left out, so 25 of the 30 must be set. */
    for (int slot = 1; slot < 28; ++slot)
        if (slot != 22 && slot != 23)
            note(wrong, wrong_size, slots[slot] != NULL, "an operation slot is null");
}

void launcher_provider_c_install(const char *archive_path, char *wrong, size_t wrong_size)
{
    const TelvarLauncherCModProvider *p = mod_runtime_launcher_provider();
    TelvarLauncherCModPackage record;
    TelvarLauncherCModPackage untouched;
    wrong[0] = 0;

    CHECK(p->install(p->user, archive_path) == 1);
    CHECK(strcmp(p->error(p->user), "") == 0);
    CHECK(p->package_count(p->user) == 1);
    CHECK(p->package_get(p->user, 0, &record) == 1);
    CHECK(strcmp(record.id, "zipped") == 0);
    CHECK(strcmp(record.version, "2.0.0") == 0);
    CHECK(record.removable == 1);

    /* Installing the same archive again must fail and add no second record. */
    CHECK(p->install(p->user, archive_path) == 0);
    CHECK(strstr(p->error(p->user), "package version is already installed") != NULL);
    CHECK(p->package_count(p->user) == 1);

    /* The fill pattern makes a write by a refused call show up in the memcmp. */
    memset(&record, 0x5A, sizeof record);
    memcpy(&untouched, &record, sizeof record);
    CHECK(p->package_get(p->user, p->package_count(p->user), &record) == 0);
    CHECK(p->package_get(p->user, -1, &record) == 0);
    CHECK(p->package_get(p->user, 0, NULL) == 0);
    CHECK(memcmp(&record, &untouched, sizeof record) == 0);
    CHECK(p->install(p->user, NULL) == 0);
    /* A null path is refused without replacing the earlier error text. */
    CHECK(strstr(p->error(p->user), "package version is already installed") != NULL);
}
