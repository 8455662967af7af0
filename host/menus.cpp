// Menus, the tool button and the routing of their commands.
#include "host/menus.h"

#include "export/export_command.h"
#include "host/commands.h"
#include "host/host_interface.h"
#include "host/plugin_entry.h"
#include "host/version_gate.h"
#include "res/resource.h"
#include "windows.h"

namespace {

// Position of the "Veloxa" menu on the menu bar.
constexpr ASInt32 kMenuPosition = 8;

// Needs ExtensionHandle, so it is only used once SetupHostTables has stored it.
template <typename Proc>
ASCallback callback(Proc proc) {
  return host_callback_for_proc(ExtensionHandle, reinterpret_cast<HostProc>(proc));
}

// Adds an item that runs `execute` at the end of the host menu `menu_name`, when
// the host has that menu.
void add_host_menu_item(AVMenubar menubar, const char* menu_name, const char* title, const char* name,
                        AVExecuteProc execute) {
  AVMenu menu = host_find_menu(menubar, menu_name);
  // A missing host menu skips its item silently.
  if (menu == nullptr) return;
  // Items in host menus are registered with longMenusOnly 0, the plug-in's own items with 1.
  AVMenuItem item = host_new_menu_item(title, name, nullptr, 0, 0, 0, nullptr, ExtensionHandle);
  if (item != nullptr) {
    host_set_item_execute_proc(item, callback(execute), nullptr);
    host_add_menu_item(menu, item, kAVMenuPositionLast);
  }
  // The found menu is released whether or not the item was made.
  host_release_menu(menu);
}

void add_tool_button() {
  AVToolBar toolbar = host_get_tool_bar();
  // If the host has no "endToolsGroup" button, the null neighbour goes to host_add_tool_button.
  AVToolButton end_of_tools = host_find_tool_button(toolbar, host_atom_from_text("endToolsGroup"));
  HBITMAP icon = LoadBitmapA(ModuleInstance, MAKEINTRESOURCE(IDB_TOOLBUTTON));
  AVToolButton button = host_new_tool_button(host_atom_from_text("ADBE:Veloxa"), icon, 1, 0);
  // A failed button leaves no trace; the menus are still added.
  if (button == nullptr) return;
  // Before = 1 puts the button ahead of the end-of-tools button.
  host_add_tool_button(toolbar, button, 1, end_of_tools);
  host_set_button_execute_proc(button, callback(ExportProc), nullptr);
  host_set_button_compute_enabled_proc(button, callback(AlwaysEnabledProc), nullptr);
  host_set_button_help_text(button, "Activates Veloxa command");
}

struct MenuItemSpec {
  const char* title;
  const char* name;
  AVExecuteProc execute;
};

constexpr MenuItemSpec kMenuItems[] = {
    {"&Export", "ADBE:Veloxa_Export", ExportProc},
    {"&Help", "ADBE:Veloxa_Help", HelpProc},
    {"&About", "ADBE:Veloxa_About", AboutProc},
};
// Sizes the items array in InitPlugin and bounds both of its loops.
constexpr int kMenuItemCount = sizeof kMenuItems / sizeof kMenuItems[0];

}  // namespace

ASBool InitPlugin() {
  AVMenubar menubar = host_get_menubar();
  add_host_menu_item(menubar, "UsingExtensions", "Veloxa", "ADBE:Veloxa", HelpProc);
  add_host_menu_item(menubar, "AboutExtensions", "Veloxa...", "ADBE:AboutVeloxa", AboutProc);
  add_tool_button();

  // The host-menu items and the tool button are already in place, so the early return below keeps
  // them.
  AVMenu menu = host_new_menu("Veloxa", "ADBE:VeloxaMenu", ExtensionHandle);
  if (menu == nullptr) {
    host_alert_note("Unable to create the Veloxa menu");
    // True even on failure, so the host goes on loading the plug-in without its own menu.
    return kASTrue;
  }
  // Zero-initialised so that an item the host refused stays null and both loops skip it.
  AVMenuItem items[kMenuItemCount] = {};
  for (int i = 0; i < kMenuItemCount; ++i) {
    items[i] = host_new_menu_item(kMenuItems[i].title, kMenuItems[i].name, nullptr, 1, 0, 0, nullptr, ExtensionHandle);
    if (items[i] == nullptr) continue;
    host_set_item_execute_proc(items[i], callback(kMenuItems[i].execute), nullptr);
    host_set_item_compute_enabled_proc(items[i], callback(AlwaysEnabledProc), nullptr);
  }
  for (int i = 0; i < kMenuItemCount; ++i)
    if (items[i] != nullptr) host_add_menu_item(menu, items[i], i);
  host_add_menu(menubar, menu, kMenuPosition);
  return kASTrue;
}

void ExportProc(void*) {
  // Runs the export only in host index 1 (major version 9); any other host gets CheckHostVersion's
  // note and no export.
  if (CheckHostVersion(1)) RunExportCommand();
}

void HelpProc(void*) {
  RunHelpCommand();
}

void AboutProc(void*) {
  RunAboutCommand();
}

ASBool AlwaysEnabledProc(void*) {
  return kASTrue;
}
