// Load time of PRC files against the time zlib needs to inflate the same
// sections, triangles loaded per second, and the growth of the resident set
// while loading against the decoded mesh size.
//
// Files: a 1M-triangle grid from the test writer (172, with and without
// normals), two real files scaled up by repeating their tessellations (an
// Asymptote file, 172, and a CAD exporter's file, 173), and every real file
// of the corpus as it is (the PRC streams of its PDFs too).
//
// Each of seven rounds times an inflate and a load back to back, and a ratio
// printed is the median of the rounds' ratios, so a slow spell of a shared
// machine affects both figures of a ratio alike. Small files are loaded and
// inflated several times per round so that a round is long enough to time.
// The load ratio compares elapsed times (what a user waits for; highly
// compressed meshes are decoded on several threads); the CPU ratio beside it,
// processor time of all threads. Files with highly compressed meshes are
// measured again with one decoding thread.

#include "bench_support.h"

#include "prc/reader.h"
#include "prc_writer.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 7;
// A round loads a small file this long at least.
constexpr double kShortestRound = 0.02;
// Targets: synthetic files, and real files above this size.
constexpr double kSyntheticTarget = 2.0;
constexpr double kRealTarget = 3.0;
constexpr std::size_t kRealTargetSize = 100 * 1000;
constexpr double kOneThreadRateTarget = 8.0;  // million triangles per second

struct Counts {
  std::uint64_t triangles = 0;
  std::uint64_t compressed_triangles = 0;  // of highly compressed (173) meshes
  std::size_t mesh_bytes = 0;
};

Counts count_meshes(const prc::Model& model) {
  Counts counts;
  for (const auto& fs : model.file_structures)
    for (const auto& t : fs->tessellations) {
      counts.triangles += t.triangle_count();
      if (t.type == prc::type::kTess3DCompressed) counts.compressed_triangles += t.triangle_count();
      counts.mesh_bytes += t.coordinates.size() * sizeof(double) + t.triangles.size() * sizeof(std::uint32_t);
    }
  return counts;
}

Counts load_once(std::span<const std::uint8_t> file, const prc::LoadOptions& options) {
  prc::LoadResult result = prc::load_model(file, options);
  if (!result) throw std::runtime_error(result.error().message);
  return count_meshes(result.model());
}

struct Ratios {
  double load_seconds = 0;     // one load, median
  double inflate_seconds = 0;  // one inflate of the sections, median
  double wall = 0;
  double cpu = 0;
};

// Rounds of `repeats` inflates then `repeats` loads.
Ratios time_rounds(std::span<const std::uint8_t> file, bench::InflateFloor& floor, const prc::LoadOptions& options,
                   int repeats) {
  std::vector<double> inflate_times, load_times, ratios, cpu_ratios;
  for (int round = 0; round < kRounds; ++round) {
    const bench::Times inflated = bench::timed([&] {
      for (int i = 0; i < repeats; ++i) floor.run();
    });
    const bench::Times loaded = bench::timed([&] {
      for (int i = 0; i < repeats; ++i) load_once(file, options);
    });
    inflate_times.push_back(inflated.wall / repeats);
    load_times.push_back(loaded.wall / repeats);
    ratios.push_back(loaded.wall / inflated.wall);
    cpu_ratios.push_back(loaded.cpu / inflated.cpu);
  }
  return {bench::median(load_times), bench::median(inflate_times), bench::median(ratios), bench::median(cpu_ratios)};
}

struct Row {
  std::string name;
  bool real = false;
  std::size_t bytes = 0;
  Counts counts;
  Ratios all_threads;
  Ratios one_thread;  // only with highly compressed meshes
  double peak_per_mesh = -1;
  std::string error;

  bool compressed_file() const { return counts.compressed_triangles * 2 > counts.triangles; }
  double rate(const Ratios& r) const { return static_cast<double>(counts.triangles) / r.load_seconds / 1e6; }
};

Row measure(const std::string& name, bool real, std::span<const std::uint8_t> file) {
  Row row;
  row.name = name;
  row.real = real;
  row.bytes = file.size();
  try {
    const prc::LoadOptions threads{};
    prc::LoadOptions one_thread;
    one_thread.decoding_threads = 1;

    // Measured before the timed rounds: memory they leave with the
    // allocator (the worker threads' arenas in particular) would hide
    // part of the peak.
    malloc_trim(0);  // return memory freed by earlier files, so the peak counts this load only
    if (bench::reset_peak()) {
      const std::size_t baseline = bench::status_bytes("VmRSS:");
      row.counts = load_once(file, threads);
      if (row.counts.mesh_bytes > 0) {
        row.peak_per_mesh =
            static_cast<double>(bench::status_bytes("VmHWM:") - baseline) / static_cast<double>(row.counts.mesh_bytes);
      }
    } else {
      row.counts = load_once(file, threads);
    }

    bench::InflateFloor floor(bench::loaded_sections(file));
    const double once = bench::timed([&] { load_once(file, threads); }).wall;
    const int repeats = static_cast<int>(std::clamp(std::ceil(kShortestRound / once), 1.0, 10000.0));
    row.all_threads = time_rounds(file, floor, threads, repeats);
    if (row.counts.compressed_triangles > 0) row.one_thread = time_rounds(file, floor, one_thread, repeats);
  } catch (const std::exception& e) {
    row.error = e.what();
  }
  return row;
}

void print_header() {
  std::printf("%-48s %8s %9s %5s | %8s %8s %6s %6s %6s | %6s %6s | %6s\n", "", "", "", "173", "load", "inflate",
              "load/", "CPU", "M tri", "1 thread:", "", "peak /");
  std::printf("%-48s %8s %9s %5s | %8s %8s %6s %6s %6s | %6s %6s | %6s\n", "file", "KB", "triangles", "share", "ms",
              "ms", "infl.", "ratio", "per s", "load/", "M tri", "mesh");
  std::printf("%-48s %8s %9s %5s | %8s %8s %6s %6s %6s | %6s %6s | %6s\n", "", "", "", "", "", "", "", "", "", "infl.",
              "per s", "size");
}

void print_row(const Row& row) {
  if (!row.error.empty()) {
    std::printf("%-48.48s %8.0f  does not load: %s\n", row.name.c_str(), row.bytes / 1000.0, row.error.c_str());
    return;
  }
  const Counts& c = row.counts;
  char share[16] = "-";
  if (c.triangles > 0) std::snprintf(share, sizeof share, "%3.0f%%", 100.0 * c.compressed_triangles / c.triangles);
  char rate[16] = "-", one[32] = "     -      -", peak[16] = "-";
  if (c.triangles > 0) std::snprintf(rate, sizeof rate, "%6.2f", row.rate(row.all_threads));
  if (c.compressed_triangles > 0)
    std::snprintf(one, sizeof one, "%5.2fx %6.2f", row.one_thread.wall, row.rate(row.one_thread));
  if (row.peak_per_mesh >= 0) std::snprintf(peak, sizeof peak, "%5.2fx", row.peak_per_mesh);
  std::printf("%-48.48s %8.0f %9llu %5s | %8.2f %8.2f %5.2fx %5.2fx %6s | %s | %6s\n", row.name.c_str(),
              row.bytes / 1000.0, static_cast<unsigned long long>(c.triangles), share,
              row.all_threads.load_seconds * 1e3, row.all_threads.inflate_seconds * 1e3, row.all_threads.wall,
              row.all_threads.cpu, rate, one, peak);
  std::fflush(stdout);
}

// The targets, each with the file that comes closest to missing it.
void print_summary(const std::vector<Row>& rows) {
  const Row* worst_synthetic = nullptr;
  const Row* worst_real = nullptr;
  const Row* slowest_compressed = nullptr;
  int failed = 0;
  for (const Row& row : rows) {
    if (!row.error.empty()) {
      ++failed;
      continue;
    }
    if (!row.real && (!worst_synthetic || row.all_threads.wall > worst_synthetic->all_threads.wall))
      worst_synthetic = &row;
    if (row.real && row.bytes > kRealTargetSize && (!worst_real || row.all_threads.wall > worst_real->all_threads.wall))
      worst_real = &row;
    if (row.compressed_file() && row.counts.triangles >= 1000 &&
        (!slowest_compressed || row.rate(row.one_thread) < slowest_compressed->rate(slowest_compressed->one_thread)))
      slowest_compressed = &row;
  }
  std::printf("\n");
  if (worst_synthetic)
    std::printf("synthetic files: highest load/inflate %.2fx (%s); target <= %.0f\n", worst_synthetic->all_threads.wall,
                worst_synthetic->name.c_str(), kSyntheticTarget);
  if (worst_real)
    std::printf("real files over %zu KB: highest load/inflate %.2fx (%s); target <= %.0f\n", kRealTargetSize / 1000,
                worst_real->all_threads.wall, worst_real->name.c_str(), kRealTarget);
  if (slowest_compressed)
    std::printf(
        "files of mostly 173 meshes (1000 triangles or more): lowest rate on one decoding thread %.2f M "
        "triangles/s (%s); target >= %.0f\n",
        slowest_compressed->rate(slowest_compressed->one_thread), slowest_compressed->name.c_str(),
        kOneThreadRateTarget);
  if (failed > 0) std::printf("%d file(s) did not load\n", failed);
}

}  // namespace

// Usage: prc_load_bench [CORPUS_DIR] [--save DIR] [--only TEXT]
// With --save, the generated and scaled files are also written to DIR, so
// that one of them can be profiled on its own (e.g. with prcinfo). With
// --only, only the files whose names contain TEXT are measured.
int main(int argc, char** argv) {
  fs::path corpus = VELOXA_CORPUS_DIR;
  fs::path save_dir;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--save" && i + 1 < argc)
      save_dir = argv[++i];
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: prc_load_bench [CORPUS_DIR] [--save DIR] [--only TEXT]\n");
      return 2;
    } else
      corpus = arg;
  }
  // Freed memory stays with the allocator between runs, so that load and
  // inflate are both timed on memory already mapped (the inflate figure
  // reuses one output buffer). Otherwise the load figure would include
  // page faults for memory handed back to the system after each run, whose
  // cost depends on the machine (on some virtual machines several
  // microseconds per page) rather than on the reader.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest value accepted
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::printf("processors: %u (highly compressed meshes are decoded on as many threads)\n",
              std::thread::hardware_concurrency());
  std::printf(
      "load/inflate: elapsed load time over zlib's inflate of the same sections (target <= %.0f for the "
      "synthetic files, <= %.0f for real files over %zu KB); M tri per s: million triangles loaded per "
      "second; 1 thread: the same with one decoding thread (target >= %.0f M for 173 files); peak / mesh "
      "size: peak resident-set growth over the decoded coordinates and triangles\n\n",
      kSyntheticTarget, kRealTarget, kRealTargetSize / 1000, kOneThreadRateTarget);
  print_header();
  std::vector<Row> rows;
  try {
    // The file is made only when it is measured.
    const auto run = [&](const std::string& name, bool real, const std::string& file_name, auto&& make) {
      if (name.find(only) == std::string::npos) return;
      const std::vector<std::uint8_t> file = make();
      if (!save_dir.empty() && !file_name.empty()) bench::write_file(save_dir / file_name, file);
      rows.push_back(measure(name, real, file));
      print_row(rows.back());
    };
    run("writer grid, 172 with normals", false, "grid-normals.prc",
        [] { return prcwriter::write_file(prcwriter::single_mesh(prcwriter::grid_mesh(1'000'000, true))); });
    run("writer grid, 172 without normals", false, "grid.prc",
        [] { return prcwriter::write_file(prcwriter::single_mesh(prcwriter::grid_mesh(1'000'000, false))); });
    run("Asymptote file x2000 (172)", false, "asymptote-x2000.prc",
        [&] { return bench::scale_real_file(bench::read_file(corpus / "asy_obj_uhrturm.prc"), 2000); });
    run("CAD exporter file x43 (173)", false, "cad-exporter-x43.prc", [&] {
      return bench::scale_real_file(bench::read_file(corpus / "real" / "3D-PDF-Example_FEA_Flange.stream-14.prc"), 43);
    });

    std::vector<fs::path> real;
    for (const auto& entry : fs::directory_iterator(corpus / "real")) real.push_back(entry.path());
    std::sort(real.begin(), real.end());
    for (const fs::path& path : real) {
      const std::string name = path.filename().string();
      if (path.extension() == ".prc") {
        run(name, true, "", [&] { return bench::read_file(path); });
      } else if (path.extension() == ".pdf" && name.find(only) != std::string::npos) {
        const auto streams = bench::prc_streams_of_pdf(path);
        for (std::size_t i = 0; i < streams.size(); ++i)
          run(name + (streams.size() > 1 ? " PRC " + std::to_string(i + 1) : " PRC"), true, "",
              [&] { return streams[i].decoded; });
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "prc_load_bench: %s\n", e.what());
    return 1;
  }
  print_summary(rows);
  return 0;
}
