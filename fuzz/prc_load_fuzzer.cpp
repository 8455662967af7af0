// libFuzzer target over the PRC loader, exact geometry included: any input
// must load or fail with an error, never crash, hang or exhaust memory. The
// placements of loaded models are turned into matrices, as the 3D library
// does.

#include "prc/reader.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Keeps the matrices from being optimised away.
volatile double matrix_sum = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prc::LoadOptions options;
  options.max_inflated_bytes = 64u << 20;
  options.decoding_threads = 2;  // as on most machines (a worker thread starts for large meshes)
  options.exact_geometry = prc::LoadOptions::ExactGeometry::kAlways;  // the B-rep reader too
  const prc::LoadResult result = prc::load_model(std::span<const std::uint8_t>(data, size), options);
  if (result.ok()) {
    double sum = 0;
    for (const auto& fs : result.model().file_structures) {
      for (const auto& location : fs->locations) sum += location->matrix()[0];
      for (const auto& system : fs->coordinate_systems) sum += system->transformation.matrix()[0];
    }
    matrix_sum = sum;
  } else if (result.error().message.empty()) {
    __builtin_trap();
  }
  return 0;
}
