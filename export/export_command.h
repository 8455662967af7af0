// The Export command: from the save-file dialog through the extraction to the
// DWG writer library.
#pragma once

#include "AcroHost.h"
#include "plugin_state.h"

// Asks for the DWG file, extracts the meshes of the active document, asks for
// the AutoCAD version and writes the file. 1 when the writer reported success;
// 0 when the user cancelled either dialog or a step failed (after one note
// alert with the reason).
int RunExportCommand();

// Loads and initialises the 3D library, extracts the meshes of the document in
// `view` into `meshes`, and terminates and unloads the library again. 1 on
// success; 0 with LastError set.
int ExportDocumentMeshes(AVDoc& view, MeshList& meshes);
