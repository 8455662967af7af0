// The plug-in's menus, tool button and the routing of their commands.
#include <algorithm>
#include <string>
#include <vector>

#include "host/menus.h"
#include "res/toolbutton_bitmap.h"
#include "plugin_test.h"
#include "vx_resource.h"

namespace {

// Tests of InitPlugin against the scripted host, reading back the menus, items and buttons it
// created.
class Menus : public PluginTest {
 protected:
  // The plug-in's own items of its menu, in the order they were added.
  std::vector<scripted::MenuItem*> menu_items() const {
    // Empty when the plug-in's menu does not exist; otherwise the items in the menu's stored
    // order.
    std::vector<scripted::MenuItem*> items;
    if (scripted::Menu* menu = host_.find_menu("ADBE:VeloxaMenu"))
      for (const auto& [item, position] : menu->items) items.push_back(scripted::ScriptedHost::item_of(item));
    return items;
  }
  // Parallel to `menu_items`: the position given when each item was added.
  std::vector<ASInt32> menu_item_positions() const {
    std::vector<ASInt32> positions;
    if (scripted::Menu* menu = host_.find_menu("ADBE:VeloxaMenu"))
      for (const auto& [item, position] : menu->items) positions.push_back(position);
    return positions;
  }
  // Casts any procedure pointer to `ASCallback` so it can be compared with the callbacks the
  // scripted host stored; `auto*` makes this a template over the procedure's type.
  static ASCallback Proc(auto* proc) { return reinterpret_cast<ASCallback>(proc); }
};

TEST_F(Menus, InitBuildsEverythingInOrderAndAnswersTrue) {
  EXPECT_EQ(InitPlugin(), kASTrue);
  // All three items of the plug-in's menu are created and configured before any of them is added.
  // The menu goes onto the menu bar only after its items are in it.
  const std::vector<int> expected = {16,                                         // menu bar
                                     71, 90,  99,  89,  80,                      // help entry in "UsingExtensions"
                                     71, 90,  99,  89,  80,                      // About entry in "AboutExtensions"
                                     17, 163, 169, 165, 175, 176, 214,           // tool button
                                     78,                                         // the plug-in's menu
                                     90, 99,  100, 90,  99,  100, 90,  99, 100,  // its three items
                                     89, 89,  89,                                // added in order
                                     77};                                        // the menu on the menu bar
  EXPECT_EQ(selectors("AcroView"), expected);
  EXPECT_TRUE(host_.alerts.empty());
  // Every procedure handed to the host was wrapped for the plug-in's own extension.
  for (const auto& [extension, proc] : host_.wrapped_procs) EXPECT_EQ(extension, host_.extension());
}

TEST_F(Menus, VeloxaMenuStandsAtPositionEightWithExportHelpAbout) {
  ASSERT_EQ(InitPlugin(), kASTrue);
  scripted::Menu* menu = host_.find_menu("ADBE:VeloxaMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title, "Veloxa");
  EXPECT_EQ(menu->owner, host_.extension());
  const auto& bar = host_.menubar_menus();
  auto placed = std::find_if(bar.begin(), bar.end(), [&](const auto& entry) { return entry.first == menu; });
  ASSERT_NE(placed, bar.end());
  // The menu-bar position given for the menu is 8.
  EXPECT_EQ(placed->second, 8);

  struct Expected {
    const char* title;
    const char* name;
    ASCallback execute;
  };
  const Expected expected[] = {{"&Export", "ADBE:Veloxa_Export", Proc(&ExportProc)},
                               {"&Help", "ADBE:Veloxa_Help", Proc(&HelpProc)},
                               {"&About", "ADBE:Veloxa_About", Proc(&AboutProc)}};
  const auto items = menu_items();
  ASSERT_EQ(items.size(), 3u);
  // Positions follow the item order, one per item.
  EXPECT_EQ(menu_item_positions(), (std::vector<ASInt32>{0, 1, 2}));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(items[i]->title, expected[i].title);
    EXPECT_EQ(items[i]->name, expected[i].name);
    EXPECT_EQ(items[i]->submenu, nullptr);
    EXPECT_EQ(items[i]->longMenusOnly, 1);
    EXPECT_EQ(items[i]->shortcut, 0);
    EXPECT_EQ(items[i]->flags, 0);
    EXPECT_EQ(items[i]->icon, nullptr);
    EXPECT_EQ(items[i]->owner, host_.extension());
    EXPECT_EQ(items[i]->execute, expected[i].execute);
    // The same always-enabled procedure serves all three items; execute and compute data stay
    // null.
    EXPECT_EQ(items[i]->compute_enabled, Proc(&AlwaysEnabledProc));
    EXPECT_EQ(items[i]->execute_data, nullptr);
    EXPECT_EQ(items[i]->compute_enabled_data, nullptr);
  }
}

TEST_F(Menus, HostMenusGetHelpAndAboutEntriesAtTheirEnd) {
  ASSERT_EQ(InitPlugin(), kASTrue);
  struct Expected {
    const char* menu;
    const char* title;
    const char* name;
    ASCallback execute;
  };
  for (const Expected& e : {Expected{"UsingExtensions", "Veloxa", "ADBE:Veloxa", Proc(&HelpProc)},
                            Expected{"AboutExtensions", "Veloxa...", "ADBE:AboutVeloxa", Proc(&AboutProc)}}) {
    SCOPED_TRACE(e.menu);
    scripted::Menu* menu = host_.find_menu(e.menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 1u);
    // 9999 is the position given for each host-menu entry, and each host menu is released once
    // after its entry is added.
    EXPECT_EQ(menu->items[0].second, 9999);
    EXPECT_EQ(menu->releases, 1);
    const scripted::MenuItem* item = scripted::ScriptedHost::item_of(menu->items[0].first);
    EXPECT_EQ(item->title, e.title);
    EXPECT_EQ(item->name, e.name);
    // Unlike the plug-in's own items, these entries are not long-menus-only and have no
    // compute-enabled procedure.
    EXPECT_EQ(item->longMenusOnly, 0);
    EXPECT_EQ(item->shortcut, 0);
    EXPECT_EQ(item->flags, 0);
    EXPECT_EQ(item->icon, nullptr);
    EXPECT_EQ(item->owner, host_.extension());
    EXPECT_EQ(item->execute, e.execute);
    EXPECT_EQ(item->compute_enabled, nullptr);
  }
}

TEST_F(Menus, ToolButtonStandsBeforeEndToolsGroupWithTheBitmapAndHelpText) {
  ASSERT_EQ(InitPlugin(), kASTrue);
  const auto& buttons = host_.tool_bar_buttons();
  // The plug-in's button is placed before the host's endToolsGroup button.
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->name, "ADBE:Veloxa");
  EXPECT_EQ(buttons[1]->name, "endToolsGroup");
  const scripted::ToolButton* button = buttons[0];
  EXPECT_EQ(button->longOnly, 1);
  EXPECT_EQ(button->separator, 0);
  EXPECT_EQ(button->execute, Proc(&ExportProc));
  EXPECT_EQ(button->compute_enabled, Proc(&AlwaysEnabledProc));
  EXPECT_EQ(button->execute_data, nullptr);
  EXPECT_EQ(button->compute_enabled_data, nullptr);
  EXPECT_EQ(button->help_text, "Activates Veloxa command");
  ASSERT_NE(button->icon, nullptr);
  const auto dib = vx::bitmap_dib(static_cast<HBITMAP>(button->icon));
  // The icon is checked byte for byte against `tool_button_bitmap`, through its device-independent
  // bitmap.
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), tool_button_bitmap.begin(), tool_button_bitmap.end()));
}

TEST_F(Menus, WithoutEndToolsGroupTheButtonIsStillAdded) {
  // With no endToolsGroup button to place it before, the button is still added and is the only
  // one.
  host_.remove_host_button("endToolsGroup");
  ASSERT_EQ(InitPlugin(), kASTrue);
  ASSERT_EQ(host_.tool_bar_buttons().size(), 1u);
  EXPECT_EQ(host_.tool_bar_buttons()[0]->name, "ADBE:Veloxa");
  EXPECT_EQ(host_.tool_bar_buttons()[0]->help_text, "Activates Veloxa command");
}

// Each parameter lists the host menus removed before init.
class MissingHostMenus : public Menus, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(MissingHostMenus, AreSkippedSilently) {
  const std::vector<std::string>& removed = GetParam();
  for (const std::string& name : removed) host_.remove_host_menu(name);

  EXPECT_EQ(InitPlugin(), kASTrue);
  // An entry is expected only when its host menu was kept. Each kept menu accounts for one
  // release, so the release count is 0, 1 or 2.
  const bool help = std::find(removed.begin(), removed.end(), "UsingExtensions") == removed.end();
  const bool about = std::find(removed.begin(), removed.end(), "AboutExtensions") == removed.end();
  EXPECT_EQ(host_.find_item("ADBE:Veloxa") != nullptr, help);
  EXPECT_EQ(host_.find_item("ADBE:AboutVeloxa") != nullptr, about);
  EXPECT_EQ(host_.count_calls("AcroView", kSelAcroViewReleaseMenu), (help ? 1 : 0) + (about ? 1 : 0));
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(menu_items().size(), 3u);
  EXPECT_NE(host_.find_button("ADBE:Veloxa"), nullptr);
}

// Removing either host menu alone, or both.
INSTANTIATE_TEST_SUITE_P(Menus, MissingHostMenus,
                         ::testing::Values(std::vector<std::string>{"UsingExtensions"},
                                           std::vector<std::string>{"AboutExtensions"},
                                           std::vector<std::string>{"UsingExtensions", "AboutExtensions"}));

TEST_F(Menus, MenuThatCannotBeCreatedIsReportedAndInitStillAnswersTrue) {
  // Failing to create the plug-in's menu raises a single alert. None of its items is created and
  // nothing is added to the menu bar, but init still answers true.
  host_.fail_new_menu = true;
  EXPECT_EQ(InitPlugin(), kASTrue);
  EXPECT_EQ(host_.alerts, std::vector<std::string>{"Unable to create the Veloxa menu"});
  // Only the two host-menu entries were created; the plug-in's items are never created without
  // their menu.
  EXPECT_EQ(host_.count_calls("AcroView", kSelAcroViewNewMenuItem), 2) << "only the host menus' items";
  EXPECT_EQ(host_.count_calls("AcroView", kSelAcroViewAddMenu), 0);
  // What was added before stays.
  EXPECT_NE(host_.find_item("ADBE:Veloxa"), nullptr);
  EXPECT_NE(host_.find_item("ADBE:AboutVeloxa"), nullptr);
  ASSERT_NE(host_.find_button("ADBE:Veloxa"), nullptr);
  EXPECT_EQ(host_.find_button("ADBE:Veloxa")->execute, Proc(&ExportProc));
}

TEST_F(Menus, ItemThatCannotBeCreatedIsLeftOutAndTheOthersKeepTheirPositions) {
  // Only the Help item fails to be created.
  host_.fail_item_names = {"ADBE:Veloxa_Help"};
  EXPECT_EQ(InitPlugin(), kASTrue);
  const auto items = menu_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->name, "ADBE:Veloxa_Export");
  EXPECT_EQ(items[1]->name, "ADBE:Veloxa_About");
  // Positions are not closed up: About keeps position 2 with nothing at 1.
  EXPECT_EQ(menu_item_positions(), (std::vector<ASInt32>{0, 2}));
  // Two execute procedures for the host-menu entries and two for the surviving own items. Only the
  // own items get a compute-enabled procedure.
  EXPECT_EQ(host_.count_calls("AcroView", kSelAcroViewSetItemExecuteProc), 2 + 2);
  EXPECT_EQ(host_.count_calls("AcroView", kSelAcroViewSetItemComputeEnabledProc), 2);
  EXPECT_NE(host_.find_menu("ADBE:VeloxaMenu"), nullptr);
  EXPECT_TRUE(host_.alerts.empty());
}

TEST_F(Menus, EveryEntryIsEnabledAlsoWithoutADocument) {
  // With no document open, every entry must still answer enabled.
  host_.close_document();
  ASSERT_EQ(InitPlugin(), kASTrue);
  for (const char* name : {"ADBE:Veloxa_Export", "ADBE:Veloxa_Help", "ADBE:Veloxa_About"})
    EXPECT_EQ(compute_enabled(host_.find_item(name)->compute_enabled), kASTrue) << name;
  EXPECT_EQ(compute_enabled(host_.find_button("ADBE:Veloxa")->compute_enabled), kASTrue);
  // The procedure ignores its data argument, answering true even for null.
  EXPECT_EQ(AlwaysEnabledProc(nullptr), kASTrue);
}

}  // namespace
