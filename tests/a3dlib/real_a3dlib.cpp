/*
 * Loads the 3D library from its full path with dlopen and binds each entry it calls into the
 * RealA3DLib function pointers, then walks a loaded model file through those pointers.
 * walk_model_file builds a Walker that descends from the root occurrences through prototypes,
 * external data, children, parts, items, sets, coordinate systems, transformations and
 * tessellations. Along the way it counts each kind into a LibraryWalk and copies triangle meshes
 * out. Each record is fetched into a zeroed, size-stamped struct and then handed back with a null
 * entity, after which its pointers and counts must read zero. open must succeed before a walk,
 * since the walker calls the bound pointers without checking them.
 */
#include "real_a3dlib.h"

#include <cmath>
#include <cstring>

#include "status.h"

namespace a3dlib_test {
namespace {

// Resolves one symbol into a typed function pointer. On a missing symbol the pointer stays null,
// the name goes into error and the result is false, so a chain of && calls stops at the first
// missing entry and reports that one.
template <typename Entry>
bool bind(void* module, const char* name, Entry& entry, std::string& error) {
  entry = reinterpret_cast<Entry>(::dlsym(module, name));
  if (entry == nullptr) error = std::string("missing entry ") + name;
  return entry != nullptr;
}

class Walker {
 public:
  // Holds the library and the context string by reference, so both must outlive the walker;
  // walk_model_file keeps them alive for the whole walk.
  Walker(const RealA3DLib& lib, const std::string& context) : lib_(lib), context_(context) {}

  // Fetches the model file record, visits each root occurrence at depth 1, then releases the
  // record. A zero count must come with a null array, and a nonzero count with a non-null one.
  // ASSERT_EQ returns from this method only, so a failed fetch ends the walk with nothing visited.
  void visit_model_file(const A3DAsmModelFile* model_file) {
    expect_type(model_file, 301);
    auto data = prepared<A3DAsmModelFileData>(kA3DAsmModelFileDataSize);
    ASSERT_EQ(lib_.model_file_get(model_file, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiPOccurrencesSize == 0, data.m_ppPOccurrences == nullptr) << context_;
    for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize; ++i) visit_occurrence(data.m_ppPOccurrences[i], 1);
    // Passing null with the filled record hands it back to the library; its count and array must
    // then read zero and null.
    EXPECT_EQ(lib_.model_file_get(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiPOccurrencesSize, 0u) << context_;
    EXPECT_EQ(data.m_ppPOccurrences, nullptr) << context_;
  }

  LibraryWalk& result() { return result_; }

 private:
  // Both checks are non-fatal, so the caller goes on fetching the record even when the type code
  // differs.
  void expect_type(const A3DEntity* entity, A3DInt32 expected) {
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.get_type(entity, &type), A3D_SUCCESS) << context_;
    EXPECT_EQ(type, expected) << context_;
  }

  // Counts the occurrence and follows its location, prototype, external data and children before
  // its part, giving depth + 1 to each nested occurrence. The limit of 600 stops runaway recursion
  // through cyclic or very deep links. A fatal failure returns from this occurrence only, so its
  // siblings are still visited.
  void visit_occurrence(const A3DAsmProductOccurrence* occurrence, unsigned depth) {
    ASSERT_LT(depth, 600u) << context_ << ": occurrences nested too deeply";
    ++result_.occurrences;
    expect_type(occurrence, 310);
    auto data = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
    ASSERT_EQ(lib_.occurrence_get(occurrence, &data), A3D_SUCCESS) << context_;
    if (data.m_pLocation) {
      ++result_.locations;
      visit_transformation(data.m_pLocation);
    }
    if (data.m_pPrototype) visit_occurrence(data.m_pPrototype, depth + 1);
    if (data.m_pExternalData) visit_occurrence(data.m_pExternalData, depth + 1);
    for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize; ++i) visit_occurrence(data.m_ppPOccurrences[i], depth + 1);
    if (data.m_pPart) visit_part(data.m_pPart);
    // Released only after every link is followed, since the pointers in data are read until here;
    // all links must then be null and the child count zero.
    EXPECT_EQ(lib_.occurrence_get(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiPOccurrencesSize, 0u) << context_;
    EXPECT_TRUE(!data.m_ppPOccurrences && !data.m_pPart && !data.m_pPrototype && !data.m_pExternalData &&
                !data.m_pLocation)
        << context_;
  }

  // A Cartesian or general transformation: its record, finite values, and the
  // other kind's entry refusing it.
  void visit_transformation(const A3DMiscTransformation* transformation) {
    // The type code picks which record to fetch; any code other than the Cartesian one must be the
    // general one.
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.get_type(transformation, &type), A3D_SUCCESS) << context_;
    auto cartesian = prepared<A3DMiscCartesianTransformationData>(kA3DMiscCartesianTransformationDataSize);
    auto general = prepared<A3DMiscGeneralTransformationData>(kA3DMiscGeneralTransformationDataSize);
    if (type == kA3DTypeMiscCartesianTransformation) {
      ASSERT_EQ(lib_.cartesian_get(transformation, &cartesian), A3D_SUCCESS) << context_;
      for (const A3DVector3dData* v :
           {&cartesian.m_sOrigin, &cartesian.m_sXVector, &cartesian.m_sYVector, &cartesian.m_sScale})
        EXPECT_TRUE(std::isfinite(v->m_dX) && std::isfinite(v->m_dY) && std::isfinite(v->m_dZ)) << context_;
      // After release the scale's X must read 0, showing the library zeroed the record instead of
      // leaving the fetched values.
      EXPECT_EQ(lib_.cartesian_get(nullptr, &cartesian), A3D_SUCCESS) << context_;
      EXPECT_EQ(cartesian.m_sScale.m_dX, 0) << context_ << ": released";
      EXPECT_NE(lib_.general_get(transformation, &general), A3D_SUCCESS) << context_;
    } else {
      ASSERT_EQ(type, kA3DTypeMiscGeneralTransformation) << context_;
      ASSERT_EQ(lib_.general_get(transformation, &general), A3D_SUCCESS) << context_;
      for (A3DDouble c : general.m_adCoeff) EXPECT_TRUE(std::isfinite(c)) << context_;
      EXPECT_EQ(lib_.general_get(nullptr, &general), A3D_SUCCESS) << context_;
      EXPECT_EQ(general.m_adCoeff[15], 0) << context_ << ": released";
      EXPECT_NE(lib_.cartesian_get(transformation, &cartesian), A3D_SUCCESS) << context_;
    }
  }

  // A coordinate system must carry a transformation; a null one is reported but not followed.
  void visit_coordinate_system(const A3DRiCoordinateSystem* coordinate_system) {
    ++result_.coordinate_systems;
    expect_type(coordinate_system, kA3DTypeRiCoordinateSystem);
    auto data = prepared<A3DRiCoordinateSystemData>(kA3DRiCoordinateSystemDataSize);
    ASSERT_EQ(lib_.coordinate_system_get(coordinate_system, &data), A3D_SUCCESS) << context_;
    EXPECT_NE(data.m_pTransformation, nullptr) << context_;
    if (data.m_pTransformation) visit_transformation(data.m_pTransformation);
    EXPECT_EQ(lib_.coordinate_system_get(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_pTransformation, nullptr) << context_;
  }

  // Visits the part's items at depth 0 before releasing the part record, whose count and array
  // must then be cleared.
  void visit_part(const A3DAsmPartDefinition* part) {
    expect_type(part, 311);
    auto data = prepared<A3DAsmPartDefinitionData>(kA3DAsmPartDefinitionDataSize);
    ASSERT_EQ(lib_.part_get(part, &data), A3D_SUCCESS) << context_;
    for (A3DUns32 i = 0; i < data.m_uiRepItemsSize; ++i) visit_item(data.m_ppRepItems[i]);
    EXPECT_EQ(lib_.part_get(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiRepItemsSize, 0u) << context_;
    EXPECT_EQ(data.m_ppRepItems, nullptr) << context_;
  }

  // Counts each item, set members included, and follows its coordinate system and tessellation.
  // For a set it recurses into the members with depth + 1, up to 100. The type code must lie in
  // 232..240. Items without a tessellation are counted instead of visited.
  void visit_item(const A3DRiRepresentationItem* item, unsigned depth = 0) {
    ASSERT_LT(depth, 100u) << context_ << ": sets nested too deeply";
    ++result_.items;
    A3DInt32 item_type = 0;
    EXPECT_EQ(lib_.get_type(item, &item_type), A3D_SUCCESS) << context_;
    EXPECT_TRUE(item_type >= 232 && item_type <= 240) << context_ << ": item type " << item_type;
    auto data = prepared<A3DRiRepresentationItemData>(kA3DRiRepresentationItemDataSize);
    ASSERT_EQ(lib_.item_get(item, &data), A3D_SUCCESS) << context_;
    if (data.m_pCoordinateSystem) visit_coordinate_system(data.m_pCoordinateSystem);
    if (data.m_pTessBase == nullptr)
      ++result_.items_without_tessellation;
    else
      visit_tessellation(data.m_pTessBase);
    auto set = prepared<A3DRiSetData>(kA3DRiSetDataSize);
    if (item_type == kA3DTypeRiSet) {
      ASSERT_EQ(lib_.set_get(item, &set), A3D_SUCCESS) << context_;
      EXPECT_EQ(set.m_uiRepItemsSize == 0, set.m_ppRepItems == nullptr) << context_;
      for (A3DUns32 i = 0; i < set.m_uiRepItemsSize; ++i) visit_item(set.m_ppRepItems[i], depth + 1);
      EXPECT_EQ(lib_.set_get(nullptr, &set), A3D_SUCCESS) << context_;
      EXPECT_TRUE(set.m_uiRepItemsSize == 0 && set.m_ppRepItems == nullptr) << context_;
    } else {
      // Asking a non-set item for a set record must fail with exactly the wrong-entity-type
      // status.
      EXPECT_EQ(lib_.set_get(item, &set), a3dlib::kStatusWrongEntityType)
          << context_ << ": a set record of item type " << item_type;
    }
    // Released after the set branch, so the coordinate system and tessellation pointers stay valid
    // through the whole visit.
    EXPECT_EQ(lib_.item_get(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_pTessBase, nullptr) << context_;
    EXPECT_EQ(data.m_pCoordinateSystem, nullptr) << context_;
  }

  // Fetches the shared base record first, because visit_mesh copies its coordinates. Only the
  // Tess3D type yields a mesh; wire and markup ones are counted and must be refused by the Tess3D
  // getter. The base record is released last, after the copy.
  void visit_tessellation(const A3DTessBase* tessellation) {
    auto base = prepared<A3DTessBaseData>(kA3DTessBaseDataSize);
    ASSERT_EQ(lib_.tess_base_get(tessellation, &base), A3D_SUCCESS) << context_;
    EXPECT_EQ(base.m_uiCoordSize == 0, base.m_pdCoords == nullptr) << context_;
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.get_type(tessellation, &type), A3D_SUCCESS) << context_;
    auto tess3d = prepared<A3DTess3DData>(kA3DTess3DDataSize);
    if (type == kA3DTypeTess3D) {
      ASSERT_EQ(lib_.tess_3d_get(tessellation, &tess3d), A3D_SUCCESS) << context_;
      visit_mesh(base, tess3d);
      EXPECT_EQ(lib_.tess_3d_get(nullptr, &tess3d), A3D_SUCCESS) << context_;
      EXPECT_EQ(tess3d.m_uiTriangulatedIndexSize, 0u) << context_;
      EXPECT_EQ(tess3d.m_puiTriangulatedIndexes, nullptr) << context_;
    } else {
      EXPECT_TRUE(type == kA3DTypeTess3DWire || type == kA3DTypeTessMarkup) << context_ << ": type " << type;
      // Bumps the wire counter for wire tessellations and the markup counter otherwise, including
      // any unexpected type that failed the check above.
      ++(type == kA3DTypeTess3DWire ? result_.wire_tessellations : result_.markup_tessellations);
      EXPECT_NE(lib_.tess_3d_get(tessellation, &tess3d), A3D_SUCCESS) << context_;
    }
    EXPECT_EQ(lib_.tess_base_get(nullptr, &base), A3D_SUCCESS) << context_;
    EXPECT_EQ(base.m_uiCoordSize, 0u) << context_;
    EXPECT_EQ(base.m_pdCoords, nullptr) << context_;
  }

  // Reads the index array as (normal, point) pairs and keeps point / 3 as the vertex number, so
  // six entries make one triangle. Each point must be a multiple of 3 below the coordinate count,
  // and each normal must be 0. On the first bad pair the mesh is dropped and a failure reported.
  // With 12 coordinates, entries 0,0, 0,3, 0,9 give vertices 0, 1, 3.
  void visit_mesh(const A3DTessBaseData& base, const A3DTess3DData& tess3d) {
    const A3DUns32 entries = tess3d.m_uiTriangulatedIndexSize;
    EXPECT_EQ(entries % 6, 0u) << context_;
    EXPECT_EQ(entries == 0, tess3d.m_puiTriangulatedIndexes == nullptr) << context_;
    LibraryMesh mesh;
    mesh.coordinates.assign(base.m_pdCoords, base.m_pdCoords + base.m_uiCoordSize);
    mesh.vertices.reserve(entries / 2);
    // i + 1 < entries keeps a trailing odd entry from reading past the array.
    for (A3DUns32 i = 0; i + 1 < entries; i += 2) {
      const A3DUns32 normal = tess3d.m_puiTriangulatedIndexes[i];
      const A3DUns32 point = tess3d.m_puiTriangulatedIndexes[i + 1];
      if (point % 3 != 0 || point >= base.m_uiCoordSize || normal != 0) {
        ADD_FAILURE() << context_ << ": entries " << normal << ", " << point << " with " << base.m_uiCoordSize
                      << " coordinates";
        return;
      }
      mesh.vertices.push_back(point / 3);
    }
    result_.meshes.push_back(std::move(mesh));
  }

  // References, not copies: both belong to the caller of walk_model_file.
  const RealA3DLib& lib_;
  const std::string& context_;
  // Counters and meshes gathered during the walk, moved out by walk_model_file.
  LibraryWalk result_;
};

}  // namespace

// RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL keeps
// the library's symbols from later loads. dlerror's text, or a fixed message when it has none,
// becomes the error. On a missing entry the module stays open until close.
bool RealA3DLib::open(std::string& error) {
  module = ::dlopen(kRealLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = ::dlerror();
    error = text ? text : "dlopen failed";
    return false;
  }
  return bind(module, "A3DDllGetVersion", get_version, error) && bind(module, "A3DDllInitialize", initialize, error) &&
         bind(module, "A3DDllTerminate", terminate, error) &&
         bind(module, "A3DAsmModelFileLoadFromFile", load, error) &&
         bind(module, "A3DAsmModelFileGet", model_file_get, error) &&
         bind(module, "A3DAsmModelFileDelete", model_file_delete, error) &&
         bind(module, "A3DAsmProductOccurrenceGet", occurrence_get, error) &&
         bind(module, "A3DAsmPartDefinitionGet", part_get, error) &&
         bind(module, "A3DRiRepresentationItemGet", item_get, error) &&
         bind(module, "A3DTessBaseGet", tess_base_get, error) && bind(module, "A3DEntityGetType", get_type, error) &&
         bind(module, "A3DTess3DGet", tess_3d_get, error) && bind(module, "A3DRiSetGet", set_get, error) &&
         bind(module, "A3DRiCoordinateSystemGet", coordinate_system_get, error) &&
         bind(module, "A3DMiscCartesianTransformationGet", cartesian_get, error) &&
         bind(module, "A3DMiscGeneralTransformationGet", general_get, error);
}

// Assigning a default object nulls every pointer, so a second call, or one before open, finds
// module null and skips dlclose.
void RealA3DLib::close() {
  if (module != nullptr) ::dlclose(module);
  *this = RealA3DLib{};
}

// Runs one walk and moves the results out before the walker is destroyed.
LibraryWalk walk_model_file(const RealA3DLib& lib, const A3DAsmModelFile* model_file, const std::string& context) {
  Walker walker(lib, context);
  walker.visit_model_file(model_file);
  return std::move(walker.result());
}

}  // namespace a3dlib_test
