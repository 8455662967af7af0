#include "a3d/a3d_library.h"

#include "a3d/a3d_entry_table.h"
#include "plugin_state.h"

HMODULE LoadA3DLibrary() {
  HMODULE module = LoadLibraryExA("A3DLIB.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    LastError = "Unable to load Acrobat 3D Library (A3DLIB.DLL)";
    return nullptr;
  }
  BindA3DEntryPoints(module);
  return module;
}

int InitA3DLibrary() {
  // A library that lacks an entry we call is refused here, so that no null
  // slot is ever called.
  for (std::size_t position : kA3DCalledEntries) {
    if (A3DEntryTable[position] == nullptr) {
      LastError = "Incompatible Acrobat 3D Library [missing entry ";
      LastError += kA3DEntryNames[position];
      LastError += "]";
      return 0;
    }
  }

  // The status is not tested: a library that writes nothing leaves 0.0, which
  // the major check refuses.
  A3DInt32 major = 0;
  A3DInt32 minor = 0;
  A3D_ENTRY(A3DDllGetVersion)(&major, &minor);
  if (major != 2) {
    LastError = "Incompatible Acrobat 3D Library [Invalid major version]";
    return 0;
  }
  if (minor < 0) {
    LastError = "Incompatible Acrobat 3D Library [Invalid minor version]";
    return 0;
  }
  if (A3D_ENTRY(A3DDllInitialize)(major, minor) != A3D_SUCCESS) {
    LastError = "Unable to initialize the Acrobat 3D Library";
    return 0;
  }
  return 1;
}

int TerminateA3DLibrary() {
  return A3D_ENTRY(A3DDllTerminate)();
}

void UnloadA3DLibrary(HMODULE module) {
  FreeLibrary(module);
  clear_a3d_entry_points();
}
