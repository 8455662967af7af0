// The 3D library's interface as Veloxa uses it: the entry names in binding
// order, the signatures of the entries that are called, the data records they
// fill, the type codes and the status convention.
//
// Records: the caller zeroes a record and writes its size value into the
// leading 16-bit field; the size value names the record and is always the one
// below, whatever sizeof says. Fields keep their order; in a 32-bit build they
// sit at the byte offsets the library documents (checked below), in a 64-bit
// build pointers take 8 bytes and fields sit at their natural positions.
// Calling a Get entry again with a null entity and the same record releases it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::int32_t A3DStatus;
typedef std::int32_t A3DInt32;
typedef std::uint32_t A3DUns32;
typedef std::uint16_t A3DUns16;
typedef std::uint8_t A3DUns8;
typedef double A3DDouble;

// Entity handles are opaque pointers to objects the library owns.
typedef void A3DEntity;
typedef void A3DAsmModelFile;
typedef void A3DAsmProductOccurrence;
typedef void A3DAsmPartDefinition;
typedef void A3DRiRepresentationItem;
typedef void A3DRiSet;
typedef void A3DRiCoordinateSystem;
typedef void A3DTessBase;
typedef void A3DTess3D;
// A Cartesian (202) or a general (207) transformation; A3DEntityGetType tells which.
typedef void A3DMiscTransformation;
typedef void A3DMiscCartesianTransformation;
typedef void A3DMiscGeneralTransformation;
typedef void A3DRWParamsLoadData;

inline constexpr A3DStatus A3D_SUCCESS = 0;
// The status of a call that ran out of memory.
inline constexpr A3DStatus A3D_STATUS_OUT_OF_MEMORY = -10;

// Entity type codes.
inline constexpr A3DInt32 kA3DTypeTess3D = 172;
inline constexpr A3DInt32 kA3DTypeTess3DCompressed = 173;
inline constexpr A3DInt32 kA3DTypeTess3DWire = 175;
inline constexpr A3DInt32 kA3DTypeTessMarkup = 176;
inline constexpr A3DInt32 kA3DTypeMiscCartesianTransformation = 202;
inline constexpr A3DInt32 kA3DTypeMiscGeneralTransformation = 207;
inline constexpr A3DInt32 kA3DTypeRiSet = 239;
inline constexpr A3DInt32 kA3DTypeRiCoordinateSystem = 240;

// Cartesian transformation behaviour bit: the third axis is Y x X instead of X x Y.
inline constexpr A3DUns8 kA3DTransformationMirror = 0x04;

// Size values of the records.
inline constexpr A3DUns16 kA3DAsmModelFileDataSize = 24;
inline constexpr A3DUns16 kA3DAsmProductOccurrenceDataSize = 76;
inline constexpr A3DUns16 kA3DAsmPartDefinitionDataSize = 104;
inline constexpr A3DUns16 kA3DRiRepresentationItemDataSize = 12;
inline constexpr A3DUns16 kA3DTessBaseDataSize = 12;
inline constexpr A3DUns16 kA3DTess3DDataSize = 64;
inline constexpr A3DUns16 kA3DRiSetDataSize = 12;
inline constexpr A3DUns16 kA3DRiCoordinateSystemDataSize = 8;
inline constexpr A3DUns16 kA3DMiscCartesianTransformationDataSize = 104;
inline constexpr A3DUns16 kA3DMiscGeneralTransformationDataSize = 136;

struct A3DAsmModelFileData {
  A3DUns16 m_usStructSize;
  A3DUns8 m_aReserved[14];
  A3DUns32 m_uiPOccurrencesSize;               // number of root product occurrences
  A3DAsmProductOccurrence** m_ppPOccurrences;  // that many occurrence handles
};

struct A3DAsmProductOccurrenceData {
  A3DUns16 m_usStructSize;
  A3DUns32 m_uiPOccurrencesSize;               // number of child occurrences
  A3DAsmProductOccurrence** m_ppPOccurrences;  // that many child handles
  A3DAsmPartDefinition* m_pPart;               // or null
  A3DAsmProductOccurrence* m_pPrototype;       // or null
  A3DAsmProductOccurrence* m_pExternalData;    // or null
  A3DMiscTransformation* m_pLocation;          // byte 24: the placement in the parent, or null
  A3DUns8 m_aReserved[48];
};

struct A3DAsmPartDefinitionData {
  A3DUns16 m_usStructSize;
  A3DUns8 m_aReserved[78];
  A3DUns32 m_uiRepItemsSize;               // number of representation items
  A3DRiRepresentationItem** m_ppRepItems;  // that many item handles
  A3DUns8 m_aReservedTail[16];
};

struct A3DRiRepresentationItemData {
  A3DUns16 m_usStructSize;
  A3DTessBase* m_pTessBase;                    // or null
  A3DRiCoordinateSystem* m_pCoordinateSystem;  // byte 8: the local coordinate system, or null
};

// A set of representation items (type 239).
struct A3DRiSetData {
  A3DUns16 m_usStructSize;
  A3DUns32 m_uiRepItemsSize;               // number of items in the set
  A3DRiRepresentationItem** m_ppRepItems;  // that many item handles, in order
};

// A coordinate system (type 240).
struct A3DRiCoordinateSystemData {
  A3DUns16 m_usStructSize;
  A3DMiscTransformation* m_pTransformation;  // its placement
};

struct A3DVector3dData {
  A3DDouble m_dX;
  A3DDouble m_dY;
  A3DDouble m_dZ;
};

// The matrix has the columns X * scale.x, Y * scale.y, Z * scale.z and the
// origin, with Z = X x Y (Y x X with the mirror bit); the bottom row is 0 0 0 1.
struct A3DMiscCartesianTransformationData {
  A3DUns16 m_usStructSize;
  A3DUns8 m_ucBehaviour;  // which parts were stored; kA3DTransformationMirror
  A3DUns8 m_aReserved[5];
  A3DVector3dData m_sOrigin;
  A3DVector3dData m_sXVector;
  A3DVector3dData m_sYVector;
  A3DVector3dData m_sScale;  // per axis, uniform scale included
};

struct A3DMiscGeneralTransformationData {
  A3DUns16 m_usStructSize;
  A3DUns8 m_aReserved[6];
  A3DDouble m_adCoeff[16];  // the 4x4 matrix column by column; translation in 12..14
};

struct A3DTessBaseData {
  A3DUns16 m_usStructSize;
  A3DUns32 m_uiCoordSize;  // number of doubles, three per point
  A3DDouble* m_pdCoords;
};

struct A3DTess3DData {
  A3DUns16 m_usStructSize;
  A3DUns8 m_aReserved[22];
  A3DUns32 m_uiTriangulatedIndexSize;  // six per triangle: (normal, point) x 3
  A3DUns32* m_puiTriangulatedIndexes;  // point entries are positions in the coordinates
  A3DUns8 m_aReservedTail[32];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(A3DAsmModelFileData) == 24 && offsetof(A3DAsmModelFileData, m_uiPOccurrencesSize) == 16 &&
              offsetof(A3DAsmModelFileData, m_ppPOccurrences) == 20);
static_assert(sizeof(A3DAsmProductOccurrenceData) == 76 &&
              offsetof(A3DAsmProductOccurrenceData, m_uiPOccurrencesSize) == 4 &&
              offsetof(A3DAsmProductOccurrenceData, m_ppPOccurrences) == 8 &&
              offsetof(A3DAsmProductOccurrenceData, m_pPart) == 12 &&
              offsetof(A3DAsmProductOccurrenceData, m_pPrototype) == 16 &&
              offsetof(A3DAsmProductOccurrenceData, m_pExternalData) == 20 &&
              offsetof(A3DAsmProductOccurrenceData, m_pLocation) == 24);
static_assert(sizeof(A3DAsmPartDefinitionData) == 104 && offsetof(A3DAsmPartDefinitionData, m_uiRepItemsSize) == 80 &&
              offsetof(A3DAsmPartDefinitionData, m_ppRepItems) == 84);
static_assert(sizeof(A3DRiRepresentationItemData) == 12 && offsetof(A3DRiRepresentationItemData, m_pTessBase) == 4 &&
              offsetof(A3DRiRepresentationItemData, m_pCoordinateSystem) == 8);
static_assert(sizeof(A3DRiSetData) == 12 && offsetof(A3DRiSetData, m_uiRepItemsSize) == 4 &&
              offsetof(A3DRiSetData, m_ppRepItems) == 8);
static_assert(sizeof(A3DRiCoordinateSystemData) == 8 && offsetof(A3DRiCoordinateSystemData, m_pTransformation) == 4);
static_assert(sizeof(A3DTessBaseData) == 12 && offsetof(A3DTessBaseData, m_uiCoordSize) == 4 &&
              offsetof(A3DTessBaseData, m_pdCoords) == 8);
static_assert(sizeof(A3DTess3DData) == 64 && offsetof(A3DTess3DData, m_uiTriangulatedIndexSize) == 24 &&
              offsetof(A3DTess3DData, m_puiTriangulatedIndexes) == 28);
#endif
// The transformation records hold no pointers: one layout for every build.
static_assert(sizeof(A3DMiscCartesianTransformationData) == 104 &&
              offsetof(A3DMiscCartesianTransformationData, m_ucBehaviour) == 2 &&
              offsetof(A3DMiscCartesianTransformationData, m_sOrigin) == 8 &&
              offsetof(A3DMiscCartesianTransformationData, m_sXVector) == 32 &&
              offsetof(A3DMiscCartesianTransformationData, m_sYVector) == 56 &&
              offsetof(A3DMiscCartesianTransformationData, m_sScale) == 80);
static_assert(sizeof(A3DMiscGeneralTransformationData) == 136 &&
              offsetof(A3DMiscGeneralTransformationData, m_adCoeff) == 8);

// Signatures of the entries that Veloxa calls.
extern "C" {
typedef A3DStatus (*PFA3DDllGetVersion)(A3DInt32* major, A3DInt32* minor);
typedef A3DStatus (*PFA3DDllInitialize)(A3DInt32 major, A3DInt32 minor);
typedef A3DStatus (*PFA3DDllTerminate)();
typedef A3DStatus (*PFA3DAsmModelFileLoadFromFile)(const char* path, const A3DRWParamsLoadData* params,
                                                   A3DAsmModelFile** model_file);
typedef A3DStatus (*PFA3DAsmModelFileGet)(const A3DAsmModelFile* model_file, A3DAsmModelFileData* data);
typedef A3DStatus (*PFA3DAsmModelFileDelete)(A3DAsmModelFile* model_file);
typedef A3DStatus (*PFA3DAsmProductOccurrenceGet)(const A3DAsmProductOccurrence* occurrence,
                                                  A3DAsmProductOccurrenceData* data);
typedef A3DStatus (*PFA3DAsmPartDefinitionGet)(const A3DAsmPartDefinition* part, A3DAsmPartDefinitionData* data);
typedef A3DStatus (*PFA3DRiRepresentationItemGet)(const A3DRiRepresentationItem* item,
                                                  A3DRiRepresentationItemData* data);
typedef A3DStatus (*PFA3DTessBaseGet)(const A3DTessBase* tessellation, A3DTessBaseData* data);
typedef A3DStatus (*PFA3DEntityGetType)(const A3DEntity* entity, A3DInt32* type);
typedef A3DStatus (*PFA3DTess3DGet)(const A3DTess3D* tessellation, A3DTess3DData* data);
typedef A3DStatus (*PFA3DRiSetGet)(const A3DRiSet* set, A3DRiSetData* data);
typedef A3DStatus (*PFA3DRiCoordinateSystemGet)(const A3DRiCoordinateSystem* coordinate_system,
                                                A3DRiCoordinateSystemData* data);
typedef A3DStatus (*PFA3DMiscCartesianTransformationGet)(const A3DMiscCartesianTransformation* transformation,
                                                         A3DMiscCartesianTransformationData* data);
typedef A3DStatus (*PFA3DMiscGeneralTransformationGet)(const A3DMiscGeneralTransformation* transformation,
                                                       A3DMiscGeneralTransformationData* data);
}

// The library's entry names, in binding order.
inline constexpr std::size_t kA3DEntryCount = 199;
inline constexpr const char* kA3DEntryNames[kA3DEntryCount] = {
    "A3DXXXGet",
    "A3DXXXCreate",
    "A3DDllInitialize",
    "A3DDllTerminate",
    "A3DDllGetVersion",
    "A3DDllSetOutputFunctions",
    "A3DDllSetProgressFunctions",
    "A3DDllSetAllocationFunctions",
    "A3DEntityGetType",
    "A3DEntityIsBaseWithGraphicsType",
    "A3DEntityIsBaseType",
    "A3DDllActivateXMLTrace",
    "A3DMiscGeneralTransformationGet",
    "A3DMiscGeneralTransformationCreate",
    "A3DMiscCartesianTransformationGet",
    "A3DMiscCartesianTransformationCreate",
    "A3DMiscEntityReferenceGet",
    "A3DMiscEntityReferenceCreate",
    "A3DMiscEntityReferenceSet",
    "A3DMiscReferenceOnTopologyGet",
    "A3DMiscReferenceOnTopologyCreate",
    "A3DMiscUTF8ToUnicode",
    "A3DMiscUnicodeToUTF8",
    "A3DCrvNurbsGet",
    "A3DCrvNurbsCreate",
    "A3DCrvBaseGetAsNurbs",
    "A3DCrvLineGet",
    "A3DCrvLineCreate",
    "A3DCrvCircleGet",
    "A3DCrvCircleCreate",
    "A3DCrvEllipseGet",
    "A3DCrvEllipseCreate",
    "A3DCrvParabolaGet",
    "A3DCrvParabolaCreate",
    "A3DCrvHyperbolaGet",
    "A3DCrvHyperbolaCreate",
    "A3DCrvPolyLineGet",
    "A3DCrvPolyLineCreate",
    "A3DCrvCompositeGet",
    "A3DCrvCompositeCreate",
    "A3DCrvEquationGet",
    "A3DCrvEquationCreate",
    "A3DCrvTransformGet",
    "A3DCrvTransformCreate",
    "A3DCrvOnSurfGet",
    "A3DCrvOnSurfCreate",
    "A3DCrvOffsetGet",
    "A3DCrvOffsetCreate",
    "A3DCrvHelixGet",
    "A3DCrvHelixCreate",
    "A3DCrvIntersectionGet",
    "A3DCrvIntersectionCreate",
    "A3DCrvBlend02BoundaryGet",
    "A3DCrvBlend02BoundaryCreate",
    "A3DSurfNurbsGet",
    "A3DSurfNurbsCreate",
    "A3DSurfBaseGetAsNurbs",
    "A3DSurfSphereGet",
    "A3DSurfSphereCreate",
    "A3DSurfCylinderGet",
    "A3DSurfCylinderCreate",
    "A3DSurfTorusGet",
    "A3DSurfTorusCreate",
    "A3DSurfRevolutionGet",
    "A3DSurfRevolutionCreate",
    "A3DSurfExtrusionGet",
    "A3DSurfExtrusionCreate",
    "A3DSurfOffsetGet",
    "A3DSurfOffsetCreate",
    "A3DSurfPlaneGet",
    "A3DSurfPlaneCreate",
    "A3DSurfBlend01Get",
    "A3DSurfBlend01Create",
    "A3DSurfBlend02Get",
    "A3DSurfBlend02Create",
    "A3DSurfBlend03Get",
    "A3DSurfBlend03Create",
    "A3DSurfConeGet",
    "A3DSurfConeCreate",
    "A3DSurfCylindricalGet",
    "A3DSurfCylindricalCreate",
    "A3DSurfRuledGet",
    "A3DSurfRuledCreate",
    "A3DSurfPipeGet",
    "A3DSurfPipeCreate",
    "A3DSurfTransformGet",
    "A3DSurfTransformCreate",
    "A3DSurfFromCurvesGet",
    "A3DSurfFromCurvesCreate",
    "A3DTessBaseGet",
    "A3DTessBaseSet",
    "A3DTess3DGet",
    "A3DTess3DCreate",
    "A3DTess3DWireGet",
    "A3DTess3DWireCreate",
    "A3DTessMarkupGet",
    "A3DTessMarkupCreate",
    "A3DGraphicsGet",
    "A3DGraphicsCreate",
    "A3DGlobalGetGraphStyleData",
    "A3DGlobalInsertGraphStyle",
    "A3DGlobalGetGraphRgbColorData",
    "A3DGlobalInsertGraphRgbColor",
    "A3DGlobalGetGraphLinePatternData",
    "A3DGlobalInsertGraphLinePattern",
    "A3DGlobalGetGraphMaterialData",
    "A3DGlobalInsertGraphMaterial",
    "A3DGlobalGetGraphPictureData",
    "A3DGlobalInsertGraphPicture",
    "A3DGlobalGetGraphDottingPatternData",
    "A3DGlobalInsertGraphDottingPattern",
    "A3DGlobalGetGraphHatchingPatternData",
    "A3DGlobalInsertGraphHatchingPattern",
    "A3DGlobalGetGraphSolidPatternData",
    "A3DGlobalInsertGraphSolidPattern",
    "A3DGlobalGetGraphVPicturePatternData",
    "A3DGlobalInsertGraphVPicturePattern",
    "A3DGraphCameraGet",
    "A3DGraphCameraCreate",
    "A3DGraphAmbientLightGet",
    "A3DGraphAmbientLightCreate",
    "A3DGraphPointLightGet",
    "A3DGraphPointLightCreate",
    "A3DGraphSpotLightGet",
    "A3DGraphSpotLightCreate",
    "A3DGraphDirectionalLightGet",
    "A3DGraphDirectionalLightCreate",
    "A3DGraphSceneDisplayParametersGet",
    "A3DGraphSceneDisplayParametersCreate",
    "A3DMiscCascadedAttributesCreate",
    "A3DMiscCascadedAttributesDelete",
    "A3DMiscCascadedAttributesGet",
    "A3DMiscCascadedAttributesPush",
    "A3DMiscCascadedAttributesPushTessFace",
    "A3DAsmModelFileLoadFromFile",
    "A3DAsmModelFileWriteToFile",
    "A3DAsmModelFileGet",
    "A3DAsmModelFileCreate",
    "A3DAsmModelFileDelete",
    "A3DAsmProductOccurrenceGet",
    "A3DAsmProductOccurrenceCreate",
    "A3DAsmProductOccurrenceSetProductPrototype",
    "A3DAsmPartDefinitionGet",
    "A3DAsmPartDefinitionCreate",
    "A3DAsmFilterGet",
    "A3DAsmFilterCreate",
    "A3DRiRepresentationItemGet",
    "A3DRiRepresentationItemSet",
    "A3DRiSetGet",
    "A3DRiSetCreate",
    "A3DRiPointSetGet",
    "A3DRiPointSetCreate",
    "A3DRiDirectionGet",
    "A3DRiDirectionCreate",
    "A3DRiCoordinateSystemGet",
    "A3DRiCoordinateSystemCreate",
    "A3DRiCurveGet",
    "A3DRiCurveCreate",
    "A3DRiPlaneGet",
    "A3DRiPlaneCreate",
    "A3DRiBrepModelGet",
    "A3DRiBrepModelCreate",
    "A3DRiPolyBrepModelGet",
    "A3DRiPolyBrepModelCreate",
    "A3DRiPolyWireGet",
    "A3DRiPolyWireCreate",
    "A3DRootBaseGet",
    "A3DRootBaseSet",
    "A3DRootBaseWithGraphicsGet",
    "A3DRootBaseWithGraphicsSet",
    "A3DMiscAttributeGet",
    "A3DMiscAttributeCreate",
    "A3DTopoBodyGet",
    "A3DTopoBodySet",
    "A3DTopoContextGet",
    "A3DTopoContextCreate",
    "A3DTopoSingleWireBodyGet",
    "A3DTopoSingleWireBodyCreate",
    "A3DTopoBrepDataGet",
    "A3DTopoBrepDataCreate",
    "A3DTopoConnexGet",
    "A3DTopoConnexCreate",
    "A3DTopoShellGet",
    "A3DTopoShellCreate",
    "A3DTopoFaceGet",
    "A3DTopoFaceCreate",
    "A3DTopoLoopGet",
    "A3DTopoLoopCreate",
    "A3DTopoCoEdgeGet",
    "A3DTopoCoEdgeCreate",
    "A3DTopoCoEdgeSetNeighbour",
    "A3DTopoEdgeGet",
    "A3DTopoEdgeCreate",
    "A3DTopoWireEdgeGet",
    "A3DTopoWireEdgeCreate",
    "A3DTopoUniqueVertexGet",
    "A3DTopoUniqueVertexCreate",
    "A3DTopoMultipleVertexGet",
    "A3DTopoMultipleVertexCreate",
};
