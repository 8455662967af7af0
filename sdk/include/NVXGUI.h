// GUI library NVXGUI80: the product's About box.
#pragma once

#include "afxwin.h"

#ifdef NVXGUI_BUILD
#define NVXGUI_API VX_EXPORT
#else
#define NVXGUI_API
#endif

class NVXGUI_API NVXGUIUtils {
 public:
  // Shows the About box with `title` and returns when the user has closed it.
  // `parent` may be null; a given window handle owns the box.
  static void About(const CString& title, const HWND* parent);
};
