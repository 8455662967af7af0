#pragma once

// What the loader and the meshing module (built with Open CASCADE) exchange.
// Both are built together from these headers, so C++ types cross the
// boundary; only the entry's name has C linkage, for dlsym.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "prc/brep.h"

namespace brepmesh {

struct MeshSettings {
  // Largest distance of a triangle from its surface, as a fraction of the
  // body's size (the diagonal of the box around it).
  double relative_deflection = 0;
  double angular_deflection = 0;  // largest angle between neighbouring triangles, radians
};

// The triangles of one body, welded where faces meet, every triangle facing
// out of its face.
struct BodyMesh {
  std::vector<double> coordinates;       // x y z per vertex
  std::vector<std::uint32_t> triangles;  // three vertex numbers per triangle
  std::uint64_t faces_meshed = 0;
  // Faces left out, by reason, e.g. "of kind blend02" -> 2.
  std::map<std::string, std::uint64_t> faces_left_out;
  // Processor seconds spent building the shapes (conversion, repair), in the
  // mesher alone, and reading the triangles back.
  double seconds_building = 0;
  double seconds_meshing = 0;
  double seconds_reading = 0;
};

using MeshBodyFunction = void (*)(const prc::brep::Body& body, const MeshSettings& settings, BodyMesh& mesh);

inline constexpr const char* kMeshBodySymbol = "veloxa_mesh_body";
inline constexpr const char* kModuleFileName = "libveloxa_occt_mesher.so";

}  // namespace brepmesh
