// Loading a model file and walking its assembly tree down to the tessellations:
// model file -> product occurrences -> part definitions -> representation items.
// Every operation returns 1 on success, or 0 with LastError set by the step
// that failed; any failure ends the whole walk.
#pragma once

#include "A3DSDK.h"
#include "plugin_state.h"

// Limits that keep a malformed model from exhausting the stack or the time of
// the walk. Shared occurrences are walked once per reference, so the number of
// visits, not only the depth, needs a bound.
inline constexpr unsigned kMaxOccurrenceDepth = 512;
inline constexpr unsigned kMaxOccurrenceVisits = 1000000;

// The state of one model file's walk.
struct ModelWalk {
  unsigned occurrence_visits = 0;
};

// The occurrences on the way from a root occurrence down to the one being
// walked, innermost first; null above a root occurrence.
struct OccurrencePath {
  const A3DAsmProductOccurrence* occurrence;
  const OccurrencePath* parent;
  unsigned depth;  // 1 for a root occurrence
};

// Loads the PRC file at `path` as a model file, walks it, appends one mesh per
// 3D tessellation to `meshes` in visiting order, and deletes the model file.
int ConvertModelFile(const char* path, MeshList& meshes);

int TraverseModelFile(const A3DAsmModelFile* model_file, MeshList& meshes);

// Walks, in this order, the occurrence's prototype, its external data, its
// children and its part definition. Fails on an occurrence that is already on
// `ancestors` (a cycle) and beyond the depth and visit limits.
int TraverseProductOccurrence(const A3DAsmProductOccurrence* occurrence, MeshList& meshes, ModelWalk& walk,
                              const OccurrencePath* ancestors);

int TraversePartDefinition(const A3DAsmPartDefinition* part, MeshList& meshes);

// Converts the item's tessellation, whatever the item's kind; the items inside
// a set of items are not visited.
int TraverseRepresentationItem(const A3DRiRepresentationItem* item, MeshList& meshes);
