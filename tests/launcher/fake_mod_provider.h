// fake_mod_provider.h: a mod provider for the Mods screens' tests. It holds
// a catalogue in plain containers, fills the provider records from it as the
// mod runtime's provider does (cleared record, texts cut to their fields),
// applies every mutation to that catalogue, logs each mutating call as one
// line ("feature_enable pkg feat 1") and fails the calls a test names: the
// n-th mutating call, or every call whose log line starts with a prefix.
// A failure sets the error text; a success clears it, as the real one does.
#ifndef KORVANE_TESTS_LAUNCHER_FAKE_MOD_PROVIDER_H
#define KORVANE_TESTS_LAUNCHER_FAKE_MOD_PROVIDER_H

#include "mods/launcher_mod_provider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace launcher_test {

// Serves a C table of callbacks out of ordinary containers, so a test can set up a catalogue, hand
// over the table and check afterwards what was asked of it. Every callback gets the object back
// from its user pointer through self. Reads copy one record by index through fill; changes go
// through mutate, which logs the line, decides whether the call fails, and only then lets the
// change reach the containers. The table points back into the object, so the object must outlive
// whoever holds the table. The free functions here build zeroed records with their texts cut to
// the field size.
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    // Writes at most N - 1 characters and always a terminator: "abcdefghij" put into an 8 byte
    // field becomes "abcdefg". The text goes through "%s", so a percent sign in it stays plain
    // text.
    std::snprintf(field, N, "%s", text.c_str());
}

// The texts must not be null, because each one becomes a std::string on its way into put.
inline TelvarLauncherCModOption make_option(const char *id, const char *label, int32_t kind, const char *value,
                                            const char *group = "")
{
    TelvarLauncherCModOption o;
    // Fields that are not set below stay zero instead of holding stack bytes.
    std::memset(&o, 0, sizeof o);
    put(o.id, id);
    put(o.label, label);
    put(o.value, value);
    put(o.group, group);
    o.kind = kind;
    return o;
}

// The feature's package name repeats the package id and its version is "1.0"; a test that needs
// other values changes the returned record before storing it.
inline TelvarLauncherCModFeature make_feature(const char *package_id, const char *id, const char *name,
                                              const char *group = "", int32_t enabled = 0)
{
    TelvarLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    put(f.package_id, package_id);
    put(f.id, id);
    put(f.name, name);
    put(f.group, group);
    put(f.package_name, package_id);
    put(f.package_version, "1.0");
    f.enabled = enabled;
    return f;
}

// Everything but the three texts is zero, so a package starts disabled until a test or the enable
// callback sets it.
inline TelvarLauncherCModPackage make_package(const char *id, const char *name, const char *version = "1.0")
{
    TelvarLauncherCModPackage p;
    std::memset(&p, 0, sizeof p);
    put(p.id, id);
    put(p.name, name);
    put(p.version, version);
    return p;
}

class FakeModProvider {
public:
    // The containers are read afresh at every callback, so a test may change them between calls
    // and the next read sees it.
    std::vector<TelvarLauncherCModPackage> packages;
    // The callbacks look up this map and the ones below with operator[], so asking about an
    // unknown key adds an empty list and answers as an empty one.
    std::map<std::string, std::vector<TelvarLauncherCModOption>> options;       // by package id
    std::map<std::string, std::vector<TelvarLauncherCModChoice>> choices;       // "package/option"
    std::map<std::string, std::vector<TelvarLauncherCModVersion>> versions;     // by package id
    // One flat list for all packages: two packages may use the same feature id, so a match needs
    // both the package id and the feature id.
    std::vector<TelvarLauncherCModFeature> features;
    std::map<std::string, std::vector<TelvarLauncherCModOption>> feature_options;   // "package/feature"
    std::map<std::string, std::vector<TelvarLauncherCModChoice>> feature_choices;   // "package/feature/option"
    std::map<std::string, std::vector<TelvarLauncherCModResource>> resources;       // "package/feature"
    std::map<std::string, std::vector<TelvarLauncherCModDiagnostic>> diagnostics;   // "package/feature"

    // Failed calls are logged too, because mutate adds the line before it decides the outcome.
    std::vector<std::string> log; // mutating calls, in order
    // The count is the length of the log, so clearing the log restarts it. With 2 here and one
    // line logged, the next call fails and the one after it goes through.
    int fail_call = 0;            // the n-th mutating call fails (1-based; 0 none)
    // This is a plain text prefix, not a match on whole words: "enable pkg" also fails "enable
    // pkg2 1". Empty turns it off.
    std::string fail_prefix;      // every call whose log line starts with it fails
    std::string fail_error = "refused by the fake provider";
    std::string error;

    FakeModProvider()
    {
        // Every slot that is not assigned below stays null.
        std::memset(&table_, 0, sizeof table_);
        // This back pointer is what self casts back.
        table_.user = this;
        table_.package_count = [](void *u) { return static_cast<int32_t>(self(u).packages.size()); };
        table_.package_get = package_get;
        // No count slot is set for options or choices, so the end of such a list shows only as a 0
        // from fill.
        table_.option_get = [](void *u, const char *pkg, int32_t i, TelvarLauncherCModOption *out) {
            return fill(self(u).options[pkg], i, out);
        };
        table_.choice_get = [](void *u, const char *pkg, const char *opt, int32_t i, TelvarLauncherCModChoice *out) {
            return fill(self(u).choices[std::string(pkg) + "/" + opt], i, out);
        };
        table_.version_count = [](void *u, const char *pkg) {
            return static_cast<int32_t>(self(u).versions[pkg].size());
        };
        table_.version_get = [](void *u, const char *pkg, int32_t i, TelvarLauncherCModVersion *out) {
            return fill(self(u).versions[pkg], i, out);
        };
        table_.remove = remove;
        table_.enable = [](void *u, const char *pkg, int32_t on) {
            // The lambda captures by reference, which works because mutate runs it before
            // returning and never stores it.
            return self(u).mutate("enable " + std::string(pkg) + " " + std::to_string(on), [&] {
                // An id that matches nothing changes nothing, yet the call is still logged and
                // returns 1.
                for (auto &p : self(u).packages)
                    if (std::strcmp(p.id, pkg) == 0)
                        p.enabled = on;
            });
        };
        table_.select = [](void *u, const char *pkg, const char *version) {
            return self(u).mutate("select " + std::string(pkg) + " " + version, [&] {
                // Every version of the package is rewritten, so at most the matching text stays
                // selected: with 1.0 and 1.1, selecting 1.1 clears 1.0. An unknown version clears
                // them all.
                for (auto &v : self(u).versions[pkg])
                    v.selected = std::strcmp(v.version, version) == 0;
            });
        };
        table_.set_option = [](void *u, const char *pkg, const char *opt, const char *value) {
            return self(u).mutate("set_option " + std::string(pkg) + " " + opt + " " + value, [&] {
                for (auto &o : self(u).options[pkg])
                    if (std::strcmp(o.id, opt) == 0)
                        put(o.value, value);
            });
        };
        // The pointer leads into the error string, so it holds only until a later mutating call
        // changes that text.
        table_.error = [](void *u) { return self(u).error.c_str(); };
        table_.feature_count = [](void *u) { return static_cast<int32_t>(self(u).features.size()); };
        table_.feature_get = [](void *u, int32_t i, TelvarLauncherCModFeature *out) {
            return fill(self(u).features, i, out);
        };
        table_.feature_option_get = [](void *u, const char *pkg, const char *feat, int32_t i,
                                       TelvarLauncherCModOption *out) {
            return fill(self(u).feature_options[key(pkg, feat)], i, out);
        };
        table_.feature_choice_get = [](void *u, const char *pkg, const char *feat, const char *opt, int32_t i,
                                       TelvarLauncherCModChoice *out) {
            return fill(self(u).feature_choices[key(pkg, feat) + "/" + opt], i, out);
        };
        table_.feature_enable = [](void *u, const char *pkg, const char *feat, int32_t on) {
            return self(u).mutate("feature_enable " + std::string(pkg) + " " + feat + " " + std::to_string(on), [&] {
                for (auto &f : self(u).features)
                    if (std::strcmp(f.package_id, pkg) == 0 && std::strcmp(f.id, feat) == 0)
                        f.enabled = on;
            });
        };
        table_.feature_set_option = [](void *u, const char *pkg, const char *feat, const char *opt,
                                       const char *value) {
            return self(u).mutate(
                "feature_set_option " + std::string(pkg) + " " + feat + " " + opt + " " + value, [&] {
                    for (auto &o : self(u).feature_options[key(pkg, feat)])
                        if (std::strcmp(o.id, opt) == 0)
                            put(o.value, value);
                });
        };
        table_.diagnostic_count = [](void *u, const char *pkg, const char *feat) {
            return static_cast<int32_t>(self(u).diagnostics[key(pkg, feat)].size());
        };
        table_.diagnostic_get = [](void *u, const char *pkg, const char *feat, int32_t i,
                                   TelvarLauncherCModDiagnostic *out) {
            return fill(self(u).diagnostics[key(pkg, feat)], i, out);
        };
        table_.feature_resource_count = [](void *u, const char *pkg, const char *feat) {
            return static_cast<int32_t>(self(u).resources[key(pkg, feat)].size());
        };
        table_.feature_resource_get = [](void *u, const char *pkg, const char *feat, int32_t i,
                                         TelvarLauncherCModResource *out) {
            return fill(self(u).resources[key(pkg, feat)], i, out);
        };
        table_.feature_resource_set_path = [](void *u, const char *pkg, const char *feat, const char *res,
                                              const char *path) {
            // This log line joins package and feature with a slash, "set_path pkg/feat res path",
            // where the other feature calls use a space; a fail_prefix has to follow that form.
            return self(u).mutate("set_path " + key(pkg, feat) + " " + res + " " + path, [&] {
                for (auto &r : self(u).resources[key(pkg, feat)])
                    if (std::strcmp(r.id, res) == 0) {
                        put(r.path, path);
                        // Any path marks the resource ready, an empty one included; no file is
                        // looked at.
                        r.ready = 1;
                    }
            });
        };
    }
    // A copy's table would still carry the user pointer of the first object, so its callbacks
    // would work on the wrong catalogue.
    FakeModProvider(const FakeModProvider &) = delete;
    FakeModProvider &operator=(const FakeModProvider &) = delete;

    TelvarLauncherCModProvider *table() { return &table_; }
    // The package screen alone: the feature operations removed.
    void drop_feature_slots()
    {
        // The change is made in the table itself, so code that already holds the pointer from
        // table() sees the null slots at once.
        table_.feature_count = nullptr;
        table_.feature_get = nullptr;
        table_.feature_option_get = nullptr;
        table_.feature_enable = nullptr;
        table_.feature_set_option = nullptr;
    }
    // Tests use the same function to fill the maps, which keeps their keys equal to those the
    // callbacks build. The slash is not escaped, so ids containing one could share a key.
    static std::string key(const char *a, const char *b) { return std::string(a) + "/" + b; }

private:
    static FakeModProvider &self(void *user) { return *static_cast<FakeModProvider *>(user); }

    // Returns 0 and leaves out untouched for a null out or an index outside the list. With two
    // records, index 1 returns 1 and index 2 returns 0.
    template <class Record> static int32_t fill(const std::vector<Record> &records, int32_t i, Record *out)
    {
        if (out == nullptr || i < 0 || static_cast<size_t>(i) >= records.size())
            return 0;
        std::memset(out, 0, sizeof *out);
        *out = records[static_cast<size_t>(i)];
        return 1;
    }
    static int32_t package_get(void *u, int32_t i, TelvarLauncherCModPackage *out)
    {
        return fill(self(u).packages, i, out);
    }
    // The package is matched by id alone; the version only goes into the log line.
    static int32_t remove(void *u, const char *pkg, const char *version)
    {
        FakeModProvider &f = self(u);
        return f.mutate("remove " + std::string(pkg) + " " + version, [&] {
            f.packages.erase(std::remove_if(f.packages.begin(), f.packages.end(),
                                            [&](const TelvarLauncherCModPackage &p) {
                                                return std::strcmp(p.id, pkg) == 0;
                                            }),
                             f.packages.end());
        });
    }
    // The one way into the catalogue for changes: a refused call returns 0 before apply runs, so
    // the containers stay exactly as they were.
    template <class Apply> int32_t mutate(const std::string &line, Apply apply)
    {
        log.push_back(line);
        // The line is already in the log, which makes the comparison 1-based: the first call sees
        // a size of 1.
        const bool fails = (fail_call > 0 && static_cast<int>(log.size()) == fail_call) ||
                           (!fail_prefix.empty() && line.rfind(fail_prefix, 0) == 0);
        if (fails) {
            error = fail_error;
            return 0;
        }
        apply();
        error.clear();
        return 1;
    }

    TelvarLauncherCModProvider table_;
};

} // namespace launcher_test

#endif
