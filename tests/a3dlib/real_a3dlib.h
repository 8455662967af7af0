// The built 3D library, opened by its full path (a bare name would find the
// scripted stand-in beside the test executables), with its called entries.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "A3DSDK.h"

namespace a3dlib_test {

// A record zeroed and stamped with a size value, as a caller hands it to a Get.
template <typename Record>
Record prepared(A3DUns16 size_value) {
  Record record;
  std::memset(&record, 0, sizeof record);
  record.m_usStructSize = size_value;
  return record;
}

inline const std::string kRealLibraryPath = std::string(VELOXA_BIN_DIR) + "/A3DLIB.so";

struct RealA3DLib {
  void* module = nullptr;
  PFA3DDllGetVersion get_version = nullptr;
  PFA3DDllInitialize initialize = nullptr;
  PFA3DDllTerminate terminate = nullptr;
  PFA3DAsmModelFileLoadFromFile load = nullptr;
  PFA3DAsmModelFileGet model_file_get = nullptr;
  PFA3DAsmModelFileDelete model_file_delete = nullptr;
  PFA3DAsmProductOccurrenceGet occurrence_get = nullptr;
  PFA3DAsmPartDefinitionGet part_get = nullptr;
  PFA3DRiRepresentationItemGet item_get = nullptr;
  PFA3DTessBaseGet tess_base_get = nullptr;
  PFA3DEntityGetType get_type = nullptr;
  PFA3DTess3DGet tess_3d_get = nullptr;
  PFA3DRiSetGet set_get = nullptr;
  PFA3DRiCoordinateSystemGet coordinate_system_get = nullptr;
  PFA3DMiscCartesianTransformationGet cartesian_get = nullptr;
  PFA3DMiscGeneralTransformationGet general_get = nullptr;

  // Opens the library and binds the entries; false with a message on failure.
  bool open(std::string& error);
  void close();
};

// What a walk through the library gives for one triangle tessellation.
struct LibraryMesh {
  std::vector<double> coordinates;
  std::vector<std::uint32_t> vertices;  // three vertex numbers per triangle
};

struct LibraryWalk {
  std::vector<LibraryMesh> meshes;
  std::uint64_t occurrences = 0;
  std::uint64_t items = 0;  // set members included
  std::uint64_t locations = 0;
  std::uint64_t coordinate_systems = 0;
  std::uint64_t wire_tessellations = 0;
  std::uint64_t markup_tessellations = 0;
  std::uint64_t items_without_tessellation = 0;
};

// Walks every link of a model file (root occurrences; for each occurrence its
// location, prototype, external data, children, then its part's items; for
// each item its coordinate system, tessellation and the items of a set),
// checking on the way every record, type code and index entry against what
// the library promises, and releasing every record. Non-fatal failures are
// reported through gtest with `context`.
LibraryWalk walk_model_file(const RealA3DLib& lib, const A3DAsmModelFile* model_file, const std::string& context);

}  // namespace a3dlib_test
