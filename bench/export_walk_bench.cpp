// The export's walk with placements against the same walk without them: the
// plug-in's ConvertModelFile over the built 3D library (load, walk, and the
// conversion of every tessellation into a mesh), timed on pairs of files that
// hold the same meshes, once placed by occurrence locations and item
// coordinate systems and once as stored. Each of 15 rounds times both back
// to back, in alternating order; the ratio printed is the median of the
// rounds' ratios.
//
// Files: a 1M-triangle grid in one part, and an assembly of one 10k-triangle
// part instanced 100 times (each instance placed, or all at the origin).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "a3d/a3d_library.h"
#include "extract/model_traversal.h"
#include "plugin_state.h"
#include "prc_writer.h"

namespace {

namespace fs = std::filesystem;

double seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A turn about an oblique axis with a move: every coordinate changes.
prcwriter::Transformation placement(double shift) {
  return prcwriter::rotation({shift, 2 * shift, -shift}, {0.36, 0.48, -0.8}, {-0.8, 0.6, 0});
}

// One part holding the grid; placed: the occurrence located, the item in a
// coordinate system of its own.
prcwriter::Model grid(bool placed) {
  prcwriter::Model model = prcwriter::single_mesh(prcwriter::grid_mesh(1'000'000, true));
  prcwriter::FileStructure& fs = model.file_structures[0];
  if (placed) {
    fs.coordinate_systems = {placement(3)};
    fs.parts[0].items[0].coordinate_system_plus_one = 1;
    fs.occurrences[0].location = placement(7);
  }
  return model;
}

// One part instanced 100 times under a root; placed: each instance located.
prcwriter::Model assembly(bool placed) {
  prcwriter::Model model = prcwriter::single_mesh(prcwriter::grid_mesh(10'000, true));
  prcwriter::FileStructure& fs = model.file_structures[0];
  std::vector<std::uint32_t> instances;
  for (std::uint32_t i = 0; i < 100; ++i) {
    prcwriter::Occurrence instance{"instance", 0, {1, {}}, {}, {}, std::nullopt};
    if (placed) instance.location = placement(i);
    instances.push_back(static_cast<std::uint32_t>(fs.occurrences.size()));
    fs.occurrences.push_back(instance);
  }
  fs.occurrences.push_back(prcwriter::Occurrence{"root", 0, {}, {}, instances, std::nullopt});
  return model;
}

double timed_walk(const fs::path& path, std::uint64_t& triangles) {
  MeshList meshes;
  const double start = seconds();
  if (ConvertModelFile(path.c_str(), meshes) != 1) throw std::runtime_error(LastError.str());
  const double elapsed = seconds() - start;
  triangles = 0;
  for (int i = 0; i < meshes.Count(); ++i) triangles += static_cast<std::uint64_t>(meshes[i].FaceCount());
  return elapsed;
}

void measure(const char* name, const fs::path& flat, const fs::path& placed) {
  std::vector<double> flat_times, placed_times, ratios;
  std::uint64_t flat_triangles = 0, placed_triangles = 0;
  timed_walk(flat, flat_triangles);  // a first walk that maps the memory both reuse
  for (int round = 0; round < 15; ++round) {
    // Either file goes first in every other round: the second walk of a
    // round runs on memory the first just freed.
    double f = 0, p = 0;
    if (round % 2 == 0) {
      f = timed_walk(flat, flat_triangles);
      p = timed_walk(placed, placed_triangles);
    } else {
      p = timed_walk(placed, placed_triangles);
      f = timed_walk(flat, flat_triangles);
    }
    flat_times.push_back(f);
    placed_times.push_back(p);
    ratios.push_back(p / f);
  }
  if (flat_triangles != placed_triangles) throw std::runtime_error("the two files hold different meshes");
  std::printf("%-36s %9llu triangles  placed %7.1f ms  as stored %7.1f ms  placed/as stored %5.2fx (target <= 1.10)\n",
              name, static_cast<unsigned long long>(flat_triangles), median(placed_times) * 1e3,
              median(flat_times) * 1e3, median(ratios));
}

void write(const fs::path& path, const prcwriter::Model& model) {
  const std::vector<std::uint8_t> bytes = prcwriter::write_file(model);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("export_walk_bench." + std::to_string(::getpid()));
  HMODULE library = nullptr;
  int status = 0;
  try {
    fs::create_directories(folder);
    library = LoadA3DLibrary();
    if (library == nullptr || InitA3DLibrary() != 1) throw std::runtime_error(LastError.str());
    const struct {
      const char* name;
      prcwriter::Model (*build)(bool);
    } cases[] = {{"grid, one part", grid}, {"one part instanced 100 times", assembly}};
    for (const auto& c : cases) {
      const fs::path flat = folder / "flat.prc", placed = folder / "placed.prc";
      write(flat, c.build(false));
      write(placed, c.build(true));
      measure(c.name, flat, placed);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_walk_bench: %s\n", e.what());
    status = 1;
  }
  if (library != nullptr) {
    TerminateA3DLibrary();
    UnloadA3DLibrary(library);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
