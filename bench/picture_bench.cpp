// The cost of the drawing's preview picture for a million triangles that are
// all different (export_bench measures it on the bench PDF, whose parts
// repeat), in the same run and best of alternating rounds:
// - against the export's own work without the PDF: loading the PRC data,
//   taking its mesh in single precision as the plug-in does, encoding the DWG
//   without a preview;
// - for a compact object (a closed tube whose triangles hide each other) and
//   many small grids, against encoding them.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dwg/writer.h"
#include "picture/render.h"
#include "prc/reader.h"
#include "prc_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 1e300, cpu = 1e300;
  template <class Work>
  void run(Work&& work) {
    const auto t0 = Clock::now();
    const double c0 = cpu_seconds();
    work();
    wall = std::min(wall, std::chrono::duration<double>(Clock::now() - t0).count());
    cpu = std::min(cpu, cpu_seconds() - c0);
  }
};

// The triangle meshes of a loaded model, as the plug-in hands them to the writer.
std::vector<dwg::Mesh> meshes_of(const prc::Model& model) {
  std::vector<dwg::Mesh> meshes;
  for (const auto& fs : model.file_structures)
    for (const prc::Tessellation& t : fs->tessellations) {
      if (!t.is_triangle_tessellation()) continue;
      dwg::Mesh m;
      m.vertices.reserve(t.vertex_count());
      for (std::size_t v = 0; v < t.vertex_count(); ++v)
        m.vertices.push_back({static_cast<float>(t.coordinates[3 * v]), static_cast<float>(t.coordinates[3 * v + 1]),
                              static_cast<float>(t.coordinates[3 * v + 2])});
      m.triangles.reserve(t.triangle_count());
      for (std::size_t k = 0; k < t.triangle_count(); ++k)
        m.triangles.push_back({t.triangles[3 * k], t.triangles[3 * k + 1], t.triangles[3 * k + 2]});
      meshes.push_back(std::move(m));
    }
  return meshes;
}

std::size_t triangle_count(const std::vector<dwg::Mesh>& meshes) {
  std::size_t n = 0;
  for (const auto& m : meshes) n += m.triangles.size();
  return n;
}

dwg::WriteOptions without_preview() {
  dwg::WriteOptions options;
  options.preview = false;
  return options;
}

bool measure_export() {
  const std::vector<std::uint8_t> file =
      prcwriter::write_file(prcwriter::single_mesh(prcwriter::grid_mesh(1000000, false)));
  std::vector<dwg::Mesh> meshes;
  std::vector<std::uint8_t> dwg_bytes;
  picture::Image image;
  Timing work, render;
  for (int round = 0; round < 5; ++round) {
    bool ok = true;
    work.run([&] {
      prc::LoadResult loaded = prc::load_model(file);
      ok = loaded.ok();
      if (!ok) return;
      meshes = meshes_of(loaded.model());
      ok = dwg::encode_drawing(meshes, without_preview(), dwg_bytes).ok();
    });
    render.run([&] { image = picture::render(meshes, picture::kPreviewSize); });
    if (!ok || image.empty()) {
      std::fprintf(stderr, "the export's work or the rendering failed\n");
      return false;
    }
  }
  std::printf("preview of one PRC mesh of %zu triangles (%zu bytes of PRC, %zu of DWG), %dx%d pixels\n",
              triangle_count(meshes), file.size(), dwg_bytes.size(), image.width, image.height);
  std::printf("  CPU time:  rendering %.4f s, loading + meshes + DWG encoding %.3f s, ratio %.3f\n", render.cpu,
              work.cpu, render.cpu / work.cpu);
  std::printf("  wall time: rendering %.4f s, loading + meshes + DWG encoding %.3f s, ratio %.3f\n", render.wall,
              work.wall, render.wall / work.wall);
  return true;
}

// One compact object of a million triangles.
std::vector<dwg::Mesh> make_tube() {
  dwg::Mesh mesh;
  constexpr std::uint32_t around = 1000, along = 501;
  for (std::uint32_t j = 0; j < along; ++j)
    for (std::uint32_t i = 0; i < around; ++i) {
      const double a = 6.283185307179586 * i / around, r = 10 + 3 * std::sin(j * 0.05);
      mesh.vertices.push_back({r * std::cos(a), r * std::sin(a), j * 0.2});
    }
  for (std::uint32_t j = 0; j + 1 < along; ++j)
    for (std::uint32_t i = 0; i < around; ++i) {
      const std::uint32_t a = j * around + i, b = j * around + (i + 1) % around, c = a + around, d = b + around;
      mesh.triangles.push_back({a, b, d});
      mesh.triangles.push_back({a, d, c});
    }
  return {std::move(mesh)};
}

// 20 wavy grids side by side, 50,000 triangles each: most triangles are far
// smaller than a pixel.
std::vector<dwg::Mesh> make_grids() {
  std::vector<dwg::Mesh> meshes;
  constexpr std::uint32_t nx = 126, ny = 201;
  for (int m = 0; m < 20; ++m) {
    dwg::Mesh mesh;
    for (std::uint32_t j = 0; j < ny; ++j)
      for (std::uint32_t i = 0; i < nx; ++i)
        mesh.vertices.push_back({m * 140.0 + i * 1.037, j * 0.973 - 50.0, ((i * 7 + j * 13 + m) % 17) * 0.2137});
    for (std::uint32_t j = 0; j + 1 < ny; ++j)
      for (std::uint32_t i = 0; i + 1 < nx; ++i) {
        const std::uint32_t a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
        mesh.triangles.push_back({a, b, d});
        mesh.triangles.push_back({a, d, c});
      }
    meshes.push_back(std::move(mesh));
  }
  return meshes;
}

bool measure_shape(const char* name, const std::vector<dwg::Mesh>& meshes) {
  std::vector<std::uint8_t> bytes;
  picture::Image image;
  Timing render, encode;
  for (int round = 0; round < 5; ++round) {
    render.run([&] { image = picture::render(meshes, picture::kPreviewSize); });
    bool ok = true;
    encode.run([&] { ok = dwg::encode_drawing(meshes, without_preview(), bytes).ok(); });
    if (!ok || image.empty()) {
      std::fprintf(stderr, "%s: rendering or encoding failed\n", name);
      return false;
    }
  }
  std::printf("preview of %s (%zu triangles): CPU time %.4f s, DWG encoding without preview %.3f s, ratio %.3f\n", name,
              triangle_count(meshes), render.cpu, encode.cpu, render.cpu / encode.cpu);
  return true;
}

}  // namespace

int main() {
  const bool ok = measure_export() && measure_shape("a tube", make_tube()) && measure_shape("20 grids", make_grids());
  return ok ? 0 : 1;
}
