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

template <typename Proc>
ASCallback Callback(Proc proc) {
  return HostCallbackForProc(ExtensionHandle, reinterpret_cast<HostProc>(proc));
}

// Adds an item that runs `execute` at the end of the host menu `menuName`, when
// the host has that menu.
void AddHostMenuItem(AVMenubar menubar, const char* menuName, const char* title, const char* name,
                     AVExecuteProc execute) {
  AVMenu menu = HostFindMenu(menubar, menuName);
  if (menu == nullptr) return;
  AVMenuItem item = HostNewMenuItem(title, name, nullptr, 0, 0, 0, nullptr, ExtensionHandle);
  if (item != nullptr) {
    HostSetItemExecuteProc(item, Callback(execute), nullptr);
    HostAddMenuItem(menu, item, kAVMenuPositionLast);
  }
  HostReleaseMenu(menu);
}

void AddToolButton() {
  AVToolBar toolbar = HostGetToolBar();
  AVToolButton endOfTools = HostFindToolButton(toolbar, HostAtomFromText("endToolsGroup"));
  HBITMAP icon = LoadBitmapA(ModuleInstance, MAKEINTRESOURCE(IDB_TOOLBUTTON));
  AVToolButton button = HostNewToolButton(HostAtomFromText("ADBE:Veloxa"), icon, 1, 0);
  if (button == nullptr) return;
  HostAddToolButton(toolbar, button, 1, endOfTools);
  HostSetButtonExecuteProc(button, Callback(ExportProc), nullptr);
  HostSetButtonComputeEnabledProc(button, Callback(AlwaysEnabledProc), nullptr);
  HostSetButtonHelpText(button, "Activates Veloxa command");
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
constexpr int kMenuItemCount = sizeof kMenuItems / sizeof kMenuItems[0];

}  // namespace

ASBool InitPlugin() {
  AVMenubar menubar = HostGetMenubar();
  AddHostMenuItem(menubar, "UsingExtensions", "Veloxa", "ADBE:Veloxa", HelpProc);
  AddHostMenuItem(menubar, "AboutExtensions", "Veloxa...", "ADBE:AboutVeloxa", AboutProc);
  AddToolButton();

  AVMenu menu = HostNewMenu("Veloxa", "ADBE:VeloxaMenu", ExtensionHandle);
  if (menu == nullptr) {
    HostAlertNote("Unable to create the Veloxa menu");
    return kASTrue;
  }
  AVMenuItem items[kMenuItemCount] = {};
  for (int i = 0; i < kMenuItemCount; ++i) {
    items[i] = HostNewMenuItem(kMenuItems[i].title, kMenuItems[i].name, nullptr, 1, 0, 0, nullptr, ExtensionHandle);
    if (items[i] == nullptr) continue;
    HostSetItemExecuteProc(items[i], Callback(kMenuItems[i].execute), nullptr);
    HostSetItemComputeEnabledProc(items[i], Callback(AlwaysEnabledProc), nullptr);
  }
  for (int i = 0; i < kMenuItemCount; ++i)
    if (items[i] != nullptr) HostAddMenuItem(menu, items[i], i);
  HostAddMenu(menubar, menu, kMenuPosition);
  return kASTrue;
}

void ExportProc(void*) {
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
