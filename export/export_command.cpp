// The Export command. The save-file dialog comes before the 3D library is
// loaded, and the library is shut down and unloaded before the version dialog
// and the writer run.
#include "export/export_command.h"

#include "NVXDWG.h"
#include "a3d/a3d_library.h"
#include "afxdlgs.h"
#include "extract/document_extraction.h"
#include "host/host_interface.h"

namespace {

// The AutoCAD version the version dialog starts at on every run.
constexpr int kInitialAutoCADVersion = 8;

}  // namespace

int RunExportCommand() {
  CFileDialog dialog(FALSE, "dwg", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, "AutoCAD DWG Files (*.dwg)|*.dwg||",
                     nullptr, 0);
  if (dialog.DoModal() == IDCANCEL) return 0;

  MeshList meshes;
  AVDoc view = host_active_doc_view();
  if (!ExportDocumentMeshes(view, meshes)) {
    const CString message = LastError;
    host_alert_note(message);
    return 0;
  }

  int version = kInitialAutoCADVersion;
  if (!NVXDDUtils::GetAutoCADVersion(version, nullptr)) return 0;

  NVXDDServices writer;
  if (writer.MeshToFile(meshes, dialog.GetPathName(), 0, version, 0, 8, nullptr, nullptr)) return 1;
  const CString error = NVXDDServices::GetError();
  host_alert_note(error);
  return 0;
}

int ExportDocumentMeshes(AVDoc& view, MeshList& meshes) {
  HMODULE library = LoadA3DLibrary();
  if (library == nullptr) return 0;
  if (!InitA3DLibrary()) {
    UnloadA3DLibrary(library);
    return 0;
  }
  const int result = ExtractDocumentModels(view, meshes);
  TerminateA3DLibrary();
  UnloadA3DLibrary(library);
  return result;
}
