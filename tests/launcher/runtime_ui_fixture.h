// runtime_ui_fixture.h: a host for the runtime menu tests that keeps each
// item's value by key and records every callback the menu makes.
#ifndef KORVANE_TESTS_LAUNCHER_RUNTIME_UI_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_RUNTIME_UI_FIXTURE_H

#include "launcher/telvar_runtime_ui.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Plays the host behind the runtime menu: desc() builds the callback table with this object as the
// user pointer, and the static callbacks get back to it through of(). Values and texts are kept by
// item key, while sets, activations and notifications go into one log in call order, so a test can
// check the outcome and the sequence. Plain queries are not logged. The host must stay at its
// address for as long as a menu may call it.
struct RecordingHost {
    std::map<std::string, int32_t> values;
    std::map<std::string, std::string> texts;
    std::vector<std::string> disabled;
    std::vector<std::string> log; // "set key new old", "activate key", "changed", "open 1"
    bool refuse_set = false;

    static RecordingHost *of(void *user) { return static_cast<RecordingHost *>(user); }
    static int get_value(void *user, const TelvarRuntimeUiItem *item, int32_t *out)
    {
        // find() rather than operator[], so asking for an unknown key does not create it; the
        // result is 0 and *out is left alone.
        auto it = of(user)->values.find(item->key);
        if (it == of(user)->values.end())
            return 0;
        *out = it->second;
        return 1;
    }
    static int set_value(void *user, const TelvarRuntimeUiItem *item, int32_t next, int32_t old)
    {
        RecordingHost *h = of(user);
        // Logged before the refusal check, so a refused change still shows, as in "set
        // audio.volume 55 50", while the stored value stays 50.
        h->log.push_back("set " + std::string(item->key) + " " + std::to_string(next) + " " + std::to_string(old));
        if (h->refuse_set)
            return 0;
        h->values[item->key] = next;
        return 1;
    }
    static int activate(void *user, const TelvarRuntimeUiItem *item)
    {
        of(user)->log.push_back("activate " + std::string(item->key));
        return 1;
    }
    static int is_enabled(void *user, const TelvarRuntimeUiItem *item)
    {
        // Items are enabled unless their key is listed; the comparison is by text, not by pointer.
        for (const std::string &k : of(user)->disabled)
            if (k == item->key)
                return 0;
        return 1;
    }
    static void changed(void *user) { of(user)->log.push_back("changed"); }
    static void open_changed(void *user, int open) { of(user)->log.push_back("open " + std::to_string(open)); }
    static int get_text(void *user, const TelvarRuntimeUiItem *item, char *buffer, size_t size)
    {
        auto it = of(user)->texts.find(item->key);
        if (it == of(user)->texts.end())
            return 0;
        std::strncpy(buffer, it->second.c_str(), size);
        return 1;
    }
    static int set_text(void *user, const TelvarRuntimeUiItem *item, const char *text)
    {
        of(user)->texts[item->key] = text;
        of(user)->log.push_back("text " + std::string(item->key) + " " + text);
        return 1;
    }

    TelvarRuntimeUiDesc desc(const TelvarRuntimeUiItem *items, size_t count)
    {
        // Fields not filled in below stay zero; a test can set more, such as flags, on the
        // returned copy.
        TelvarRuntimeUiDesc d = {};
        d.title = "Game settings";
        d.items = items;
        d.item_count = count;
        d.user = this;
        d.get_value = get_value;
        d.set_value = set_value;
        d.activate = activate;
        d.is_enabled = is_enabled;
        d.changed = changed;
        d.open_changed = open_changed;
        d.get_text = get_text;
        d.set_text = set_text;
        return d;
    }
};

// unique_ptr skips its deleter when it holds null, so an empty menu makes no destroy call.
struct RuntimeUiDeleter {
    void operator()(TelvarRuntimeUi *ui) const { telvar_runtime_ui_destroy(ui); }
};
using RuntimeUiMenu = std::unique_ptr<TelvarRuntimeUi, RuntimeUiDeleter>;

// The key doubles as the label. The strings are not duplicated here, so pass literals or text that
// outlives the item.
inline TelvarRuntimeUiItem runtime_item(const char *key, const char *section, int32_t kind, int32_t min, int32_t max,
                                        int32_t step = 1)
{
    TelvarRuntimeUiItem item = {};
    item.key = key;
    item.section = section;
    item.label = key;
    item.kind = kind;
    item.min = min;
    item.max = max;
    item.step = step;
    return item;
}

#endif
