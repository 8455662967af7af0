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
  void* execute_data = nullptr;
  ComputeEnabledProc compute_enabled = nullptr;
  void* compute_enabled_data = nullptr;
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
  bool on_menu_bar = false;
  MenuItem* parent_item = nullptr;
};

struct ToolButton {
  std::string name;
  void* icon = nullptr;  // a bitmap handle, owned by the host once given
  bool longOnly = false;
  bool separator = false;
  std::string help_text;
  bool on_toolbar = false;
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

  const std::vector<Menu*>& menu_bar() const { return menu_bar_; }
  const std::vector<ToolButton*>& toolbar() const { return toolbar_; }

  Menu* new_menu(std::string title, std::string name, void* owner);
  MenuItem* new_item(std::string title, std::string name, Menu* submenu, bool longMenusOnly, char shortcut,
                     std::int16_t flags, void* icon, void* owner);
  ToolButton* new_button(std::string name, void* icon, bool longOnly, bool separator);

  // Adds at a position; a position past the end appends. False for a foreign
  // handle or one already placed.
  bool add_menu(Menu* menu, std::int32_t position);
  bool add_item(Menu* menu, MenuItem* item, std::int32_t position);
  // Puts the button before or after `neighbour`; without a neighbour on the
  // toolbar, at the end (before) or the start (after).
  bool add_button(ToolButton* button, bool before, ToolButton* neighbour);

  // A menu of the menu bar or any of its submenus, found by name.
  Menu* find_menu(std::string_view name) const;
  ToolButton* find_button(std::string_view name) const;
  // The item of a menu-bar menu, both named by their titles as a user sees them
  // (access-key marks ignored, case ignored): ("Veloxa", "Export").
  MenuItem* find_item_by_title(std::string_view menu_title, std::string_view item_title) const;

  bool is_menu(const void* handle) const { return menus_.contains(handle); }
  bool is_item(const void* handle) const { return items_.contains(handle); }
  bool is_button(const void* handle) const { return buttons_.contains(handle); }

  // Asks the compute-enabled procedure (none: enabled), then runs the execute procedure.
  static PickOutcome pick(const Procedures& procedures);
  static bool enabled(const Procedures& procedures);

 private:
  std::vector<std::unique_ptr<Menu>> owned_menus_;
  std::vector<std::unique_ptr<MenuItem>> owned_items_;
  std::vector<std::unique_ptr<ToolButton>> owned_buttons_;
  std::unordered_set<const void*> menus_, items_, buttons_;
  std::vector<Menu*> menu_bar_;
  std::vector<ToolButton*> toolbar_;
};

// A title as shown, without access-key marks ("&&" stays one "&").
std::string plain_title(std::string_view title);
// The access key of a title, or 0 when it has none.
char access_key(std::string_view title);
// The title with its access key shown in brackets: "&Export" -> "[E]xport".
std::string title_with_access_key(std::string_view title);

}  // namespace vxapp
