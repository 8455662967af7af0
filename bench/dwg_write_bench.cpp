// Writes one million triangles as a DWG file and compares, in the same run,
// with writing the drawing's bytes through plain fwrite: time ratio (target
// <= 2) and peak memory growth as a ratio to the output size (target <= 2).
// Then writes the same meshes in every other version: time as a ratio to
// fwrite of that version's bytes (target <= 2) and to the 2000 write, and
// file size as a ratio to 2000's.
#include "bench_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dwg/writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 20 wavy grids of 126 x 201 vertices: 50,000 triangles each.
std::vector<dwg::Mesh> make_meshes() {
  std::vector<dwg::Mesh> meshes;
  constexpr std::uint32_t nx = 126, ny = 201;
  for (int m = 0; m < 20; ++m) {
    dwg::Mesh mesh;
    mesh.vertices.reserve(nx * ny);
    mesh.triangles.reserve(2 * (nx - 1) * (ny - 1));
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

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
  return -1;
}

// Resets the kernel's record of peak memory use to the current use.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of this process (user and system), which other processes on a
// busy machine do not inflate.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 1e300, cpu = 1e300;
  void keep_best(double w, double c) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

// The fwrite floor: the drawing's own bytes.
void time_fwrite(const std::string& path, std::span<const std::uint8_t> bytes, Timing& best) {
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  bench::write_plain(path, bytes);
  best.keep_best(seconds_since(t0), cpu_seconds() - c0);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("veloxa-dwg-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "bench.dwg").string();
  const std::string plain = (dir / "plain.bin").string();

  const std::vector<dwg::Mesh> meshes = make_meshes();
  double peak_growth = -1;
  std::size_t triangles = 0;
  for (const auto& m : meshes) triangles += m.triangles.size();

  // First run alone, for the peak memory; then runs alternating with the
  // fwrite floor, so both see the same machine load, best of each.
  const bool peak_ok = reset_peak();
  const long rss_before = status_kib("VmRSS:");
  Timing dwg_time, plain_time;
  std::vector<std::uint8_t> written;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    const double c0 = cpu_seconds();
    const dwg::Status s = dwg::write_drawing_file(meshes, {}, out);
    const double t = seconds_since(t0), c = cpu_seconds() - c0;
    if (!s.ok()) {
      std::fprintf(stderr, "writing failed: %s\n", s.error.c_str());
      return 1;
    }
    dwg_time.keep_best(t, c);
    if (run == 0) {
      const long peak = status_kib("VmHWM:");
      if (peak_ok && peak > 0 && rss_before > 0) peak_growth = static_cast<double>(peak - rss_before) * 1024.0;
      written = bench::read_file(out);
    }
    time_fwrite(plain, written, plain_time);
  }
  const std::uintmax_t size = fs::file_size(out);

  std::vector<std::uint8_t> bytes;
  const auto t0 = Clock::now();
  dwg::encode_drawing(meshes, {}, bytes);
  const double memory_encode = seconds_since(t0);

  std::printf("dwg write: %zu triangles in %zu meshes, %ju bytes\n", triangles, meshes.size(), size);
  std::printf("  wall time: %.3f s, fwrite of the same bytes: %.3f s, ratio %.2f (target <= 2)\n", dwg_time.wall,
              plain_time.wall, dwg_time.wall / plain_time.wall);
  std::printf("  CPU time:  %.3f s, fwrite of the same bytes: %.3f s, ratio %.2f\n", dwg_time.cpu, plain_time.cpu,
              dwg_time.cpu / plain_time.cpu);
  std::printf("  encoding into memory alone: %.3f s\n", memory_encode);
  if (peak_growth >= 0) {
    std::printf("  peak memory growth while writing: %.1f MB, ratio to output %.2f (target <= 2)\n", peak_growth / 1e6,
                peak_growth / static_cast<double>(size));
  } else {
    std::printf("  peak memory: not measurable here (no /proc/self/clear_refs)\n");
  }

  const dwg::Version others[] = {dwg::Version::R14,   dwg::Version::R2004, dwg::Version::R2007,
                                 dwg::Version::R2010, dwg::Version::R2013, dwg::Version::R2018};
  for (const dwg::Version v : others) {
    dwg::WriteOptions options;
    options.version = v;
    const std::string path = (dir / (std::string(dwg::version_id(v)) + ".dwg")).string();
    Timing version_time, base_time, version_plain_time;
    std::vector<std::uint8_t> version_bytes;
    for (int run = 0; run < 3; ++run) {
      for (const bool base : {true, false}) {
        dwg::WriteOptions o = base ? dwg::WriteOptions{} : options;
        const auto t0 = Clock::now();
        const double c0 = cpu_seconds();
        const dwg::Status s = dwg::write_drawing_file(meshes, o, base ? out : path);
        if (!s.ok()) {
          std::fprintf(stderr, "writing %s failed: %s\n", dwg::version_name(o.version), s.error.c_str());
          return 1;
        }
        (base ? base_time : version_time).keep_best(seconds_since(t0), cpu_seconds() - c0);
      }
      if (run == 0) version_bytes = bench::read_file(path);
      time_fwrite(plain, version_bytes, version_plain_time);
    }
    std::printf(
        "%s: %.3f s, fwrite of the same bytes %.3f s, ratio %.2f (target <= 2); ratio to 2000 %.2f (CPU %.2f); "
        "size %ju bytes, ratio to 2000 %.2f\n",
        dwg::version_name(v), version_time.wall, version_plain_time.wall, version_time.wall / version_plain_time.wall,
        version_time.wall / base_time.wall, version_time.cpu / base_time.cpu, fs::file_size(path),
        static_cast<double>(fs::file_size(path)) / static_cast<double>(size));
  }
  fs::remove_all(dir);
  return 0;
}
