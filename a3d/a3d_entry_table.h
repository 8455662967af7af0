// The 3D library's entry points, bound by name after each load of the library.
#pragma once

#include <cstddef>
#include <string_view>

#include "A3DSDK.h"
#include "windows.h"

// One slot per name of kA3DEntryNames, in that order: the address the loaded
// library exports under that name, or null. All null before the first load and
// after an unload; rebound at every load.
extern FARPROC A3DEntryTable[kA3DEntryCount];

// Looks up every name with GetProcAddress and stores the result in its slot. A
// name the library does not export leaves its slot null; binding goes on.
void BindA3DEntryPoints(HMODULE module);

// Sets every slot back to null, so nothing of an unloaded library stays reachable.
void clear_a3d_entry_points();

// The slot position of an entry name; an unknown name does not compile.
consteval std::size_t a3d_entry_position(std::string_view name) {
  for (std::size_t i = 0; i < kA3DEntryCount; ++i)
    if (name == kA3DEntryNames[i]) return i;
  throw "unknown 3D library entry name";
}

// The slot of an entry, as the entry's own function type.
template <typename Entry>
Entry a3d_entry_at(std::size_t position) {
  return reinterpret_cast<Entry>(A3DEntryTable[position]);
}

// A3D_ENTRY(A3DTessBaseGet)(tessellation, &data) calls an entry through its slot.
#define A3D_ENTRY(name) a3d_entry_at<PF##name>(a3d_entry_position(#name))

// The entries the plug-in calls, in binding order. InitA3DLibrary refuses a
// library that leaves any of their slots null.
inline constexpr std::size_t kA3DCalledEntries[] = {
    a3d_entry_position("A3DDllInitialize"),
    a3d_entry_position("A3DDllTerminate"),
    a3d_entry_position("A3DDllGetVersion"),
    a3d_entry_position("A3DEntityGetType"),
    a3d_entry_position("A3DMiscGeneralTransformationGet"),
    a3d_entry_position("A3DMiscCartesianTransformationGet"),
    a3d_entry_position("A3DTessBaseGet"),
    a3d_entry_position("A3DTess3DGet"),
    a3d_entry_position("A3DAsmModelFileLoadFromFile"),
    a3d_entry_position("A3DAsmModelFileGet"),
    a3d_entry_position("A3DAsmModelFileDelete"),
    a3d_entry_position("A3DAsmProductOccurrenceGet"),
    a3d_entry_position("A3DAsmPartDefinitionGet"),
    a3d_entry_position("A3DRiRepresentationItemGet"),
    a3d_entry_position("A3DRiSetGet"),
    a3d_entry_position("A3DRiCoordinateSystemGet"),
};
