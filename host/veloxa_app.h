// The module's application object.
#pragma once

#include "afxwin.h"

class CVeloxaApp : public CWinApp {
 public:
  CVeloxaApp();
  ~CVeloxaApp() override;

  DECLARE_MESSAGE_MAP()
};

// The one application object, constructed when the module is loaded.
extern CVeloxaApp theApp;
