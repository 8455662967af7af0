// The scripted 3D library's exports: the 199 entry names. The entries the
// plug-in calls play the script of the control block (scripted_a3d.h); every
// other entry reports an unexpected call. Built with SCRIPTED_A3D_PARTIAL it
// leaves out A3DXXXGet, A3DDllGetVersion, A3DTess3DGet and
// A3DTopoMultipleVertexCreate, the first and last names of the list and two
// called ones.
#include "scripted_a3d.h"
#include "windows.h"

namespace {

// Runs when the shared object is loaded, before the plug-in can look up any entry, so each load
// gets its own number in the control block and starts uninitialised.
__attribute__((constructor)) void on_load() {
  scripted_a3d::library_loaded();
}
// Runs when the shared object is unloaded and reports work left unfinished: no terminate, records
// still held, or a model file still loaded. The script stays in the control block, so a test can
// read these problems after the unload.
__attribute__((destructor)) void OnUnload() {
  scripted_a3d::library_unloaded();
}

}  // namespace

// Defines an exported C-linkage function with no parameters that fails through
// scripted_a3d::unexpected, which notes the stringised name as an unexpected call and logs it. C
// linkage makes the symbol the bare name, so a lookup by the entry name finds it.
#define UNCALLED_ENTRY(name)                \
  extern "C" VX_EXPORT A3DStatus name() {   \
    return scripted_a3d::unexpected(#name); \
  }
#ifdef SCRIPTED_A3D_PARTIAL
// In the partial build an optional entry expands to nothing, so the name is missing from the
// exports and a lookup of it finds nothing.
#define OPTIONAL_ENTRY(name)
#else
// In the full build an optional entry is an ordinary uncalled entry that reports an unexpected
// call.
#define OPTIONAL_ENTRY(name) UNCALLED_ENTRY(name)
#endif

// One line per name, joined by backslash continuations into a single macro; adding a name means
// adding a line with a trailing backslash, except after the last. Names that the plug-in calls
// must not appear here, because each has its own scripted definition below and a second one would
// clash.
#define SCRIPTED_A3D_UNCALLED_ENTRIES                        \
  OPTIONAL_ENTRY(A3DXXXGet)                                  \
  UNCALLED_ENTRY(A3DXXXCreate)                               \
  UNCALLED_ENTRY(A3DDllSetOutputFunctions)                   \
  UNCALLED_ENTRY(A3DDllSetProgressFunctions)                 \
  UNCALLED_ENTRY(A3DDllSetAllocationFunctions)               \
  UNCALLED_ENTRY(A3DEntityIsBaseWithGraphicsType)            \
  UNCALLED_ENTRY(A3DEntityIsBaseType)                        \
  UNCALLED_ENTRY(A3DDllActivateXMLTrace)                     \
  UNCALLED_ENTRY(A3DMiscGeneralTransformationCreate)         \
  UNCALLED_ENTRY(A3DMiscCartesianTransformationCreate)       \
  UNCALLED_ENTRY(A3DMiscEntityReferenceGet)                  \
  UNCALLED_ENTRY(A3DMiscEntityReferenceCreate)               \
  UNCALLED_ENTRY(A3DMiscEntityReferenceSet)                  \
  UNCALLED_ENTRY(A3DMiscReferenceOnTopologyGet)              \
  UNCALLED_ENTRY(A3DMiscReferenceOnTopologyCreate)           \
  UNCALLED_ENTRY(A3DMiscUTF8ToUnicode)                       \
  UNCALLED_ENTRY(A3DMiscUnicodeToUTF8)                       \
  UNCALLED_ENTRY(A3DCrvNurbsGet)                             \
  UNCALLED_ENTRY(A3DCrvNurbsCreate)                          \
  UNCALLED_ENTRY(A3DCrvBaseGetAsNurbs)                       \
  UNCALLED_ENTRY(A3DCrvLineGet)                              \
  UNCALLED_ENTRY(A3DCrvLineCreate)                           \
  UNCALLED_ENTRY(A3DCrvCircleGet)                            \
  UNCALLED_ENTRY(A3DCrvCircleCreate)                         \
  UNCALLED_ENTRY(A3DCrvEllipseGet)                           \
  UNCALLED_ENTRY(A3DCrvEllipseCreate)                        \
  UNCALLED_ENTRY(A3DCrvParabolaGet)                          \
  UNCALLED_ENTRY(A3DCrvParabolaCreate)                       \
  UNCALLED_ENTRY(A3DCrvHyperbolaGet)                         \
  UNCALLED_ENTRY(A3DCrvHyperbolaCreate)                      \
  UNCALLED_ENTRY(A3DCrvPolyLineGet)                          \
  UNCALLED_ENTRY(A3DCrvPolyLineCreate)                       \
  UNCALLED_ENTRY(A3DCrvCompositeGet)                         \
  UNCALLED_ENTRY(A3DCrvCompositeCreate)                      \
  UNCALLED_ENTRY(A3DCrvEquationGet)                          \
  UNCALLED_ENTRY(A3DCrvEquationCreate)                       \
  UNCALLED_ENTRY(A3DCrvTransformGet)                         \
  UNCALLED_ENTRY(A3DCrvTransformCreate)                      \
  UNCALLED_ENTRY(A3DCrvOnSurfGet)                            \
  UNCALLED_ENTRY(A3DCrvOnSurfCreate)                         \
  UNCALLED_ENTRY(A3DCrvOffsetGet)                            \
  UNCALLED_ENTRY(A3DCrvOffsetCreate)                         \
  UNCALLED_ENTRY(A3DCrvHelixGet)                             \
  UNCALLED_ENTRY(A3DCrvHelixCreate)                          \
  UNCALLED_ENTRY(A3DCrvIntersectionGet)                      \
  UNCALLED_ENTRY(A3DCrvIntersectionCreate)                   \
  UNCALLED_ENTRY(A3DCrvBlend02BoundaryGet)                   \
  UNCALLED_ENTRY(A3DCrvBlend02BoundaryCreate)                \
  UNCALLED_ENTRY(A3DSurfNurbsGet)                            \
  UNCALLED_ENTRY(A3DSurfNurbsCreate)                         \
  UNCALLED_ENTRY(A3DSurfBaseGetAsNurbs)                      \
  UNCALLED_ENTRY(A3DSurfSphereGet)                           \
  UNCALLED_ENTRY(A3DSurfSphereCreate)                        \
  UNCALLED_ENTRY(A3DSurfCylinderGet)                         \
  UNCALLED_ENTRY(A3DSurfCylinderCreate)                      \
  UNCALLED_ENTRY(A3DSurfTorusGet)                            \
  UNCALLED_ENTRY(A3DSurfTorusCreate)                         \
  UNCALLED_ENTRY(A3DSurfRevolutionGet)                       \
  UNCALLED_ENTRY(A3DSurfRevolutionCreate)                    \
  UNCALLED_ENTRY(A3DSurfExtrusionGet)                        \
  UNCALLED_ENTRY(A3DSurfExtrusionCreate)                     \
  UNCALLED_ENTRY(A3DSurfOffsetGet)                           \
  UNCALLED_ENTRY(A3DSurfOffsetCreate)                        \
  UNCALLED_ENTRY(A3DSurfPlaneGet)                            \
  UNCALLED_ENTRY(A3DSurfPlaneCreate)                         \
  UNCALLED_ENTRY(A3DSurfBlend01Get)                          \
  UNCALLED_ENTRY(A3DSurfBlend01Create)                       \
  UNCALLED_ENTRY(A3DSurfBlend02Get)                          \
  UNCALLED_ENTRY(A3DSurfBlend02Create)                       \
  UNCALLED_ENTRY(A3DSurfBlend03Get)                          \
  UNCALLED_ENTRY(A3DSurfBlend03Create)                       \
  UNCALLED_ENTRY(A3DSurfConeGet)                             \
  UNCALLED_ENTRY(A3DSurfConeCreate)                          \
  UNCALLED_ENTRY(A3DSurfCylindricalGet)                      \
  UNCALLED_ENTRY(A3DSurfCylindricalCreate)                   \
  UNCALLED_ENTRY(A3DSurfRuledGet)                            \
  UNCALLED_ENTRY(A3DSurfRuledCreate)                         \
  UNCALLED_ENTRY(A3DSurfPipeGet)                             \
  UNCALLED_ENTRY(A3DSurfPipeCreate)                          \
  UNCALLED_ENTRY(A3DSurfTransformGet)                        \
  UNCALLED_ENTRY(A3DSurfTransformCreate)                     \
  UNCALLED_ENTRY(A3DSurfFromCurvesGet)                       \
  UNCALLED_ENTRY(A3DSurfFromCurvesCreate)                    \
  UNCALLED_ENTRY(A3DTessBaseSet)                             \
  UNCALLED_ENTRY(A3DTess3DCreate)                            \
  UNCALLED_ENTRY(A3DTess3DWireGet)                           \
  UNCALLED_ENTRY(A3DTess3DWireCreate)                        \
  UNCALLED_ENTRY(A3DTessMarkupGet)                           \
  UNCALLED_ENTRY(A3DTessMarkupCreate)                        \
  UNCALLED_ENTRY(A3DGraphicsGet)                             \
  UNCALLED_ENTRY(A3DGraphicsCreate)                          \
  UNCALLED_ENTRY(A3DGlobalGetGraphStyleData)                 \
  UNCALLED_ENTRY(A3DGlobalInsertGraphStyle)                  \
  UNCALLED_ENTRY(A3DGlobalGetGraphRgbColorData)              \
  UNCALLED_ENTRY(A3DGlobalInsertGraphRgbColor)               \
  UNCALLED_ENTRY(A3DGlobalGetGraphLinePatternData)           \
  UNCALLED_ENTRY(A3DGlobalInsertGraphLinePattern)            \
  UNCALLED_ENTRY(A3DGlobalGetGraphMaterialData)              \
  UNCALLED_ENTRY(A3DGlobalInsertGraphMaterial)               \
  UNCALLED_ENTRY(A3DGlobalGetGraphPictureData)               \
  UNCALLED_ENTRY(A3DGlobalInsertGraphPicture)                \
  UNCALLED_ENTRY(A3DGlobalGetGraphDottingPatternData)        \
  UNCALLED_ENTRY(A3DGlobalInsertGraphDottingPattern)         \
  UNCALLED_ENTRY(A3DGlobalGetGraphHatchingPatternData)       \
  UNCALLED_ENTRY(A3DGlobalInsertGraphHatchingPattern)        \
  UNCALLED_ENTRY(A3DGlobalGetGraphSolidPatternData)          \
  UNCALLED_ENTRY(A3DGlobalInsertGraphSolidPattern)           \
  UNCALLED_ENTRY(A3DGlobalGetGraphVPicturePatternData)       \
  UNCALLED_ENTRY(A3DGlobalInsertGraphVPicturePattern)        \
  UNCALLED_ENTRY(A3DGraphCameraGet)                          \
  UNCALLED_ENTRY(A3DGraphCameraCreate)                       \
  UNCALLED_ENTRY(A3DGraphAmbientLightGet)                    \
  UNCALLED_ENTRY(A3DGraphAmbientLightCreate)                 \
  UNCALLED_ENTRY(A3DGraphPointLightGet)                      \
  UNCALLED_ENTRY(A3DGraphPointLightCreate)                   \
  UNCALLED_ENTRY(A3DGraphSpotLightGet)                       \
  UNCALLED_ENTRY(A3DGraphSpotLightCreate)                    \
  UNCALLED_ENTRY(A3DGraphDirectionalLightGet)                \
  UNCALLED_ENTRY(A3DGraphDirectionalLightCreate)             \
  UNCALLED_ENTRY(A3DGraphSceneDisplayParametersGet)          \
  UNCALLED_ENTRY(A3DGraphSceneDisplayParametersCreate)       \
  UNCALLED_ENTRY(A3DMiscCascadedAttributesCreate)            \
  UNCALLED_ENTRY(A3DMiscCascadedAttributesDelete)            \
  UNCALLED_ENTRY(A3DMiscCascadedAttributesGet)               \
  UNCALLED_ENTRY(A3DMiscCascadedAttributesPush)              \
  UNCALLED_ENTRY(A3DMiscCascadedAttributesPushTessFace)      \
  UNCALLED_ENTRY(A3DAsmModelFileWriteToFile)                 \
  UNCALLED_ENTRY(A3DAsmModelFileCreate)                      \
  UNCALLED_ENTRY(A3DAsmProductOccurrenceCreate)              \
  UNCALLED_ENTRY(A3DAsmProductOccurrenceSetProductPrototype) \
  UNCALLED_ENTRY(A3DAsmPartDefinitionCreate)                 \
  UNCALLED_ENTRY(A3DAsmFilterGet)                            \
  UNCALLED_ENTRY(A3DAsmFilterCreate)                         \
  UNCALLED_ENTRY(A3DRiRepresentationItemSet)                 \
  UNCALLED_ENTRY(A3DRiSetCreate)                             \
  UNCALLED_ENTRY(A3DRiPointSetGet)                           \
  UNCALLED_ENTRY(A3DRiPointSetCreate)                        \
  UNCALLED_ENTRY(A3DRiDirectionGet)                          \
  UNCALLED_ENTRY(A3DRiDirectionCreate)                       \
  UNCALLED_ENTRY(A3DRiCoordinateSystemCreate)                \
  UNCALLED_ENTRY(A3DRiCurveGet)                              \
  UNCALLED_ENTRY(A3DRiCurveCreate)                           \
  UNCALLED_ENTRY(A3DRiPlaneGet)                              \
  UNCALLED_ENTRY(A3DRiPlaneCreate)                           \
  UNCALLED_ENTRY(A3DRiBrepModelGet)                          \
  UNCALLED_ENTRY(A3DRiBrepModelCreate)                       \
  UNCALLED_ENTRY(A3DRiPolyBrepModelGet)                      \
  UNCALLED_ENTRY(A3DRiPolyBrepModelCreate)                   \
  UNCALLED_ENTRY(A3DRiPolyWireGet)                           \
  UNCALLED_ENTRY(A3DRiPolyWireCreate)                        \
  UNCALLED_ENTRY(A3DRootBaseGet)                             \
  UNCALLED_ENTRY(A3DRootBaseSet)                             \
  UNCALLED_ENTRY(A3DRootBaseWithGraphicsGet)                 \
  UNCALLED_ENTRY(A3DRootBaseWithGraphicsSet)                 \
  UNCALLED_ENTRY(A3DMiscAttributeGet)                        \
  UNCALLED_ENTRY(A3DMiscAttributeCreate)                     \
  UNCALLED_ENTRY(A3DTopoBodyGet)                             \
  UNCALLED_ENTRY(A3DTopoBodySet)                             \
  UNCALLED_ENTRY(A3DTopoContextGet)                          \
  UNCALLED_ENTRY(A3DTopoContextCreate)                       \
  UNCALLED_ENTRY(A3DTopoSingleWireBodyGet)                   \
  UNCALLED_ENTRY(A3DTopoSingleWireBodyCreate)                \
  UNCALLED_ENTRY(A3DTopoBrepDataGet)                         \
  UNCALLED_ENTRY(A3DTopoBrepDataCreate)                      \
  UNCALLED_ENTRY(A3DTopoConnexGet)                           \
  UNCALLED_ENTRY(A3DTopoConnexCreate)                        \
  UNCALLED_ENTRY(A3DTopoShellGet)                            \
  UNCALLED_ENTRY(A3DTopoShellCreate)                         \
  UNCALLED_ENTRY(A3DTopoFaceGet)                             \
  UNCALLED_ENTRY(A3DTopoFaceCreate)                          \
  UNCALLED_ENTRY(A3DTopoLoopGet)                             \
  UNCALLED_ENTRY(A3DTopoLoopCreate)                          \
  UNCALLED_ENTRY(A3DTopoCoEdgeGet)                           \
  UNCALLED_ENTRY(A3DTopoCoEdgeCreate)                        \
  UNCALLED_ENTRY(A3DTopoCoEdgeSetNeighbour)                  \
  UNCALLED_ENTRY(A3DTopoEdgeGet)                             \
  UNCALLED_ENTRY(A3DTopoEdgeCreate)                          \
  UNCALLED_ENTRY(A3DTopoWireEdgeGet)                         \
  UNCALLED_ENTRY(A3DTopoWireEdgeCreate)                      \
  UNCALLED_ENTRY(A3DTopoUniqueVertexGet)                     \
  UNCALLED_ENTRY(A3DTopoUniqueVertexCreate)                  \
  UNCALLED_ENTRY(A3DTopoMultipleVertexGet)                   \
  OPTIONAL_ENTRY(A3DTopoMultipleVertexCreate)

// Expanding the list here, outside the anonymous namespace, gives each uncalled entry external
// linkage so it is exported.
SCRIPTED_A3D_UNCALLED_ENTRIES

extern "C" {

#ifndef SCRIPTED_A3D_PARTIAL
// Left out of the partial build. Writes the scripted major and minor unless writes_version is
// false, and succeeds either way.
VX_EXPORT A3DStatus A3DDllGetVersion(A3DInt32* major, A3DInt32* minor) {
  return scripted_a3d::dll_get_version(major, minor);
}
#endif

// Marks the library initialised only when the scripted initialize_status is success; it returns
// that status and logs the requested major and minor.
VX_EXPORT A3DStatus A3DDllInitialize(A3DInt32 major, A3DInt32 minor) {
  return scripted_a3d::dll_initialize(major, minor);
}

// Always succeeds and clears the initialised flag, noting a problem if the library was not
// initialised, records are still held or a model file is still loaded.
VX_EXPORT A3DStatus A3DDllTerminate() {
  return scripted_a3d::dll_terminate();
}

// Checks the handle as an item or a transformation when it is one, otherwise as a tessellation,
// then writes its scripted type unless the entity is scripted to fail.
VX_EXPORT A3DStatus A3DEntityGetType(const A3DEntity* entity, A3DInt32* type) {
  return scripted_a3d::entity_get_type(entity, type);
}

// Records the path and the file's bytes, then hands out the next scripted model file or the empty
// one; load parameters other than null and an output not preset to null are noted.
VX_EXPORT A3DStatus A3DAsmModelFileLoadFromFile(const char* path, const A3DRWParamsLoadData* params,
                                                A3DAsmModelFile** model_file) {
  return scripted_a3d::model_file_load_from_file(path, params, model_file);
}

// Takes away one load of the model file; it fails when the model file has no loads left, and it
// notes records still held.
VX_EXPORT A3DStatus A3DAsmModelFileDelete(A3DAsmModelFile* model_file) {
  return scripted_a3d::model_file_delete(model_file);
}

// Like every Get below, it needs a zeroed record with the right size value. A null handle releases
// the last record this entry filled, poisoning it and freeing the copied root occurrence array.
VX_EXPORT A3DStatus A3DAsmModelFileGet(const A3DAsmModelFile* model_file, A3DAsmModelFileData* data) {
  return scripted_a3d::model_file_get(model_file, data);
}

// Copies the child occurrences into held memory, while part, prototype, external data and location
// point straight at scripted entities.
VX_EXPORT A3DStatus A3DAsmProductOccurrenceGet(const A3DAsmProductOccurrence* occurrence,
                                               A3DAsmProductOccurrenceData* data) {
  return scripted_a3d::product_occurrence_get(occurrence, data);
}

// Returns the part's items as a copied array, freed at its release.
VX_EXPORT A3DStatus A3DAsmPartDefinitionGet(const A3DAsmPartDefinition* part, A3DAsmPartDefinitionData* data) {
  return scripted_a3d::part_definition_get(part, data);
}

// Fills only the tessellation and coordinate system pointers, so its release has no copied memory
// to free.
VX_EXPORT A3DStatus A3DRiRepresentationItemGet(const A3DRiRepresentationItem* item, A3DRiRepresentationItemData* data) {
  return scripted_a3d::representation_item_get(item, data);
}

// Accepts any item handle, notes when the item is not a set, and copies its members.
VX_EXPORT A3DStatus A3DRiSetGet(const A3DRiSet* set, A3DRiSetData* data) {
  return scripted_a3d::ri_set_get(set, data);
}

// Accepts any item handle, notes when it is not a coordinate system, and fills its transformation.
VX_EXPORT A3DStatus A3DRiCoordinateSystemGet(const A3DRiCoordinateSystem* coordinate_system,
                                             A3DRiCoordinateSystemData* data) {
  return scripted_a3d::ri_coordinate_system_get(coordinate_system, data);
}

// Fills from the 12 scripted values when the entity is Cartesian; otherwise it notes a problem and
// leaves the record zeroed but held.
VX_EXPORT A3DStatus A3DMiscCartesianTransformationGet(const A3DMiscCartesianTransformation* transformation,
                                                      A3DMiscCartesianTransformationData* data) {
  return scripted_a3d::cartesian_transformation_get(transformation, data);
}

// Copies the 16 coefficients when the entity is a general transformation; otherwise it leaves the
// record zeroed but held.
VX_EXPORT A3DStatus A3DMiscGeneralTransformationGet(const A3DMiscGeneralTransformation* transformation,
                                                    A3DMiscGeneralTransformationData* data) {
  return scripted_a3d::general_transformation_get(transformation, data);
}

// Accepts any tessellation handle and copies its coordinates into held memory.
VX_EXPORT A3DStatus A3DTessBaseGet(const A3DTessBase* tessellation, A3DTessBaseData* data) {
  return scripted_a3d::tess_base_get(tessellation, data);
}

#ifndef SCRIPTED_A3D_PARTIAL
// Left out of the partial build; copies the triangulated indices and notes a tessellation whose
// type is not 3D.
VX_EXPORT A3DStatus A3DTess3DGet(const A3DTess3D* tessellation, A3DTess3DData* data) {
  return scripted_a3d::tess_3d_get(tessellation, data);
}
#endif

}  // extern "C"
