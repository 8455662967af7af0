// The plug-in's entries in the host's user interface and the procedures they run.
#pragma once

#include "AcroHost.h"

// The init procedure: adds the tool button, the "Veloxa" menu and the items in
// the host's "UsingExtensions" and "AboutExtensions" menus. Always true.
ASBool InitPlugin();

// Execute procedures: Export (behind the host version gate), Help, About.
void ExportProc(void* clientData);
void HelpProc(void* clientData);
void AboutProc(void* clientData);
// Compute-enabled procedure of the plug-in's items and button: always true.
ASBool AlwaysEnabledProc(void* clientData);
