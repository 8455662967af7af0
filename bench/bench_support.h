// What the benchmarks share: timing, peak memory, zlib's inflate as a floor,
// the sections of a PRC file, real files scaled up, and the PRC streams of a
// PDF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace bench {

// Elapsed and processor time of a call; the processor time counts every
// thread of the process.
struct Times {
  double wall = 0;
  double cpu = 0;
};

double monotonic_seconds();
double process_cpu_seconds();

template <typename F>
Times timed(F&& f) {
  const double wall = monotonic_seconds();
  const double cpu = process_cpu_seconds();
  f();
  return {monotonic_seconds() - wall, process_cpu_seconds() - cpu};
}

double median(std::vector<double> values);

// A field of /proc/self/status in bytes (0 when it cannot be read).
std::size_t status_bytes(const char* field);

// Starts a new peak-RSS measurement (Linux: writing 5 to clear_refs resets
// the high-water mark to the current resident size); false when it cannot.
bool reset_peak();

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// zlib's inflate of one whole stream into a buffer grown as needed.
std::vector<std::uint8_t> inflate_all(std::span<const std::uint8_t> in);

// Inflates each stream with zlib into one reused buffer: the floor a load is
// compared with.
class InflateFloor {
 public:
  // `streams` stay owned by the caller.
  explicit InflateFloor(std::vector<std::span<const std::uint8_t>> streams);
  void run();

 private:
  std::vector<std::span<const std::uint8_t>> streams_;
  std::vector<std::uint8_t> sink_;
};

// Writes `bytes` through fwrite in 64 KiB pieces over the file at `path`,
// then makes them durable as the DWG writer does: the floor a drawing's
// write is measured against, given the drawing's own bytes and a path in the
// drawing's folder.
void write_plain(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The compressed sections of a PRC file that a load inflates: globals, tree
// and tessellation of every file structure, the geometry section of those
// whose exact geometry it reads, and the model file.
std::vector<std::span<const std::uint8_t>> loaded_sections(std::span<const std::uint8_t> file);

// A real PRC file of one file structure with its tessellation section's
// entries repeated `copies` times. The copies are loaded but not reached from
// the tree, unless `reference_every_copy` replaces the tree with one part
// whose items name every tessellation (what an export needs to see them).
std::vector<std::uint8_t> scale_real_file(const std::vector<std::uint8_t>& file, unsigned copies,
                                          bool reference_every_copy = false);

// A PRC stream of a PDF (3D annotation data or a RichMedia asset) as stored
// and decoded.
struct PdfStream {
  std::vector<std::uint8_t> stored;
  std::vector<std::uint8_t> decoded;
};
std::vector<PdfStream> prc_streams_of_pdf(const std::filesystem::path& path);

}  // namespace bench
