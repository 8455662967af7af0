// The About box, shown as an information message through the UI service.
#include "NVXGUI.h"
#include "vx_ui.h"

void NVXGUIUtils::About(const CString& title, const HWND* parent) {
  CString text = title;
  text += "\n\nWrites the 3D content of PDF documents as polygon meshes into AutoCAD DWG files.";
  MessageBoxA(parent != nullptr ? *parent : nullptr, text, CString("About ") + title, MB_OK | MB_ICONINFORMATION);
}
