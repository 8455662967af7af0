/*
 * Binds every entry-point slot by name from a loaded module; clearing nulls them all again.
 */
#include "a3d/a3d_entry_table.h"

FARPROC A3DEntryTable[kA3DEntryCount] = {};

void BindA3DEntryPoints(HMODULE module) {
  for (std::size_t i = 0; i < kA3DEntryCount; ++i) A3DEntryTable[i] = GetProcAddress(module, kA3DEntryNames[i]);
}

void clear_a3d_entry_points() {
  for (FARPROC& slot : A3DEntryTable) slot = nullptr;
}
