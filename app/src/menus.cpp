#include "menus.h"

#include <algorithm>
#include <cctype>

#include "windows.h"

namespace vxapp {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <typename T>
void insertAt(std::vector<T*>& list, T* value, std::int32_t position) {
  const auto at = position < 0 || static_cast<std::size_t>(position) > list.size() ? list.size()
                                                                                   : static_cast<std::size_t>(position);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), value);
}

Menu* findIn(const std::vector<MenuItem*>& items, std::string_view name) {
  for (MenuItem* item : items) {
    if (item->submenu == nullptr) continue;
    if (item->submenu->name == name) return item->submenu;
    if (Menu* deeper = findIn(item->submenu->items, name)) return deeper;
  }
  return nullptr;
}

}  // namespace

UserInterface::UserInterface() {
  // The menus of the host's menu bar; plug-ins put theirs between them by position.
  for (const char* title :
       {"&File", "&Edit", "&View", "&Document", "&Comments", "F&orms", "&Tools", "&Advanced", "&Window", "&Help"}) {
    Menu* menu = newMenu(title, PlainTitle(title), nullptr);
    addMenu(menu, -1);
  }
  Menu* help = findMenu("Help");
  Menu* about = newMenu("About Plug-&ins", "AboutExtensions", nullptr);
  Menu* using_ = newMenu("&Plug-in Help", "UsingExtensions", nullptr);
  addItem(help, newItem(about->title, "AboutExtensionsItem", about, false, 0, 0, nullptr, nullptr), -1);
  addItem(help, newItem(using_->title, "UsingExtensionsItem", using_, false, 0, 0, nullptr, nullptr), -1);
  addButton(newButton("endToolsGroup", nullptr, false, true), true, nullptr);
}

UserInterface::~UserInterface() {
  // Icons handed to buttons and items belong to the host from then on (the
  // plug-in keeps no handle to them); each is freed once. A value that is not
  // a bitmap of this process is left alone by DeleteObject.
  std::unordered_set<void*> icons;
  for (const auto& button : ownedButtons_)
    if (button->icon != nullptr) icons.insert(button->icon);
  for (const auto& item : ownedItems_)
    if (item->icon != nullptr) icons.insert(item->icon);
  for (void* icon : icons) DeleteObject(icon);
}

Menu* UserInterface::newMenu(std::string title, std::string name, void* owner) {
  auto menu = std::make_unique<Menu>();
  menu->title = std::move(title);
  menu->name = std::move(name);
  menu->owner = owner;
  menus_.insert(menu.get());
  ownedMenus_.push_back(std::move(menu));
  return ownedMenus_.back().get();
}

MenuItem* UserInterface::newItem(std::string title, std::string name, Menu* submenu, bool longMenusOnly, char shortcut,
                                 std::int16_t flags, void* icon, void* owner) {
  if (submenu != nullptr && (!isMenu(submenu) || submenu->onMenuBar || submenu->parentItem != nullptr)) return nullptr;
  auto item = std::make_unique<MenuItem>();
  item->title = std::move(title);
  item->name = std::move(name);
  item->submenu = submenu;
  item->longMenusOnly = longMenusOnly;
  item->shortcut = shortcut;
  item->flags = flags;
  item->icon = icon;
  item->owner = owner;
  if (submenu != nullptr) submenu->parentItem = item.get();
  items_.insert(item.get());
  ownedItems_.push_back(std::move(item));
  return ownedItems_.back().get();
}

ToolButton* UserInterface::newButton(std::string name, void* icon, bool longOnly, bool separator) {
  auto button = std::make_unique<ToolButton>();
  button->name = std::move(name);
  button->icon = icon;
  button->longOnly = longOnly;
  button->separator = separator;
  buttons_.insert(button.get());
  ownedButtons_.push_back(std::move(button));
  return ownedButtons_.back().get();
}

bool UserInterface::addMenu(Menu* menu, std::int32_t position) {
  if (!isMenu(menu) || menu->onMenuBar || menu->parentItem != nullptr) return false;
  insertAt(menuBar_, menu, position);
  menu->onMenuBar = true;
  return true;
}

bool UserInterface::addItem(Menu* menu, MenuItem* item, std::int32_t position) {
  if (!isMenu(menu) || !isItem(item) || item->parent != nullptr) return false;
  insertAt(menu->items, item, position);
  item->parent = menu;
  return true;
}

bool UserInterface::addButton(ToolButton* button, bool before, ToolButton* neighbour) {
  if (!isButton(button) || button->onToolbar) return false;
  auto it = std::find(toolbar_.begin(), toolbar_.end(), neighbour);
  if (it == toolbar_.end()) {
    it = before ? toolbar_.end() : toolbar_.begin();
  } else if (!before) {
    ++it;
  }
  toolbar_.insert(it, button);
  button->onToolbar = true;
  return true;
}

Menu* UserInterface::findMenu(std::string_view name) const {
  for (Menu* menu : menuBar_) {
    if (menu->name == name) return menu;
    if (Menu* sub = findIn(menu->items, name)) return sub;
  }
  return nullptr;
}

ToolButton* UserInterface::findButton(std::string_view name) const {
  for (ToolButton* button : toolbar_)
    if (button->name == name) return button;
  return nullptr;
}

MenuItem* UserInterface::findItemByTitle(std::string_view menuTitle, std::string_view itemTitle) const {
  for (Menu* menu : menuBar_) {
    if (!equalsNoCase(PlainTitle(menu->title), menuTitle)) continue;
    for (MenuItem* item : menu->items)
      if (equalsNoCase(PlainTitle(item->title), itemTitle)) return item;
  }
  return nullptr;
}

bool UserInterface::enabled(const Procedures& procedures) {
  return procedures.computeEnabled == nullptr || procedures.computeEnabled(procedures.computeEnabledData) != 0;
}

PickOutcome UserInterface::pick(const Procedures& procedures) {
  if (procedures.execute == nullptr) return PickOutcome::NoCommand;
  if (!enabled(procedures)) return PickOutcome::Disabled;
  procedures.execute(procedures.executeData);
  return PickOutcome::Ran;
}

std::string PlainTitle(std::string_view title) {
  std::string plain;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] == '&' && i + 1 < title.size()) ++i;
    plain += title[i];
  }
  return plain;
}

char AccessKey(std::string_view title) {
  for (std::size_t i = 0; i + 1 < title.size(); ++i) {
    if (title[i] != '&') continue;
    if (title[i + 1] != '&') return title[i + 1];
    ++i;
  }
  return 0;
}

std::string TitleWithAccessKey(std::string_view title) {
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
