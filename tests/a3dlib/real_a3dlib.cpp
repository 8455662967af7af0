#include "real_a3dlib.h"

#include <cmath>
#include <cstring>

#include "status.h"

namespace a3dlib_test {
namespace {

template <typename Entry>
bool Bind(void* module, const char* name, Entry& entry, std::string& error) {
  entry = reinterpret_cast<Entry>(::dlsym(module, name));
  if (entry == nullptr) error = std::string("missing entry ") + name;
  return entry != nullptr;
}

class Walker {
 public:
  Walker(const RealA3DLib& lib, const std::string& context) : lib_(lib), context_(context) {}

  void ModelFile(const A3DAsmModelFile* model_file) {
    ExpectType(model_file, 301);
    auto data = Prepared<A3DAsmModelFileData>(kA3DAsmModelFileDataSize);
    ASSERT_EQ(lib_.ModelFileGet(model_file, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiPOccurrencesSize == 0, data.m_ppPOccurrences == nullptr) << context_;
    for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize; ++i) Occurrence(data.m_ppPOccurrences[i], 1);
    EXPECT_EQ(lib_.ModelFileGet(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiPOccurrencesSize, 0u) << context_;
    EXPECT_EQ(data.m_ppPOccurrences, nullptr) << context_;
  }

  LibraryWalk& result() { return result_; }

 private:
  void ExpectType(const A3DEntity* entity, A3DInt32 expected) {
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.GetType(entity, &type), A3D_SUCCESS) << context_;
    EXPECT_EQ(type, expected) << context_;
  }

  void Occurrence(const A3DAsmProductOccurrence* occurrence, unsigned depth) {
    ASSERT_LT(depth, 600u) << context_ << ": occurrences nested too deeply";
    ++result_.occurrences;
    ExpectType(occurrence, 310);
    auto data = Prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
    ASSERT_EQ(lib_.OccurrenceGet(occurrence, &data), A3D_SUCCESS) << context_;
    if (data.m_pLocation) {
      ++result_.locations;
      Transformation(data.m_pLocation);
    }
    if (data.m_pPrototype) Occurrence(data.m_pPrototype, depth + 1);
    if (data.m_pExternalData) Occurrence(data.m_pExternalData, depth + 1);
    for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize; ++i) Occurrence(data.m_ppPOccurrences[i], depth + 1);
    if (data.m_pPart) Part(data.m_pPart);
    EXPECT_EQ(lib_.OccurrenceGet(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiPOccurrencesSize, 0u) << context_;
    EXPECT_TRUE(!data.m_ppPOccurrences && !data.m_pPart && !data.m_pPrototype && !data.m_pExternalData &&
                !data.m_pLocation)
        << context_;
  }

  // A Cartesian or general transformation: its record, finite values, and the
  // other kind's entry refusing it.
  void Transformation(const A3DMiscTransformation* transformation) {
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.GetType(transformation, &type), A3D_SUCCESS) << context_;
    auto cartesian = Prepared<A3DMiscCartesianTransformationData>(kA3DMiscCartesianTransformationDataSize);
    auto general = Prepared<A3DMiscGeneralTransformationData>(kA3DMiscGeneralTransformationDataSize);
    if (type == kA3DTypeMiscCartesianTransformation) {
      ASSERT_EQ(lib_.CartesianGet(transformation, &cartesian), A3D_SUCCESS) << context_;
      for (const A3DVector3dData* v :
           {&cartesian.m_sOrigin, &cartesian.m_sXVector, &cartesian.m_sYVector, &cartesian.m_sScale})
        EXPECT_TRUE(std::isfinite(v->m_dX) && std::isfinite(v->m_dY) && std::isfinite(v->m_dZ)) << context_;
      EXPECT_EQ(lib_.CartesianGet(nullptr, &cartesian), A3D_SUCCESS) << context_;
      EXPECT_EQ(cartesian.m_sScale.m_dX, 0) << context_ << ": released";
      EXPECT_NE(lib_.GeneralGet(transformation, &general), A3D_SUCCESS) << context_;
    } else {
      ASSERT_EQ(type, kA3DTypeMiscGeneralTransformation) << context_;
      ASSERT_EQ(lib_.GeneralGet(transformation, &general), A3D_SUCCESS) << context_;
      for (A3DDouble c : general.m_adCoeff) EXPECT_TRUE(std::isfinite(c)) << context_;
      EXPECT_EQ(lib_.GeneralGet(nullptr, &general), A3D_SUCCESS) << context_;
      EXPECT_EQ(general.m_adCoeff[15], 0) << context_ << ": released";
      EXPECT_NE(lib_.CartesianGet(transformation, &cartesian), A3D_SUCCESS) << context_;
    }
  }

  void CoordinateSystem(const A3DRiCoordinateSystem* coordinate_system) {
    ++result_.coordinate_systems;
    ExpectType(coordinate_system, kA3DTypeRiCoordinateSystem);
    auto data = Prepared<A3DRiCoordinateSystemData>(kA3DRiCoordinateSystemDataSize);
    ASSERT_EQ(lib_.CoordinateSystemGet(coordinate_system, &data), A3D_SUCCESS) << context_;
    EXPECT_NE(data.m_pTransformation, nullptr) << context_;
    if (data.m_pTransformation) Transformation(data.m_pTransformation);
    EXPECT_EQ(lib_.CoordinateSystemGet(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_pTransformation, nullptr) << context_;
  }

  void Part(const A3DAsmPartDefinition* part) {
    ExpectType(part, 311);
    auto data = Prepared<A3DAsmPartDefinitionData>(kA3DAsmPartDefinitionDataSize);
    ASSERT_EQ(lib_.PartGet(part, &data), A3D_SUCCESS) << context_;
    for (A3DUns32 i = 0; i < data.m_uiRepItemsSize; ++i) Item(data.m_ppRepItems[i]);
    EXPECT_EQ(lib_.PartGet(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_uiRepItemsSize, 0u) << context_;
    EXPECT_EQ(data.m_ppRepItems, nullptr) << context_;
  }

  void Item(const A3DRiRepresentationItem* item, unsigned depth = 0) {
    ASSERT_LT(depth, 100u) << context_ << ": sets nested too deeply";
    ++result_.items;
    A3DInt32 item_type = 0;
    EXPECT_EQ(lib_.GetType(item, &item_type), A3D_SUCCESS) << context_;
    EXPECT_TRUE(item_type >= 232 && item_type <= 240) << context_ << ": item type " << item_type;
    auto data = Prepared<A3DRiRepresentationItemData>(kA3DRiRepresentationItemDataSize);
    ASSERT_EQ(lib_.ItemGet(item, &data), A3D_SUCCESS) << context_;
    if (data.m_pCoordinateSystem) CoordinateSystem(data.m_pCoordinateSystem);
    if (data.m_pTessBase == nullptr)
      ++result_.items_without_tessellation;
    else
      Tessellation(data.m_pTessBase);
    auto set = Prepared<A3DRiSetData>(kA3DRiSetDataSize);
    if (item_type == kA3DTypeRiSet) {
      ASSERT_EQ(lib_.SetGet(item, &set), A3D_SUCCESS) << context_;
      EXPECT_EQ(set.m_uiRepItemsSize == 0, set.m_ppRepItems == nullptr) << context_;
      for (A3DUns32 i = 0; i < set.m_uiRepItemsSize; ++i) Item(set.m_ppRepItems[i], depth + 1);
      EXPECT_EQ(lib_.SetGet(nullptr, &set), A3D_SUCCESS) << context_;
      EXPECT_TRUE(set.m_uiRepItemsSize == 0 && set.m_ppRepItems == nullptr) << context_;
    } else {
      EXPECT_EQ(lib_.SetGet(item, &set), a3dlib::kStatusWrongEntityType)
          << context_ << ": a set record of item type " << item_type;
    }
    EXPECT_EQ(lib_.ItemGet(nullptr, &data), A3D_SUCCESS) << context_;
    EXPECT_EQ(data.m_pTessBase, nullptr) << context_;
    EXPECT_EQ(data.m_pCoordinateSystem, nullptr) << context_;
  }

  void Tessellation(const A3DTessBase* tessellation) {
    auto base = Prepared<A3DTessBaseData>(kA3DTessBaseDataSize);
    ASSERT_EQ(lib_.TessBaseGet(tessellation, &base), A3D_SUCCESS) << context_;
    EXPECT_EQ(base.m_uiCoordSize == 0, base.m_pdCoords == nullptr) << context_;
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.GetType(tessellation, &type), A3D_SUCCESS) << context_;
    auto tess3d = Prepared<A3DTess3DData>(kA3DTess3DDataSize);
    if (type == kA3DTypeTess3D) {
      ASSERT_EQ(lib_.Tess3DGet(tessellation, &tess3d), A3D_SUCCESS) << context_;
      Mesh(base, tess3d);
      EXPECT_EQ(lib_.Tess3DGet(nullptr, &tess3d), A3D_SUCCESS) << context_;
      EXPECT_EQ(tess3d.m_uiTriangulatedIndexSize, 0u) << context_;
      EXPECT_EQ(tess3d.m_puiTriangulatedIndexes, nullptr) << context_;
    } else {
      EXPECT_TRUE(type == kA3DTypeTess3DWire || type == kA3DTypeTessMarkup) << context_ << ": type " << type;
      ++(type == kA3DTypeTess3DWire ? result_.wire_tessellations : result_.markup_tessellations);
      EXPECT_NE(lib_.Tess3DGet(tessellation, &tess3d), A3D_SUCCESS) << context_;
    }
    EXPECT_EQ(lib_.TessBaseGet(nullptr, &base), A3D_SUCCESS) << context_;
    EXPECT_EQ(base.m_uiCoordSize, 0u) << context_;
    EXPECT_EQ(base.m_pdCoords, nullptr) << context_;
  }

  void Mesh(const A3DTessBaseData& base, const A3DTess3DData& tess3d) {
    const A3DUns32 entries = tess3d.m_uiTriangulatedIndexSize;
    EXPECT_EQ(entries % 6, 0u) << context_;
    EXPECT_EQ(entries == 0, tess3d.m_puiTriangulatedIndexes == nullptr) << context_;
    LibraryMesh mesh;
    mesh.coordinates.assign(base.m_pdCoords, base.m_pdCoords + base.m_uiCoordSize);
    mesh.vertices.reserve(entries / 2);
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

  const RealA3DLib& lib_;
  const std::string& context_;
  LibraryWalk result_;
};

}  // namespace

bool RealA3DLib::Open(std::string& error) {
  module = ::dlopen(kRealLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = ::dlerror();
    error = text ? text : "dlopen failed";
    return false;
  }
  return Bind(module, "A3DDllGetVersion", GetVersion, error) && Bind(module, "A3DDllInitialize", Initialize, error) &&
         Bind(module, "A3DDllTerminate", Terminate, error) &&
         Bind(module, "A3DAsmModelFileLoadFromFile", Load, error) &&
         Bind(module, "A3DAsmModelFileGet", ModelFileGet, error) &&
         Bind(module, "A3DAsmModelFileDelete", Delete, error) &&
         Bind(module, "A3DAsmProductOccurrenceGet", OccurrenceGet, error) &&
         Bind(module, "A3DAsmPartDefinitionGet", PartGet, error) &&
         Bind(module, "A3DRiRepresentationItemGet", ItemGet, error) &&
         Bind(module, "A3DTessBaseGet", TessBaseGet, error) && Bind(module, "A3DEntityGetType", GetType, error) &&
         Bind(module, "A3DTess3DGet", Tess3DGet, error) && Bind(module, "A3DRiSetGet", SetGet, error) &&
         Bind(module, "A3DRiCoordinateSystemGet", CoordinateSystemGet, error) &&
         Bind(module, "A3DMiscCartesianTransformationGet", CartesianGet, error) &&
         Bind(module, "A3DMiscGeneralTransformationGet", GeneralGet, error);
}

void RealA3DLib::Close() {
  if (module != nullptr) ::dlclose(module);
  *this = RealA3DLib{};
}

LibraryWalk WalkModelFile(const RealA3DLib& lib, const A3DAsmModelFile* model_file, const std::string& context) {
  Walker walker(lib, context);
  walker.ModelFile(model_file);
  return std::move(walker.result());
}

}  // namespace a3dlib_test
