// Module-wide values shared by the plug-in's subsystems.
#pragma once

#include "afxwin.h"
#include "opennurbs.h"

// The meshes of one export, one per converted 3D tessellation, in visiting order.
typedef ON_ClassArray<ON_Mesh> MeshList;

// The message of the last failing step; shown by the export command after a
// failed pipeline. Nothing clears it.
extern CString LastError;
