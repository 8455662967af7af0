// The exported entries of the 3D library, over the PRC reader.
//
// Records: the caller zeroes a record and writes its size value; an entry
// refuses a record with another size value. Calling a Get entry with a null
// entity and a filled record releases it: arrays the library allocated for it
// are freed and its counts and pointers are zeroed. Arrays that are part of a
// model file (handle lists, coordinates) stay valid until that model file is
// deleted; they are read-only to the caller.
//
// No exception leaves an entry: each one maps what went wrong to a status.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "A3DSDK.h"
#include "brepmesh/exact_tessellation.h"
#include "library.h"
#include "prc/reader.h"
#include "status.h"

#define A3DLIB_ENTRY extern "C" __attribute__((visibility("default")))

namespace a3dlib {
namespace {

constexpr std::size_t kMaxRecordCount = std::numeric_limits<A3DUns32>::max();

// Runs an entry's body with the library locked, turning exceptions into statuses.
template <typename Body>
A3DStatus guarded(Body&& body) noexcept {
  try {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    return body(lib);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  } catch (const std::length_error&) {
    return kStatusTooLarge;
  } catch (...) {
    return kStatusInternalError;
  }
}

template <typename Record>
A3DStatus check_record(const Record* record, A3DUns16 size_value) {
  if (record == nullptr) return kStatusInvalidArgument;
  if (record->m_usStructSize != size_value) return kStatusWrongRecordSize;
  return A3D_SUCCESS;
}

// The live entity of `kind` behind `handle`.
A3DStatus resolve(const Library& lib, const void* handle, EntityKind kind, const Entity*& entity,
                  const ModelFile*& model_file) {
  if (!lib.initialised()) return kStatusNotInitialised;
  entity = lib.resolve(handle, &model_file);
  if (entity == nullptr) return kStatusInvalidEntity;
  if (entity->kind != kind) return kStatusWrongEntityType;
  return A3D_SUCCESS;
}

// Runs `body` on the live entity of `kind` behind `handle`, with the library
// locked; any failure to resolve it is the entry's status.
template <typename Body>
A3DStatus with_entity(const void* handle, EntityKind kind, Body&& body) noexcept {
  return guarded([&](Library& lib) {
    const Entity* entity = nullptr;
    const ModelFile* file = nullptr;
    if (const A3DStatus status = resolve(lib, handle, kind, entity, file); status != A3D_SUCCESS) return status;
    return body(lib, *entity, *file);
  });
}

// The whole file, or the status of why it cannot be read. Only regular files
// are read, so a device or pipe cannot make the read unbounded.
A3DStatus read_file(const char* path, std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (!file) return kStatusCannotReadFile;
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return kStatusCannotReadFile;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
    return kStatusCannotReadFile;
  return A3D_SUCCESS;
}

const prc::Tessellation& tessellation_of(const Entity& entity) {
  return *static_cast<const prc::Tessellation*>(entity.object);
}

const prc::RepresentationItem& item_of(const Entity& entity) {
  return *static_cast<const prc::RepresentationItem*>(entity.object);
}

const prc::Transformation& transformation_of(const Entity& entity) {
  return *static_cast<const prc::Transformation*>(entity.object);
}

// What a transformation is presented as: general (207) when stored so, or
// when it is Cartesian with parts the Cartesian record cannot carry
// (non-orthogonal axes, a homogeneous part).
A3DInt32 presented_type(const prc::Transformation& t) {
  constexpr std::uint8_t kGeneralOnly = prc::Transformation::kNonOrthogonal | prc::Transformation::kHomogeneous;
  if (t.type == prc::type::kCartesianTransformation && !(t.behaviour & kGeneralOnly))
    return kA3DTypeMiscCartesianTransformation;
  return kA3DTypeMiscGeneralTransformation;
}

A3DVector3dData vector(const std::array<double, 3>& v) {
  return {v[0], v[1], v[2]};
}

// Clears everything after the size value (the release of a record that holds
// no arrays).
template <typename Record>
void zero_record(Record& record) {
  const A3DUns16 size_value = record.m_usStructSize;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.m_usStructSize = size_value;
}

}  // namespace
}  // namespace a3dlib

using namespace a3dlib;

A3DLIB_ENTRY A3DStatus A3DDllGetVersion(A3DInt32* major, A3DInt32* minor) {
  if (major == nullptr || minor == nullptr) return kStatusInvalidArgument;
  *major = kVersionMajor;
  *minor = kVersionMinor;
  return A3D_SUCCESS;
}

// Accepts the version this library reports and every earlier minor version of
// the same major version. Initialising an initialised library changes nothing.
A3DLIB_ENTRY A3DStatus A3DDllInitialize(A3DInt32 major, A3DInt32 minor) {
  if (major != kVersionMajor || minor < 0 || minor > kVersionMinor) return kStatusIncompatibleVersion;
  return guarded([](Library& lib) {
    lib.initialise();
    return A3D_SUCCESS;
  });
}

// Deletes every model file still loaded; their handles are refused afterwards.
A3DLIB_ENTRY A3DStatus A3DDllTerminate() {
  return guarded([](Library& lib) {
    if (!lib.initialised()) return kStatusNotInitialised;
    lib.terminate();
    return A3D_SUCCESS;
  });
}

// The library has no load options: `params` is not read, null or not.
A3DLIB_ENTRY A3DStatus A3DAsmModelFileLoadFromFile(const char* path, const A3DRWParamsLoadData* /*params*/,
                                                   A3DAsmModelFile** model_file) {
  if (model_file == nullptr) return kStatusInvalidArgument;
  *model_file = nullptr;
  if (path == nullptr || *path == '\0') return kStatusInvalidArgument;
  const A3DStatus ready = guarded([](Library& lib) { return lib.initialised() ? A3D_SUCCESS : kStatusNotInitialised; });
  if (ready != A3D_SUCCESS) return ready;

  // Reading and parsing happen outside the lock; whatever fails is freed here.
  std::unique_ptr<prc::Model> model;
  try {
    std::vector<std::uint8_t> bytes;
    if (const A3DStatus read = read_file(path, bytes); read != A3D_SUCCESS) return read;
    prc::LoadResult result = prc::load_model(std::span<const std::uint8_t>(bytes));
    if (!result) return result.error().out_of_memory ? kStatusOutOfMemory : kStatusInvalidFile;
    model = result.take_model();
    // Items with exact geometry and no tessellation get one meshed from it,
    // as a tessellation of type 172 like those stored in files.
    brepmesh::tessellate_exact_geometry(*model);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  } catch (...) {
    return kStatusInternalError;
  }

  return guarded([&](Library& lib) {
    if (!lib.initialised()) return kStatusNotInitialised;
    try {
      *model_file = lib.add_model_file(std::move(model)).handle();
    } catch (const InconsistentModel&) {
      return kStatusInvalidFile;
    }
    return A3D_SUCCESS;
  });
}

A3DLIB_ENTRY A3DStatus A3DAsmModelFileGet(const A3DAsmModelFile* model_file, A3DAsmModelFileData* data) {
  if (const A3DStatus status = check_record(data, kA3DAsmModelFileDataSize); status != A3D_SUCCESS) return status;
  if (model_file == nullptr) {
    data->m_uiPOccurrencesSize = 0;
    data->m_ppPOccurrences = nullptr;
    return A3D_SUCCESS;
  }
  return with_entity(model_file, EntityKind::ModelFile, [&](Library&, const Entity& entity, const ModelFile& file) {
    data->m_uiPOccurrencesSize = entity.links_count;
    data->m_ppPOccurrences = entity.links_count ? const_cast<A3DAsmProductOccurrence**>(file.links(entity)) : nullptr;
    return A3D_SUCCESS;
  });
}

A3DLIB_ENTRY A3DStatus A3DAsmModelFileDelete(A3DAsmModelFile* model_file) {
  return with_entity(model_file, EntityKind::ModelFile, [&](Library& lib, const Entity&, const ModelFile& file) {
    lib.delete_model_file(file);
    return A3D_SUCCESS;
  });
}

A3DLIB_ENTRY A3DStatus A3DAsmProductOccurrenceGet(const A3DAsmProductOccurrence* occurrence,
                                                  A3DAsmProductOccurrenceData* data) {
  if (const A3DStatus status = check_record(data, kA3DAsmProductOccurrenceDataSize); status != A3D_SUCCESS)
    return status;
  if (occurrence == nullptr) {
    data->m_uiPOccurrencesSize = 0;
    data->m_ppPOccurrences = nullptr;
    data->m_pPart = nullptr;
    data->m_pPrototype = nullptr;
    data->m_pExternalData = nullptr;
    data->m_pLocation = nullptr;
    return A3D_SUCCESS;
  }
  return with_entity(
      occurrence, EntityKind::ProductOccurrence, [&](Library&, const Entity& entity, const ModelFile& file) {
        A3DEntity* const* links = file.links(entity);
        const A3DUns32 children = entity.links_count - kOccurrenceFirstChildLink;
        data->m_uiPOccurrencesSize = children;
        data->m_ppPOccurrences =
            children ? const_cast<A3DAsmProductOccurrence**>(links + kOccurrenceFirstChildLink) : nullptr;
        data->m_pPart = links[kOccurrencePartLink];
        data->m_pPrototype = links[kOccurrencePrototypeLink];
        data->m_pExternalData = links[kOccurrenceExternalDataLink];
        data->m_pLocation = links[kOccurrenceLocationLink];
        return A3D_SUCCESS;
      });
}

A3DLIB_ENTRY A3DStatus A3DAsmPartDefinitionGet(const A3DAsmPartDefinition* part, A3DAsmPartDefinitionData* data) {
  if (const A3DStatus status = check_record(data, kA3DAsmPartDefinitionDataSize); status != A3D_SUCCESS) return status;
  if (part == nullptr) {
    data->m_uiRepItemsSize = 0;
    data->m_ppRepItems = nullptr;
    return A3D_SUCCESS;
  }
  return with_entity(part, EntityKind::PartDefinition, [&](Library&, const Entity& entity, const ModelFile& file) {
    data->m_uiRepItemsSize = entity.links_count;
    data->m_ppRepItems = entity.links_count ? const_cast<A3DRiRepresentationItem**>(file.links(entity)) : nullptr;
    return A3D_SUCCESS;
  });
}

A3DLIB_ENTRY A3DStatus A3DRiRepresentationItemGet(const A3DRiRepresentationItem* item,
                                                  A3DRiRepresentationItemData* data) {
  if (const A3DStatus status = check_record(data, kA3DRiRepresentationItemDataSize); status != A3D_SUCCESS)
    return status;
  if (item == nullptr) {
    data->m_pTessBase = nullptr;
    data->m_pCoordinateSystem = nullptr;
    return A3D_SUCCESS;
  }
  return with_entity(item, EntityKind::RepresentationItem, [&](Library&, const Entity& entity, const ModelFile& file) {
    data->m_pTessBase = file.links(entity)[kItemTessellationLink];
    data->m_pCoordinateSystem = file.links(entity)[kItemCoordinateSystemLink];
    return A3D_SUCCESS;
  });
}

// The items of a set, in stored order.
A3DLIB_ENTRY A3DStatus A3DRiSetGet(const A3DRiSet* set, A3DRiSetData* data) {
  if (const A3DStatus status = check_record(data, kA3DRiSetDataSize); status != A3D_SUCCESS) return status;
  if (set == nullptr) {
    data->m_uiRepItemsSize = 0;
    data->m_ppRepItems = nullptr;
    return A3D_SUCCESS;
  }
  return with_entity(set, EntityKind::RepresentationItem, [&](Library&, const Entity& entity, const ModelFile& file) {
    if (item_of(entity).type != prc::type::kSet) return kStatusWrongEntityType;
    const A3DUns32 members = entity.links_count - kItemFirstMemberLink;
    data->m_uiRepItemsSize = members;
    data->m_ppRepItems =
        members ? const_cast<A3DRiRepresentationItem**>(file.links(entity) + kItemFirstMemberLink) : nullptr;
    return A3D_SUCCESS;
  });
}

A3DLIB_ENTRY A3DStatus A3DRiCoordinateSystemGet(const A3DRiCoordinateSystem* coordinate_system,
                                                A3DRiCoordinateSystemData* data) {
  if (const A3DStatus status = check_record(data, kA3DRiCoordinateSystemDataSize); status != A3D_SUCCESS) return status;
  if (coordinate_system == nullptr) {
    data->m_pTransformation = nullptr;
    return A3D_SUCCESS;
  }
  return with_entity(coordinate_system, EntityKind::RepresentationItem,
                     [&](Library&, const Entity& entity, const ModelFile& file) {
                       if (item_of(entity).type != prc::type::kCoordinateSystem) return kStatusWrongEntityType;
                       data->m_pTransformation = file.links(entity)[kItemTransformationLink];
                       return A3D_SUCCESS;
                     });
}

// A Cartesian transformation whose record can say it: no non-orthogonal axes
// and no homogeneous part (those are presented as general transformations).
A3DLIB_ENTRY A3DStatus A3DMiscCartesianTransformationGet(const A3DMiscCartesianTransformation* transformation,
                                                         A3DMiscCartesianTransformationData* data) {
  if (const A3DStatus status = check_record(data, kA3DMiscCartesianTransformationDataSize); status != A3D_SUCCESS)
    return status;
  if (transformation == nullptr) {
    zero_record(*data);
    return A3D_SUCCESS;
  }
  return with_entity(transformation, EntityKind::Transformation, [&](Library&, const Entity& entity, const ModelFile&) {
    const prc::Transformation& t = transformation_of(entity);
    if (presented_type(t) != kA3DTypeMiscCartesianTransformation) return kStatusWrongEntityType;
    data->m_ucBehaviour = t.behaviour;
    data->m_sOrigin = vector(t.origin);
    data->m_sXVector = vector(t.x_axis);
    data->m_sYVector = vector(t.y_axis);
    data->m_sScale = vector({t.scale[0] * t.uniform_scale, t.scale[1] * t.uniform_scale, t.scale[2] * t.uniform_scale});
    return A3D_SUCCESS;
  });
}

A3DLIB_ENTRY A3DStatus A3DMiscGeneralTransformationGet(const A3DMiscGeneralTransformation* transformation,
                                                       A3DMiscGeneralTransformationData* data) {
  if (const A3DStatus status = check_record(data, kA3DMiscGeneralTransformationDataSize); status != A3D_SUCCESS)
    return status;
  if (transformation == nullptr) {
    zero_record(*data);
    return A3D_SUCCESS;
  }
  return with_entity(transformation, EntityKind::Transformation, [&](Library&, const Entity& entity, const ModelFile&) {
    const prc::Transformation& t = transformation_of(entity);
    if (presented_type(t) != kA3DTypeMiscGeneralTransformation) return kStatusWrongEntityType;
    const std::array<double, 16> matrix = t.matrix();
    std::copy(matrix.begin(), matrix.end(), data->m_adCoeff);
    return A3D_SUCCESS;
  });
}

// Any tessellation: its coordinates, three doubles per point.
A3DLIB_ENTRY A3DStatus A3DTessBaseGet(const A3DTessBase* tessellation, A3DTessBaseData* data) {
  if (const A3DStatus status = check_record(data, kA3DTessBaseDataSize); status != A3D_SUCCESS) return status;
  if (tessellation == nullptr) {
    data->m_uiCoordSize = 0;
    data->m_pdCoords = nullptr;
    return A3D_SUCCESS;
  }
  return with_entity(tessellation, EntityKind::Tessellation, [&](Library&, const Entity& entity, const ModelFile&) {
    const std::vector<double>& coordinates = tessellation_of(entity).coordinates;
    if (coordinates.size() > kMaxRecordCount) return kStatusTooLarge;
    data->m_uiCoordSize = static_cast<A3DUns32>(coordinates.size());
    data->m_pdCoords = coordinates.empty() ? nullptr : const_cast<A3DDouble*>(coordinates.data());
    return A3D_SUCCESS;
  });
}

// Triangle tessellations, stored (172) or highly compressed (173), are both
// 3D tessellations (172); wire tessellations are 175, markup 176. Other
// entities report the type of what they are.
A3DLIB_ENTRY A3DStatus A3DEntityGetType(const A3DEntity* entity, A3DInt32* type) {
  if (type == nullptr) return kStatusInvalidArgument;
  return guarded([&](Library& lib) {
    if (!lib.initialised()) return kStatusNotInitialised;
    const Entity* found = lib.resolve(entity);
    if (found == nullptr) return kStatusInvalidEntity;
    switch (found->kind) {
      case EntityKind::ModelFile:
        *type = kTypeModelFile;
        break;
      case EntityKind::ProductOccurrence:
        *type = kTypeProductOccurrence;
        break;
      case EntityKind::PartDefinition:
        *type = kTypePartDefinition;
        break;
      case EntityKind::RepresentationItem:
        *type = static_cast<A3DInt32>(static_cast<const prc::RepresentationItem*>(found->object)->type);
        break;
      case EntityKind::Tessellation: {
        const prc::Tessellation& t = tessellation_of(*found);
        *type = t.is_triangle_tessellation() ? kA3DTypeTess3D : static_cast<A3DInt32>(t.type);
        break;
      }
      case EntityKind::Transformation:
        *type = presented_type(transformation_of(*found));
        break;
    }
    return A3D_SUCCESS;
  });
}

// The triangles of a triangle tessellation, six entries per triangle: for each
// corner a normal position (0: normals are not kept) and the position of the
// corner's x coordinate in the coordinate array. Fans and strips arrive
// expanded from the reader; texture entries are not part of it.
A3DLIB_ENTRY A3DStatus A3DTess3DGet(const A3DTess3D* tessellation, A3DTess3DData* data) {
  if (const A3DStatus status = check_record(data, kA3DTess3DDataSize); status != A3D_SUCCESS) return status;
  if (tessellation == nullptr) {
    const A3DUns32* issued = data->m_puiTriangulatedIndexes;
    data->m_uiTriangulatedIndexSize = 0;
    data->m_puiTriangulatedIndexes = nullptr;
    if (issued == nullptr) return A3D_SUCCESS;
    return guarded([&](Library& lib) { return lib.release_array(issued) ? A3D_SUCCESS : kStatusUnknownArray; });
  }
  return with_entity(tessellation, EntityKind::Tessellation,
                     [&](Library& lib, const Entity& entity, const ModelFile& file) {
                       const prc::Tessellation& t = tessellation_of(entity);
                       if (!t.is_triangle_tessellation()) return kStatusWrongEntityType;
                       // Two entries per corner; a corner's position 3v is below the coordinate count.
                       if (t.triangles.size() > kMaxRecordCount / 2 || t.coordinates.size() > kMaxRecordCount)
                         return kStatusTooLarge;
                       const std::size_t count = 2 * t.triangles.size();
                       A3DUns32* entries = nullptr;
                       if (count != 0) {
                         auto array = std::make_unique_for_overwrite<A3DUns32[]>(count);
                         A3DUns32* out = array.get();
                         for (const std::uint32_t vertex : t.triangles) {
                           *out++ = 0;
                           *out++ = 3 * vertex;
                         }
                         entries = lib.issue_array(file.serial(), std::move(array));
                       }
                       data->m_uiTriangulatedIndexSize = static_cast<A3DUns32>(count);
                       data->m_puiTriangulatedIndexes = entries;
                       return A3D_SUCCESS;
                     });
}
