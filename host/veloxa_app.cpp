// The module's application object. It has no start-up or exit handling of its own.
#include "host/veloxa_app.h"

BEGIN_MESSAGE_MAP(CVeloxaApp, CWinApp)
END_MESSAGE_MAP()

CVeloxaApp::CVeloxaApp() = default;

CVeloxaApp::~CVeloxaApp() = default;

CVeloxaApp theApp;
