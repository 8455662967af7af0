#include "menus.h"

#include <algorithm>
#include <cctype>

#include "windows.h"

namespace vxapp {
namespace {

bool equals_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <typename T>
void insert_at(std::vector<T*>& list, T* value, std::int32_t position) {
  const auto at = position < 0 || static_cast<std::size_t>(position) > list.size() ? list.size()
                                                                                   : static_cast<std::size_t>(position);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), value);
}

Menu* find_in(const std::vector<MenuItem*>& items, std::string_view name) {
  for (MenuItem* item : items) {
    if (item->submenu == nullptr) continue;
    if (item->submenu->name == name) return item->submenu;
    if (Menu* deeper = find_in(item->submenu->items, name)) return deeper;
  }
  return nullptr;
}

}  // namespace

UserInterface::UserInterface() {
  // The menus of the host's menu bar; plug-ins put theirs between them by position.
  for (const char* title :
       {"&File", "&Edit", "&View", "&Document", "&Comments", "F&orms", "&Tools", "&Advanced", "&Window", "&Help"}) {
    Menu* menu = new_menu(title, plain_title(title), nullptr);
    add_menu(menu, -1);
  }
  Menu* help = find_menu("Help");
  Menu* about = new_menu("About Plug-&ins", "AboutExtensions", nullptr);
  Menu* using_ = new_menu("&Plug-in Help", "UsingExtensions", nullptr);
  add_item(help, new_item(about->title, "AboutExtensionsItem", about, false, 0, 0, nullptr, nullptr), -1);
  add_item(help, new_item(using_->title, "UsingExtensionsItem", using_, false, 0, 0, nullptr, nullptr), -1);
  add_button(new_button("endToolsGroup", nullptr, false, true), true, nullptr);
}

UserInterface::~UserInterface() {
  // Icons handed to buttons and items belong to the host from then on (the
  // plug-in keeps no handle to them); each is freed once. A value that is not
  // a bitmap of this process is left alone by DeleteObject.
  std::unordered_set<void*> icons;
  for (const auto& button : owned_buttons_)
    if (button->icon != nullptr) icons.insert(button->icon);
  for (const auto& item : owned_items_)
    if (item->icon != nullptr) icons.insert(item->icon);
  for (void* icon : icons) DeleteObject(icon);
}

Menu* UserInterface::new_menu(std::string title, std::string name, void* owner) {
  auto menu = std::make_unique<Menu>();
  menu->title = std::move(title);
  menu->name = std::move(name);
  menu->owner = owner;
  menus_.insert(menu.get());
  owned_menus_.push_back(std::move(menu));
  return owned_menus_.back().get();
}

MenuItem* UserInterface::new_item(std::string title, std::string name, Menu* submenu, bool longMenusOnly, char shortcut,
                                  std::int16_t flags, void* icon, void* owner) {
  if (submenu != nullptr && (!is_menu(submenu) || submenu->on_menu_bar || submenu->parent_item != nullptr))
    return nullptr;
  auto item = std::make_unique<MenuItem>();
  item->title = std::move(title);
  item->name = std::move(name);
  item->submenu = submenu;
  item->longMenusOnly = longMenusOnly;
  item->shortcut = shortcut;
  item->flags = flags;
  item->icon = icon;
  item->owner = owner;
  if (submenu != nullptr) submenu->parent_item = item.get();
  items_.insert(item.get());
  owned_items_.push_back(std::move(item));
  return owned_items_.back().get();
}

ToolButton* UserInterface::new_button(std::string name, void* icon, bool longOnly, bool separator) {
  auto button = std::make_unique<ToolButton>();
  button->name = std::move(name);
  button->icon = icon;
  button->longOnly = longOnly;
  button->separator = separator;
  buttons_.insert(button.get());
  owned_buttons_.push_back(std::move(button));
  return owned_buttons_.back().get();
}

bool UserInterface::add_menu(Menu* menu, std::int32_t position) {
  if (!is_menu(menu) || menu->on_menu_bar || menu->parent_item != nullptr) return false;
  insert_at(menu_bar_, menu, position);
  menu->on_menu_bar = true;
  return true;
}

bool UserInterface::add_item(Menu* menu, MenuItem* item, std::int32_t position) {
  if (!is_menu(menu) || !is_item(item) || item->parent != nullptr) return false;
  insert_at(menu->items, item, position);
  item->parent = menu;
  return true;
}

bool UserInterface::add_button(ToolButton* button, bool before, ToolButton* neighbour) {
  if (!is_button(button) || button->on_toolbar) return false;
  auto it = std::find(toolbar_.begin(), toolbar_.end(), neighbour);
  if (it == toolbar_.end()) {
    it = before ? toolbar_.end() : toolbar_.begin();
  } else if (!before) {
    ++it;
  }
  toolbar_.insert(it, button);
  button->on_toolbar = true;
  return true;
}

Menu* UserInterface::find_menu(std::string_view name) const {
  for (Menu* menu : menu_bar_) {
    if (menu->name == name) return menu;
    if (Menu* sub = find_in(menu->items, name)) return sub;
  }
  return nullptr;
}

ToolButton* UserInterface::find_button(std::string_view name) const {
  for (ToolButton* button : toolbar_)
    if (button->name == name) return button;
  return nullptr;
}

MenuItem* UserInterface::find_item_by_title(std::string_view menu_title, std::string_view item_title) const {
  for (Menu* menu : menu_bar_) {
    if (!equals_no_case(plain_title(menu->title), menu_title)) continue;
    for (MenuItem* item : menu->items)
      if (equals_no_case(plain_title(item->title), item_title)) return item;
  }
  return nullptr;
}

bool UserInterface::enabled(const Procedures& procedures) {
  return procedures.compute_enabled == nullptr || procedures.compute_enabled(procedures.compute_enabled_data) != 0;
}

PickOutcome UserInterface::pick(const Procedures& procedures) {
  if (procedures.execute == nullptr) return PickOutcome::NoCommand;
  if (!enabled(procedures)) return PickOutcome::Disabled;
  procedures.execute(procedures.execute_data);
  return PickOutcome::Ran;
}

std::string plain_title(std::string_view title) {
  std::string plain;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] == '&' && i + 1 < title.size()) ++i;
    plain += title[i];
  }
  return plain;
}

char access_key(std::string_view title) {
  for (std::size_t i = 0; i + 1 < title.size(); ++i) {
    if (title[i] != '&') continue;
    if (title[i + 1] != '&') return title[i + 1];
    ++i;
  }
  return 0;
}

std::string title_with_access_key(std::string_view title) {
  std::string shown;
  bool marked = false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] == '&' && i + 1 < title.size()) {
      ++i;
      if (title[i] != '&' && !marked) {
        shown += '[';
        shown += title[i];
        shown += ']';
        marked = true;
        continue;
      }
    }
    shown += title[i];
  }
  return shown;
}

}  // namespace vxapp
