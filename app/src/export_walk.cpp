/*
 * Runs the 3D library's model conversion the way an export does and measures the result.
 * ExportWalker loads and initialises the library on the first walk and, when destroyed, terminates
 * and unloads it. walk_bytes writes PRC data to a temporary file and passes it to walk_file, which
 * converts it into meshes and has measure() fill in the totals and box. A failure returns a result
 * with stops set and the library's LastError text. The remaining functions format totals and boxes
 * as JSON fragments or text.
 */
#include "export_walk.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "a3d/a3d_library.h"
#include "extract/model_traversal.h"

namespace vxapp {
namespace {

ExportResult stopped(std::string error) {
  ExportResult result;
  result.stops = true;
  result.error = std::move(error);
  return result;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Counts and box of the meshes, from the single-precision vertices they hold.
void measure(ExportResult& result) {
  for (int i = 0; i < result.meshes.Count(); ++i) {
    const ON_Mesh& mesh = result.meshes[i];
    ++result.totals.triangle_meshes;
    result.totals.triangles += static_cast<std::uint64_t>(mesh.FaceCount());
    result.totals.vertices += static_cast<std::uint64_t>(mesh.VertexCount());
    for (int v = 0; v < mesh.VertexCount(); ++v) {
      const double p[3] = {mesh.m_V[v].x, mesh.m_V[v].y, mesh.m_V[v].z};
      for (int k = 0; k < 3; ++k) {
        // While the box is empty, the first vertex sets both corners; after that, each axis only
        // widens.
        result.box.min[k] = result.box.empty ? p[k] : std::min(result.box.min[k], p[k]);
        result.box.max[k] = result.box.empty ? p[k] : std::max(result.box.max[k], p[k]);
      }
      result.box.empty = false;
    }
  }
}

}  // namespace

void WorldBox::add(const WorldBox& other) {
  if (other.empty) return;
  for (int k = 0; k < 3; ++k) {
    min[k] = empty ? other.min[k] : std::min(min[k], other.min[k]);
    max[k] = empty ? other.max[k] : std::max(max[k], other.max[k]);
  }
  empty = false;
}

ExportWalker::~ExportWalker() {
  if (initialised_) TerminateA3DLibrary();
  if (module_ != nullptr) UnloadA3DLibrary(static_cast<HMODULE>(module_));
}

// Loading is tried only while module_ is null, and initialisation only once the library is loaded;
// after a failed initialisation, the next call tries it again on the module already loaded.
bool ExportWalker::ready(std::string& error) {
  if (initialised_) return true;
  if (module_ == nullptr) module_ = LoadA3DLibrary();
  if (module_ != nullptr) initialised_ = InitA3DLibrary() == 1;
  if (!initialised_) error = LastError.str();
  return initialised_;
}

ExportResult ExportWalker::walk_file(const std::string& path) {
  std::string error;
  if (!ready(error)) return stopped(error);
  ExportResult result;
  // ConvertModelFile reports success as 1; any other value stops the export.
  if (ConvertModelFile(path.c_str(), result.meshes) != 1) return stopped(LastError.str());
  measure(result);
  return result;
}

ExportResult ExportWalker::walk_bytes(std::span<const std::uint8_t> bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "veloxa-model-XXXXXX").string();
  // mkstemp replaces XXXXXX in place, so `pattern` then holds the name that is walked and removed.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return stopped("cannot create a temporary file for the PRC data");
  bool written = true;
  // write may accept fewer bytes than asked, so the loop goes on from `done`; a return of 0 or -1
  // ends it as a failure.
  for (std::size_t done = 0; done < bytes.size() && written;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ExportResult result = written ? walk_file(pattern) : stopped("cannot write the PRC data to a temporary file");
  std::error_code ignored;
  // The temporary file is removed whether or not the walk succeeded, and a failed removal is
  // ignored.
  std::filesystem::remove(pattern, ignored);
  return result;
}

std::string totals_json(const ExportTotals& t) {
  return "\"triangle_meshes\":" + std::to_string(t.triangle_meshes) + ",\"triangles\":" + std::to_string(t.triangles) +
         ",\"vertices\":" + std::to_string(t.vertices);
}

std::string box_json(const std::array<double, 3>& corner, bool empty) {
  if (empty) return "null";
  return "[" + number(corner[0]) + "," + number(corner[1]) + "," + number(corner[2]) + "]";
}

std::string totals_text(const ExportTotals& t) {
  // The singular is used only for exactly 1, so 0 reads "0 triangle meshes".
  return std::to_string(t.triangle_meshes) + (t.triangle_meshes == 1 ? " triangle mesh" : " triangle meshes") + ", " +
         std::to_string(t.triangles) + (t.triangles == 1 ? " triangle" : " triangles") + ", " +
         std::to_string(t.vertices) + (t.vertices == 1 ? " vertex" : " vertices");
}

std::string box_text(const WorldBox& box) {
  auto corner = [](const std::array<double, 3>& c) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", c[0], c[1], c[2]);
    return std::string(text);
  };
  // Example: "(0, 0, 0)-(1.5, 2, 3)".
  return corner(box.min) + "-" + corner(box.max);
}

}  // namespace vxapp
