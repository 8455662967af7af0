// Meshing exact geometry: the whole tessellation of the B-rep models of real
// files (conversion to Open CASCADE shapes and their repair, the mesher, the
// read-back of triangles) against Open CASCADE's meshing alone of the same
// shapes, timed inside the same calls in processor time. Each of five rounds meshes every file;
// the ratio printed is the median of the rounds' ratios (target: at most
// 1.25, i.e. conversion adds at most a quarter to the mesher's time).

#include "bench_support.h"
#include "brepmesh/exact_tessellation.h"
#include "prc/reader.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr double kTarget = 1.25;

}  // namespace

int main() {
  const std::filesystem::path corpus = VELOXA_CORPUS_DIR;
  const std::vector<std::filesystem::path> files = {corpus / "real" / "winch_pf53103s-c1.prc",
                                                    corpus / "real" / "5-14230-00.prc"};
  std::vector<std::vector<std::uint8_t>> bytes;
  for (const auto& f : files) bytes.push_back(bench::read_file(f));
  std::vector<double> ratios;
  double total = 0, meshing = 0;
  std::uint64_t faces = 0;
  for (int round = 0; round < kRounds; ++round) {
    double round_total = 0, round_meshing = 0;
    for (const auto& b : bytes) {
      prc::LoadResult result = prc::load_model(b);
      if (!result.ok()) {
        std::fprintf(stderr, "brep_mesh_bench: %s\n", result.error().message.c_str());
        return 1;
      }
      std::unique_ptr<prc::Model> model = result.take_model();
      brepmesh::ExactTessellationReport report;
      const double start = bench::process_cpu_seconds();
      report = brepmesh::tessellate_exact_geometry(*model);
      round_total += bench::process_cpu_seconds() - start;
      if (!report.error.empty()) {
        std::fprintf(stderr, "brep_mesh_bench: %s\n", report.error.c_str());
        return 1;
      }
      round_meshing += report.seconds_meshing;
      if (round == 0) faces += report.faces_meshed;
    }
    ratios.push_back(round_total / round_meshing);
    total += round_total;
    meshing += round_meshing;
  }
  const double ratio = bench::median(ratios);
  std::printf("B-rep meshing of %zu files (%llu faces): %.3f CPU s per round, Open CASCADE's mesher alone %.3f CPU s\n",
              files.size(), static_cast<unsigned long long>(faces), total / kRounds, meshing / kRounds);
  std::printf("tessellation / mesher alone: %.2f (target <= %.2f) %s\n", ratio, kTarget,
              ratio <= kTarget ? "ok" : "ABOVE TARGET");
  return 0;
}
