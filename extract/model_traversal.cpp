#include "extract/model_traversal.h"

#include <cstring>

#include "a3d/a3d_entry_table.h"
#include "extract/tessellation_conversion.h"
#include "vx_report.h"

namespace {

// Zeroes a record and stamps its size value, as every Get entry expects.
template <typename Record>
void prepare_record(Record& record, A3DUns16 size_value) {
  std::memset(&record, 0, sizeof record);
  record.m_usStructSize = size_value;
}

bool is_on_path(const A3DAsmProductOccurrence* occurrence, const OccurrencePath* path) {
  for (; path != nullptr; path = path->parent)
    if (path->occurrence == occurrence) return true;
  return false;
}

// Checks the guards for walking `occurrence` below `ancestors` and counts the
// visit; `path` becomes the path down to it.
int enter_occurrence(const A3DAsmProductOccurrence* occurrence, ModelWalk& walk, const OccurrencePath* ancestors,
                     OccurrencePath& path) {
  if (is_on_path(occurrence, ancestors)) {
    LastError = "Invalid model file [cyclic product occurence]";
    return 0;
  }
  path = OccurrencePath{occurrence, ancestors, ancestors ? ancestors->depth + 1 : 1};
  if (path.depth > kMaxWalkDepth) {
    LastError = "Invalid model file [product occurences nested too deeply]";
    return 0;
  }
  if (++walk.visits > kMaxWalkVisits) {
    LastError = "Invalid model file [too many product occurences]";
    return 0;
  }
  return 1;
}

// What an occurrence contributes, gathered from it and its prototypes. The
// handles point into records held while the content is walked.
struct OccurrenceContent {
  const A3DAsmPartDefinition* part = nullptr;
  const A3DAsmProductOccurrence* external_data = nullptr;
  const A3DMiscTransformation* location = nullptr;
  A3DUns32 child_count = 0;
  A3DAsmProductOccurrence* const* children = nullptr;

  // Takes from an occurrence's record what is still missing.
  void take_missing(const A3DAsmProductOccurrenceData& data) {
    if (part == nullptr) part = data.m_pPart;
    if (external_data == nullptr) external_data = data.m_pExternalData;
    if (location == nullptr) location = data.m_pLocation;
    if (child_count == 0) {
      child_count = data.m_uiPOccurrencesSize;
      children = data.m_ppPOccurrences;
    }
  }
  bool complete() const { return part && external_data && location && child_count; }
};

int walk_content(const OccurrenceContent& content, MeshList& meshes, ModelWalk& walk, const OccurrencePath& path,
                 const Placement& parent) {
  Placement placement = parent;
  if (content.location != nullptr) {
    Placement location;
    if (!read_transformation(content.location, location)) return 0;
    placement = compose_placements(parent, location);
  }
  if (content.external_data != nullptr &&
      !TraverseProductOccurrence(content.external_data, meshes, walk, &path, placement))
    return 0;
  for (A3DUns32 i = 0; i < content.child_count; ++i)
    if (!TraverseProductOccurrence(content.children[i], meshes, walk, &path, placement)) return 0;
  if (content.part != nullptr) return TraversePartDefinition(content.part, meshes, walk, path.depth, placement);
  return 1;
}

// Completes `content` from the prototype chain that starts at `prototype`,
// holding each prototype's record while its content is walked, then walks the
// content. The prototypes join the path, so a chain that comes back is a cycle.
int complete_and_walk(const A3DAsmProductOccurrence* prototype, OccurrenceContent& content, MeshList& meshes,
                      ModelWalk& walk, const OccurrencePath& path, const Placement& parent) {
  if (prototype == nullptr || content.complete()) return walk_content(content, meshes, walk, path, parent);
  OccurrencePath prototype_path;
  if (!enter_occurrence(prototype, walk, &path, prototype_path)) return 0;
  A3DAsmProductOccurrenceData data;
  prepare_record(data, kA3DAsmProductOccurrenceDataSize);
  if (A3D_ENTRY(A3DAsmProductOccurrenceGet)(prototype, &data) != A3D_SUCCESS) {
    LastError = "Unable to retrieve product occurence data";
    return 0;
  }
  content.take_missing(data);
  const int result = complete_and_walk(data.m_pPrototype, content, meshes, walk, prototype_path, parent);
  A3D_ENTRY(A3DAsmProductOccurrenceGet)(nullptr, &data);
  return result;
}

int traverse_set_members(const A3DRiRepresentationItem* item, MeshList& meshes, ModelWalk& walk, unsigned depth,
                         const Placement& placement) {
  A3DInt32 type = 0;
  if (A3D_ENTRY(A3DEntityGetType)(item, &type) != A3D_SUCCESS) {
    LastError = "Unable to get representation item type";
    return 0;
  }
  if (type != kA3DTypeRiSet) return 1;
  if (depth + 1 > kMaxWalkDepth) {
    LastError = "Invalid model file [representation item sets nested too deeply]";
    return 0;
  }
  A3DRiSetData data;
  prepare_record(data, kA3DRiSetDataSize);
  if (A3D_ENTRY(A3DRiSetGet)(item, &data) != A3D_SUCCESS) {
    LastError = "Unable to retrieve set data";
    return 0;
  }
  int result = 1;
  for (A3DUns32 i = 0; i < data.m_uiRepItemsSize && result; ++i)
    result = TraverseRepresentationItem(data.m_ppRepItems[i], meshes, walk, depth + 1, placement);
  A3D_ENTRY(A3DRiSetGet)(nullptr, &data);
  return result;
}

}  // namespace

int ConvertModelFile(const char* path, MeshList& meshes) {
  A3DAsmModelFile* model_file = nullptr;
  const A3DStatus loaded = A3D_ENTRY(A3DAsmModelFileLoadFromFile)(path, nullptr, &model_file);
  if (loaded != A3D_SUCCESS) {
    if (loaded == A3D_STATUS_OUT_OF_MEMORY) vx::note_out_of_memory();
    LastError = "Unable to load model file";
    return 0;
  }
  const int result = TraverseModelFile(model_file, meshes);
  A3D_ENTRY(A3DAsmModelFileDelete)(model_file);
  return result;
}

int TraverseModelFile(const A3DAsmModelFile* model_file, MeshList& meshes) {
  A3DAsmModelFileData data;
  prepare_record(data, kA3DAsmModelFileDataSize);
  if (A3D_ENTRY(A3DAsmModelFileGet)(model_file, &data) != A3D_SUCCESS) {
    LastError = "Unable to retrieve model file data";
    return 0;
  }
  ModelWalk walk;
  const Placement world = identity_placement();
  int result = 1;
  for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize && result; ++i)
    result = TraverseProductOccurrence(data.m_ppPOccurrences[i], meshes, walk, nullptr, world);
  A3D_ENTRY(A3DAsmModelFileGet)(nullptr, &data);
  return result;
}

int TraverseProductOccurrence(const A3DAsmProductOccurrence* occurrence, MeshList& meshes, ModelWalk& walk,
                              const OccurrencePath* ancestors, const Placement& parent) {
  OccurrencePath path;
  if (!enter_occurrence(occurrence, walk, ancestors, path)) return 0;
  A3DAsmProductOccurrenceData data;
  prepare_record(data, kA3DAsmProductOccurrenceDataSize);
  if (A3D_ENTRY(A3DAsmProductOccurrenceGet)(occurrence, &data) != A3D_SUCCESS) {
    LastError = "Unable to retrieve product occurence data";
    return 0;
  }
  OccurrenceContent content;
  content.take_missing(data);
  const int result = complete_and_walk(data.m_pPrototype, content, meshes, walk, path, parent);
  A3D_ENTRY(A3DAsmProductOccurrenceGet)(nullptr, &data);
  return result;
}

int TraversePartDefinition(const A3DAsmPartDefinition* part, MeshList& meshes, ModelWalk& walk, unsigned depth,
                           const Placement& placement) {
  A3DAsmPartDefinitionData data;
  prepare_record(data, kA3DAsmPartDefinitionDataSize);
  if (A3D_ENTRY(A3DAsmPartDefinitionGet)(part, &data) != A3D_SUCCESS) {
    LastError = "Unable to retrieve part definition data";
    return 0;
  }
  int result = 1;
  for (A3DUns32 i = 0; i < data.m_uiRepItemsSize && result; ++i)
    result = TraverseRepresentationItem(data.m_ppRepItems[i], meshes, walk, depth, placement);
  A3D_ENTRY(A3DAsmPartDefinitionGet)(nullptr, &data);
  return result;
}

int TraverseRepresentationItem(const A3DRiRepresentationItem* item, MeshList& meshes, ModelWalk& walk, unsigned depth,
                               const Placement& placement) {
  if (++walk.visits > kMaxWalkVisits) {
    LastError = "Invalid model file [too many representation items]";
    return 0;
  }
  A3DRiRepresentationItemData data;
  prepare_record(data, kA3DRiRepresentationItemDataSize);
  if (A3D_ENTRY(A3DRiRepresentationItemGet)(item, &data) != A3D_SUCCESS) {
    LastError = "Unable to retrieve representation item data";
    return 0;
  }
  Placement item_placement = placement;
  int result = 1;
  if (data.m_pCoordinateSystem != nullptr) {
    Placement local;
    result = read_coordinate_system(data.m_pCoordinateSystem, local);
    if (result) item_placement = compose_placements(placement, local);
  }
  if (result) result = ConvertTessellation(data.m_pTessBase, item_placement, meshes);
  if (result) result = traverse_set_members(item, meshes, walk, depth, item_placement);
  A3D_ENTRY(A3DRiRepresentationItemGet)(nullptr, &data);
  return result;
}
