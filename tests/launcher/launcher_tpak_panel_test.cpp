// The transfer pak tiles and their modal through the item recorder, over
// an N64 model whose host inspects cartridges by their file names.
#include "settings_screens_fixture.h"

#include "launcher/launcher_panels.h"
#include "launcher/launcher_tpak_panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using launcher_test::SettingsScreensTest;

// "red..." cartridges are kind 1 with a trainer and an ID, "blue..." kind 2
// with a trainer only, "bad..." cannot be read; any other is untitled.
int inspect(const char *rom, const char *, void *record)
{
    // The record arrives untyped through the host hook. Returning 0 reports an unreadable
    // cartridge; returning 1 without writing a field, as for "plain.gb", reports a readable one
    // with no title or trainer.
    auto *cart = static_cast<TelvarLauncherCTpakCart *>(record);
    // Only '/' is looked for, so "C:\carts\plain.gb" is compared as a whole, matches none of the
    // prefixes and stays untitled.
    const char *name = std::strrchr(rom, '/') != nullptr ? std::strrchr(rom, '/') + 1 : rom;
    if (std::strncmp(name, "bad", 3) == 0)
        return 0;
    if (std::strncmp(name, "red", 3) == 0) {
        // The doubled percent sign is written as a single one, giving the title "POCKET %s RED".
        // The panel has to print that as plain text.
        std::snprintf(cart->cart_title, sizeof cart->cart_title, "POCKET %%s RED");
        std::snprintf(cart->cart_trainer, sizeof cart->cart_trainer, "ASH");
        std::snprintf(cart->cart_trainer_id, sizeof cart->cart_trainer_id, "12345");
        cart->cart_kind = 1;
    } else if (std::strncmp(name, "blue", 4) == 0) {
        std::snprintf(cart->cart_title, sizeof cart->cart_title, "POCKET BLUE");
        std::snprintf(cart->cart_trainer, sizeof cart->cart_trainer, "GARY");
        cart->cart_kind = 2;
    }
    return 1;
}

// Tests fill info_ and settings_ first, then call build() to make the model from them, then show
// the panel. A change to either afterwards needs another build().
class TpakPanel : public SettingsScreensTest {
protected:
    void SetUp() override
    {
        SettingsScreensTest::SetUp();
        // The whole record is replaced after the base set-up, so nothing the base put there
        // carries over into the N64 host.
        info_ = TelvarLauncherCGameInfo{};
        info_.console_name = "NINTENDO 64";
        info_.tpak_count = 2;
        info_.tpak_inspect = inspect;
    }
    void TearDown() override
    {
        // The modal's slot and its open request are globals that outlive the fixture, so the panel
        // is reset before the next test can see them.
        launcher_tpak_panel_reset();
        SettingsScreensTest::TearDown();
    }
    void rom(int pak, const char *path)
    {
        std::snprintf(settings_.tpak_rom_path[pak], sizeof settings_.tpak_rom_path[pak], "%s", path);
    }
    void show_panel_and_modal()
    {
        // Both are drawn in the same frame function because a click in the panel opens a modal
        // that the other call draws; g_tpak_modal_slot carries the choice between them.
        show([this] {
            panel_tpak_draw(model_.get(), theme_);
            draw_tpak_modal(model_.get(), theme_);
        });
    }
    // With this flag ImGui ignores the name and reports any popup open at the current level, so
    // the check does not depend on the ID stack the modal was opened under.
    bool modal_open() const { return ImGui::IsPopupOpen("Transfer Pak", ImGuiPopupFlags_AnyPopupId); }
};

TEST_F(TpakPanel, TilesShareTheWidthOnOneLineAndNoPakMeansNoPanel)
{
    info_.tpak_count = 4;
    build();
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("tpak"), model_.get()));
    show_panel_and_modal();
    // Each tile is a child window of its own. Comparing the others with tile 0 shows equal widths
    // and a shared top edge without fixing any pixel value.
    ImGuiWindow *first = child("tpp0");
    ASSERT_NE(first, nullptr);
    for (const char *name : {"tpp1", "tpp2", "tpp3"}) {
        ImGuiWindow *w = child(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FLOAT_EQ(w->Size.x, first->Size.x) << name;
        EXPECT_FLOAT_EQ(w->Pos.y, first->Pos.y) << name;
    }
    EXPECT_TRUE(ui_.text_has("Empty")) << ui_.text();
    EXPECT_EQ(ui_.recorder().find_all("Insert...").size(), 4u);

    info_.tpak_count = 0;
    build();
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("tpak"), model_.get()));
    // The PS1 profile has no such panel at all.
    info_ = launcher_test::psx_game_info();
    build();
    // Here the profile's own panel list is searched, since the panel is absent from the PS1 layout
    // rather than merely unavailable.
    const char *const *panels = model_->profile->dashboard_panels;
    EXPECT_EQ(find_composed(panels, "tpak", model_.get()), nullptr);
}

TEST_F(TpakPanel, ThePictureAndTheButtonOpenTheSameModal)
{
    build();
    show_panel_and_modal();
    // Index 1 is the second tile: the slot counts from 0 while the title counts from 1, so slot 1
    // reads "PORT 2". A slot of -1 means that no modal is open.
    ui_.click_at(ui_.recorder().find_all("cart_hit")[1]->centre());
    EXPECT_TRUE(modal_open());
    EXPECT_EQ(g_tpak_modal_slot, 1);
    EXPECT_TRUE(ui_.text_has("TRANSFER PAK  \xC2\xB7  PORT 2")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("No cartridge inserted"));
    ui_.click("Done");
    EXPECT_FALSE(modal_open());
    EXPECT_EQ(g_tpak_modal_slot, -1);

    ui_.click_at(ui_.recorder().find_all("Insert...")[1]->centre());
    EXPECT_TRUE(modal_open());
    EXPECT_EQ(g_tpak_modal_slot, 1);
}

TEST_F(TpakPanel, TheModalShowsTheCartridgeAndItsTrainerLine)
{
    // The name is what the tile shows and the line is what the modal adds. Without a title the
    // name falls back to the file name, cut at either kind of slash. The escaped bytes are a
    // middle dot in UTF-8, and the part after it appears only when there is an ID.
    struct Case {
        const char *rom;
        const char *name;
        const char *line;
    } cases[] = {
        {"/carts/red.gb", "POCKET %s RED", "Trainer ASH  \xC2\xB7  ID 12345"},
        {"/carts/blue.gbc", "POCKET BLUE", "Trainer GARY"},
        {"/carts/bad.gb", "bad.gb", "No save data"},
        {"C:\\carts\\plain.gb", "plain.gb", "No save data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rom);
        rom(0, c.rom);
        build();
        show_panel_and_modal();
        EXPECT_TRUE(ui_.text_has(c.name)) << ui_.text();
        EXPECT_NE(ui_.find("Configure"), nullptr);
        // Setting the request opens the modal for slot 0 without a click. The two frames that
        // follow give the panel time to take the request and draw the modal.
        g_tpak_open_req = 0;
        ui_.frames(2);
        EXPECT_TRUE(ui_.text_has(c.line)) << ui_.text();
        EXPECT_TRUE(ui_.text_has("Default (runtime chooses)")) << ui_.text();
        // The cases share one fixture and the same globals, so the modal is closed before the next
        // cartridge is built.
        ui_.click("Done");
    }
}

TEST_F(TpakPanel, RemovingTheCartridgeEmptiesTheTileAndTheModal)
{
    rom(0, "/carts/red.gb");
    std::snprintf(settings_.tpak_save_path[0], sizeof settings_.tpak_save_path[0], "/saves/red.sav");
    build();
    show_panel_and_modal();
    // Only pak 0 holds a cartridge, so just one tile carries this label.
    ui_.click("Configure");
    ASSERT_TRUE(modal_open());
    EXPECT_TRUE(ui_.text_has("red.sav")) << ui_.text();
    ui_.click("Use default");
    EXPECT_STREQ(model_->settings.tpak_save_path[0], "");
    EXPECT_TRUE(ui_.text_has("Default (runtime chooses)")) << ui_.text();
    // Removal also drops the cached cartridge details, so the old title cannot linger. The modal
    // stays open on the same slot and offers insertion instead.
    ui_.click("Remove cartridge");
    EXPECT_STREQ(model_->settings.tpak_rom_path[0], "");
    EXPECT_FALSE(model_->tpak_info_valid[0]);
    EXPECT_TRUE(modal_open());
    EXPECT_TRUE(ui_.text_has("No cartridge inserted")) << ui_.text();
    EXPECT_NE(ui_.find("Insert cartridge..."), nullptr);
    ui_.click("Done");
    EXPECT_TRUE(ui_.text_has("Empty"));
    EXPECT_EQ(ui_.recorder().find_all("Insert...").size(), 2u);
}

TEST_F(TpakPanel, AModalForAPakThatNoLongerExistsClosesItself)
{
    build();
    show_panel_and_modal();
    ui_.click_at(ui_.recorder().find_all("Insert...")[1]->centre());
    ASSERT_TRUE(modal_open());
    // Slot 1 is open while the count falls to 1, which leaves 0 as the only valid slot. The change
    // is made directly in the model because a rebuild would not be the same open modal.
    model_->tpak_count = 1;
    ui_.frames(2);
    EXPECT_FALSE(modal_open());
    EXPECT_EQ(g_tpak_modal_slot, -1);
}

}  // namespace
