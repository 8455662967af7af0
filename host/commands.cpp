// The Help and About commands.
#include "host/commands.h"

#include <string>
#include <vector>

#include "NVXGUI.h"
#include "afxwin.h"
#include "host/host_interface.h"
#include "host/version_gate.h"
#include "vx_crt.h"
#include "windows.h"

namespace {

// The full path of `module`, however long it is: the buffer grows until the
// path fits.
std::string module_path(HMODULE module) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size() - 1) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void RunHelpCommand() {
  const std::string module_file_path = module_path(GetModuleHandleA("Veloxa.api"));
  if (module_file_path.empty()) {
    // Without a folder to look in, a bare "Veloxa.chm" would be sought wherever
    // the host happens to run.
    host_alert_note("Error displaying Veloxa for Acrobat help file.");
    return;
  }
  // The module's directory, with its trailing separator. Paths on this platform
  // have no drive part.
  std::vector<char> dir(module_file_path.size() + 1);
  _splitpath_s(module_file_path.c_str(), nullptr, 0, dir.data(), dir.size(), nullptr, 0, nullptr, 0);
  CString help_path;
  help_path.Format("%sVeloxa.chm", dir.data());
  // The file is handed to the desktop's opener as a file; no command line is built.
  HINSTANCE result = ShellExecuteA(nullptr, "open", help_path, "", nullptr, SW_SHOW);
  if (reinterpret_cast<INT_PTR>(result) <= 32) host_alert_note("Error displaying Veloxa for Acrobat help file.");
}

void RunAboutCommand() {
  BuildProductTitle();
  const CString title(ProductTitle);
  NVXGUIUtils::About(title, nullptr);
}
