// Loading, version check, initialisation, termination and unloading of the 3D
// library, once per export: Load, Init, (use), Terminate, Unload. After a failed
// Init the caller unloads the library without terminating it.
#pragma once

#include "windows.h"

// Loads "A3DLIB.dll" and binds the entry-point table. Returns the module handle,
// or null with LastError set.
HMODULE LoadA3DLibrary();

// Checks that every entry the plug-in calls is present and that the library is
// version 2.x, then initialises it with the version it reports. 1 on success,
// 0 with LastError set.
int InitA3DLibrary();

// Terminates an initialised library; returns the library's status.
int TerminateA3DLibrary();

// Unloads the library and clears the entry-point table.
void UnloadA3DLibrary(HMODULE module);
