// Finding the PRC streams of a document's 3D annotations and converting each
// into meshes through one temporary file.
#pragma once

#include <sys/types.h>

#include "AcroHost.h"
#include "plugin_state.h"

// The temporary file of one extraction: created, with a new unique name, when
// the first PRC stream is copied, and rewritten for every later stream. An
// empty path means that no file has been created yet. The descriptor from the
// creation stays open until the file is removed, so the file's identity
// (device and inode) cannot pass to another file while it is in use. While it
// exists the file is registered for removal if the process is stopped by a
// signal.
struct PrcTempFile {
  CString path;
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
  int cleanup_slot = -1;
};

// Walks every annotation of every page of the view's document and converts the
// PRC stream of each 3D annotation, and each PRC asset of the 3D configurations
// of each RichMedia annotation, into meshes appended to `meshes`, which is
// emptied first. Returns 1 when every PRC stream found was copied and converted
// (also when there is none), else 0 with LastError holding the last failure's
// message. A failure ends the scan of its page only; later pages are still
// converted. The temporary file is gone when the call returns.
int ExtractDocumentModels(const AVDoc& view, MeshList& meshes);

// Copies the decoded data of the Cos stream `stream` into the temporary file,
// creating that file first when `file` has none. Returns 1, or 0 with LastError
// set: "Unable to create PRC file", "Unable to read PRC stream" or "Unable to
// write PRC file".
int WritePrcStreamToFile(CosObj stream, PrcTempFile& file);

// The same for a RichMedia asset's embedded file stream, which is copied only
// when its decoded data starts with the PRC signature. Whether it does is put
// in `is_prc`; an asset that is not PRC is no failure (1, is_prc false), and then
// no file is created or written. An asset whose data the host cannot give may
// have been PRC: that is a failure ("Unable to read PRC stream").
int write_prc_asset_to_file(CosObj stream, PrcTempFile& file, bool& is_prc);

// Creates a new file named NVXTemp-XXXXXX.prc (six random letters or digits)
// in the temporary folder, exclusively and without following links, with
// access for its owner only, and records it in `file`. Returns 1, or 0.
int create_prc_temp_file(PrcTempFile& file);

// Closes and deletes the file, if one was created, and forgets it.
void remove_prc_temp_file(PrcTempFile& file);

// The folder for temporary files: the first non-empty of the environment
// variables "temp", "TEMP", "TMP" and "TMPDIR", else the system's default.
CString temporary_folder();
