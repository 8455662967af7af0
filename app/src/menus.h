// The host's user interface as a model: the menu bar with its menus and items,
// the toolbar with its buttons, and the procedures that plug-ins attach to
// them. A command runs by picking its item or button, as a user would: the
// host asks the compute-enabled procedure, then calls the execute procedure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vxapp {

// The procedures attached to items and buttons, called with their client data.
using ExecuteProc = void (*)(void* clientData);
using ComputeEnabledProc = std::uint16_t (*)(void* clientData);

struct Menu;

struct Procedures {
  ExecuteProc execute = nullptr;
  void* executeData = nullptr;
  ComputeEnabledProc computeEnabled = nullptr;
  void* computeEnabledData = nullptr;
};

struct MenuItem {
  std::string title;  // "&" marks the access key
  std::string name;
  Menu* submenu = nullptr;
  bool longMenusOnly = false;
  char shortcut = 0;
  std::int16_t flags = 0;
  void* icon = nullptr;
  void* owner = nullptr;  // the extension that created it
  Menu* parent = nullptr;
  Procedures procedures;
};

struct Menu {
  std::string title;
  std::string name;
  void* owner = nullptr;
  std::vector<MenuItem*> items;
  bool onMenuBar = false;
  MenuItem* parentItem = nullptr;
};

struct ToolButton {
  std::string name;
  void* icon = nullptr;  // a bitmap handle, owned by the host once given
  bool longOnly = false;
  bool separator = false;
  std::string helpText;
  bool onToolbar = false;
  Procedures procedures;
};

enum class PickOutcome { Ran, Disabled, NoCommand };

class UserInterface {
 public:
  // Builds the menu bar and toolbar a bare host starts with: the standard
  // menus, the Help menu's two extension submenus ("AboutExtensions",
  // "UsingExtensions") and the toolbar's "endToolsGroup" separator.
  UserInterface();
  ~UserInterface();
  UserInterface(const UserInterface&) = delete;
  UserInterface& operator=(const UserInterface&) = delete;

  const std::vector<Menu*>& menuBar() const { return menuBar_; }
  const std::vector<ToolButton*>& toolbar() const { return toolbar_; }

  Menu* newMenu(std::string title, std::string name, void* owner);
  MenuItem* newItem(std::string title, std::string name, Menu* submenu, bool longMenusOnly, char shortcut,
                    std::int16_t flags, void* icon, void* owner);
  ToolButton* newButton(std::string name, void* icon, bool longOnly, bool separator);

  // Adds at a position; a position past the end appends. False for a foreign
  // handle or one already placed.
  bool addMenu(Menu* menu, std::int32_t position);
  bool addItem(Menu* menu, MenuItem* item, std::int32_t position);
  // Puts the button before or after `neighbour`; without a neighbour on the
  // toolbar, at the end (before) or the start (after).
  bool addButton(ToolButton* button, bool before, ToolButton* neighbour);

  // A menu of the menu bar or any of its submenus, found by name.
  Menu* findMenu(std::string_view name) const;
  ToolButton* findButton(std::string_view name) const;
  // The item of a menu-bar menu, both named by their titles as a user sees them
  // (access-key marks ignored, case ignored): ("Veloxa", "Export").
  MenuItem* findItemByTitle(std::string_view menuTitle, std::string_view itemTitle) const;

  bool isMenu(const void* handle) const { return menus_.contains(handle); }
  bool isItem(const void* handle) const { return items_.contains(handle); }
  bool isButton(const void* handle) const { return buttons_.contains(handle); }

  // Asks the compute-enabled procedure (none: enabled), then runs the execute procedure.
  static PickOutcome pick(const Procedures& procedures);
  static bool enabled(const Procedures& procedures);

 private:
  std::vector<std::unique_ptr<Menu>> ownedMenus_;
  std::vector<std::unique_ptr<MenuItem>> ownedItems_;
  std::vector<std::unique_ptr<ToolButton>> ownedButtons_;
  std::unordered_set<const void*> menus_, items_, buttons_;
  std::vector<Menu*> menuBar_;
  std::vector<ToolButton*> toolbar_;
};

// A title as shown, without access-key marks ("&&" stays one "&").
std::string PlainTitle(std::string_view title);
// The access key of a title, or 0 when it has none.
char AccessKey(std::string_view title);
// The title with its access key shown in brackets: "&Export" -> "[E]xport".
std::string TitleWithAccessKey(std::string_view title);

}  // namespace vxapp
