/*
 * Meshes B-rep bodies through a separately built module, which is loaded with dlopen once per
 * process and then kept. tessellate_body passes one body to the module's entry and moves the
 * result into a 3D tessellation and a report. tessellate_exact_geometry walks each file
 * structure's items and meshes each B-rep body without a tessellation once per file structure. It
 * scales the coordinates by the item's context, gives ownership to the file structure and points
 * every item using that body at the result. Reports are summed, and the first error stops the
 * walk.
 */
#include "brepmesh/exact_tessellation.h"

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "module_interface.h"

namespace brepmesh {

namespace {

struct Module {
  MeshBodyFunction mesh = nullptr;
  std::string error;
};

// The module beside the shared object (or program) this code is part of,
// loaded once per process and kept.
const Module& module() {
  static Module loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    std::filesystem::path path = kModuleFileName;
    // dladdr on this function's own address names the file holding this code, so the module is
    // looked for beside it; if that fails, the bare file name goes to dlopen, which then searches
    // the usual library paths.
    if (dladdr(reinterpret_cast<const void*>(&module), &info) != 0 && info.dli_fname != nullptr) {
      std::error_code ignored;
      const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ignored);
      if (!self.empty()) path = self.parent_path() / kModuleFileName;
    }
    // RTLD_NOW resolves every symbol now, so a module with missing dependencies fails here rather
    // than partway through meshing.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      loaded.error = "the meshing module " + path.string() + " cannot be loaded" + (why ? std::string(": ") + why : "");
      return;
    }
    loaded.mesh = reinterpret_cast<MeshBodyFunction>(dlsym(handle, kMeshBodySymbol));
    if (loaded.mesh == nullptr)
      loaded.error = "the meshing module " + path.string() + " has no entry " + kMeshBodySymbol;
  });
  return loaded;
}

void merge(ExactTessellationReport& into, const ExactTessellationReport& from) {
  into.items += from.items;
  into.faces_meshed += from.faces_meshed;
  for (const auto& [reason, count] : from.faces_left_out) into.faces_left_out[reason] += count;
  into.seconds_building += from.seconds_building;
  into.seconds_meshing += from.seconds_meshing;
  into.seconds_reading += from.seconds_reading;
  // Only the first error is kept; later ones are dropped.
  if (into.error.empty()) into.error = from.error;
}

// A topological context's scale takes its bodies' coordinates into the
// item's space; writers store 0 where they mean none.
double context_scale(const prc::brep::Context* context) {
  if (context == nullptr || !context->has_scale) return 1;
  const double scale = context->scale;
  // A stored scale of 0, a negative one or NaN counts as no scale, giving 1.
  return std::isfinite(scale) && scale > 0 ? scale : 1;
}

bool is_brep(const prc::brep::Body* body) {
  return body != nullptr &&
         (body->type == prc::brep::type::kBrepData || body->type == prc::brep::type::kBrepDataCompressed);
}

}  // namespace

bool needs_exact_tessellation(const prc::Model& model) {
  for (const auto& fs : model.file_structures)
    for (const auto& item : fs->items)
      if (item->tessellation == nullptr && is_brep(item->body)) return true;
  return false;
}

ExactTessellationReport tessellate_body(const prc::brep::Body& body, prc::Tessellation& tessellation,
                                        double relative_deflection, double angular_deflection) {
  ExactTessellationReport report;
  const Module& m = module();
  if (m.mesh == nullptr) {
    report.error = m.error;
    return report;
  }
  MeshSettings settings;
  settings.relative_deflection = relative_deflection;
  settings.angular_deflection = angular_deflection;
  BodyMesh mesh;
  m.mesh(body, settings, mesh);
  tessellation.type = prc::type::kTess3D;
  tessellation.computed = true;
  tessellation.coordinates = std::move(mesh.coordinates);
  tessellation.triangles = std::move(mesh.triangles);
  report.faces_meshed = mesh.faces_meshed;
  report.faces_left_out = std::move(mesh.faces_left_out);
  // Faces that conversion already dropped from the body are counted alongside the module's own
  // reasons.
  for (const std::string& reason : body.unconverted_faces) ++report.faces_left_out[reason];
  report.seconds_building = mesh.seconds_building;
  report.seconds_meshing = mesh.seconds_meshing;
  report.seconds_reading = mesh.seconds_reading;
  return report;
}

ExactTessellationReport tessellate_exact_geometry(prc::Model& model, double relative_deflection,
                                                  double angular_deflection) {
  ExactTessellationReport report;
  // This check means a model whose items all have tessellations never loads the module.
  if (!needs_exact_tessellation(model)) return report;
  for (auto& fs : model.file_structures) {
    std::unordered_map<const prc::brep::Body*, const prc::Tessellation*> meshed;
    for (auto& item : fs->items) {
      if (item->tessellation != nullptr || !is_brep(item->body)) continue;
      // The body is entered before meshing with a null tessellation; the next item with the same
      // body finds it and reuses the pointer set below.
      auto [it, added] = meshed.try_emplace(item->body, nullptr);
      if (added) {
        auto tessellation = std::make_unique<prc::Tessellation>();
        const ExactTessellationReport body_report =
            tessellate_body(*item->body, *tessellation, relative_deflection, angular_deflection);
        merge(report, body_report);
        // On error, the items already given tessellations keep them, and this item is neither
        // attached nor counted.
        if (!body_report.error.empty()) return report;
        if (const double scale = context_scale(item->context); scale != 1)
          for (double& c : tessellation->coordinates) c *= scale;
        it->second = tessellation.get();
        // The unique_ptr moves into the file structure, but the object it owns stays put, so the
        // pointer saved above stays valid.
        fs->computed_tessellations.push_back(std::move(tessellation));
      }
      item->tessellation = it->second;
      ++report.items;
    }
  }
  return report;
}

std::string left_out_text(const ExactTessellationReport& report) {
  std::string text;
  for (const auto& [reason, count] : report.faces_left_out)
    text += std::to_string(count) + (count == 1 ? " face " : " faces ") + reason + " not tessellated\n";
  return text;
}

}  // namespace brepmesh
