/*
 * Support code for the benchmarks: clock readings, a median, figures from /proc/self, whole-file
 * reads and writes, zlib inflation, and the slicing of a PRC file into its compressed sections.
 * loaded_sections and scale_real_file both read the PRC header at fixed byte positions through
 * u32. The file-structure count is at 43, and the first entry starts at 47. Each entry has its
 * offset count at +20 and its offset table from +24, and the model file's offset follows the last
 * entry. scale_real_file decodes the tessellation section bit by bit and rebuilds the file through
 * the writer's assemble.
 */
#include "bench_support.h"

#include "prc/reader.h"
#include "prc_writer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

namespace {

// A failing clock_gettime leaves `t` zeroed, so the result is then 0.
double clock_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Little-endian read; for example, bytes 01 02 00 00 give 513. A read that would pass the end
// throws instead of reading outside the span.
std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
  if (at + 4 > d.size()) throw std::runtime_error("PRC header ends early");
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
         std::uint32_t{d[at + 3]} << 24;
}

// The section's length is not known from the header, so the span runs to the end of the file and
// inflate stops at the end of its own stream.
std::span<const std::uint8_t> from(std::span<const std::uint8_t> file, std::size_t offset) {
  if (offset >= file.size()) throw std::runtime_error("PRC section offset past the end of the file");
  return file.subspan(offset);
}

}  // namespace

double monotonic_seconds() {
  return clock_seconds(CLOCK_MONOTONIC);
}
double process_cpu_seconds() {
  return clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Takes the upper middle: for four values it returns the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The figure after the field's name is taken as kB; for example, "VmHWM:   2048 kB" gives 2097152.
// Only the first matching line counts.
std::size_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}

bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  // False also when the file cannot be opened, since the stream is then already failed.
  return static_cast<bool>(out.flush());
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The buffer starts at four times the input plus 1 KiB. Whenever inflate fills it, it doubles and
// inflation goes on where it stopped.
std::vector<std::uint8_t> inflate_all(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out(in.size() * 4 + 1024);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit failed");
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    // Recomputed on each pass because the resize can move the buffer.
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      inflateEnd(&z);
      throw std::runtime_error("inflate failed");
    }
    if (z.avail_out == 0) {
      out.resize(out.size() * 2);
    } else if (status == Z_BUF_ERROR) {
      inflateEnd(&z);
      throw std::runtime_error("truncated stream");
    }
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Each stream is inflated once up front to find the largest output. The sink is then 1 KiB larger
// than that, so run's single Z_FINISH call can finish every stream.
InflateFloor::InflateFloor(std::vector<std::span<const std::uint8_t>> streams) : streams_(std::move(streams)) {
  std::size_t largest = 0;
  for (const auto stream : streams_) largest = std::max(largest, inflate_all(stream).size());
  sink_.resize(largest + 1024);
}

// Each stream gets a fresh z_stream and one inflate call into the shared sink. Every output
// overwrites the last, since only the time is wanted.
void InflateFloor::run() {
  for (const auto stream : streams_) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = sink_.data();
    z.avail_out = static_cast<uInt>(sink_.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("inflate failed");
  }
}

void write_plain(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  bool ok = true;
  for (std::size_t done = 0; done < bytes.size() && ok; done += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - done);
    ok = std::fwrite(bytes.data() + done, 1, n, f) == n;
  }
  // Each call comes before `&& ok`, so fflush, fsync and fclose all run even after an earlier
  // failure.
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(::fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::span<const std::uint8_t>> loaded_sections(std::span<const std::uint8_t> file) {
  // A load reads a file structure's geometry section only where an item has
  // exact geometry and no tessellation: ask a load which ones it read.
  const prc::LoadResult loaded = prc::load_model(file);
  // Either contexts or a recorded geometry error shows the load went into the geometry section. A
  // failed load counts as reading none.
  auto geometry_read = [&](std::uint32_t i) {
    if (!loaded.ok() || i >= loaded.model().file_structures.size()) return false;
    const prc::FileStructure& fs = *loaded.model().file_structures[i];
    return !fs.contexts.empty() || !fs.geometry_error.empty();
  };
  std::vector<std::span<const std::uint8_t>> sections;
  const std::uint32_t count = u32(file, 43);
  std::size_t at = 47;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t offsets = u32(file, at + 20);
    // Offsets 1, 2 and 3: globals, tree and tessellation (0 is the header),
    // 4 the geometry section, 5 the extra geometry, which no load reads.
    for (int s = 1; s <= 3; ++s) sections.push_back(from(file, u32(file, at + 24 + 4 * s)));
    if (geometry_read(i)) sections.push_back(from(file, u32(file, at + 24 + 4 * 4)));
    // Each entry takes 24 bytes plus 4 per offset; with 6 offsets, for example, the next entry
    // starts 48 bytes later.
    at += 24 + 4 * std::size_t{offsets};
  }
  // After the last entry comes the model file's offset.
  sections.push_back(from(file, u32(file, at)));
  return sections;
}

// The end of the tessellation entries is found by trying candidates over the
// trailing zero bits (UserData and padding) until the reader accepts the
// result.
std::vector<std::uint8_t> scale_real_file(const std::vector<std::uint8_t>& file, unsigned copies,
                                          bool reference_every_copy) {
  if (u32(file, 43) != 1) throw std::runtime_error("expects one file structure");
  prcwriter::Sections sections;
  sections.version = u32(file, 7);
  prcwriter::Sections::PerFileStructure fs;
  for (int i = 0; i < 4; ++i) fs.uuid[i] = u32(file, 47 + 4 * i);
  std::vector<std::uint8_t>* parts[] = {&fs.globals, &fs.tree, &fs.tessellation, &fs.geometry, &fs.extra_geometry};
  // Offsets 1 to 5 sit at 47 + 28 to 47 + 44, one for each of the five sections in `parts`.
  for (int s = 0; s < 5; ++s) *parts[s] = inflate_all(from(file, u32(file, 47 + 28 + 4 * s)));
  const std::size_t model_at = 47 + 24 + 4 * std::size_t{u32(file, 47 + 20)};
  sections.model_file = inflate_all(from(file, u32(file, model_at)));

  // Section head: 305, no attributes, a name, then the count.
  const std::vector<std::uint8_t> tess = fs.tessellation;
  // Bits are read from the most significant bit of each byte.
  auto bit_at = [&](std::size_t i) { return (tess[i / 8] >> (7 - i % 8)) & 1; };
  std::size_t pos = 0;
  // Each 1 bit is followed by a byte, lowest byte first, and a 0 bit ends the number. For example,
  // 1 00000101 0 gives 5.
  auto read_unsigned = [&]() {
    std::uint32_t v = 0;
    for (int byte = 0; bit_at(pos++); ++byte) {
      std::uint32_t c = 0;
      for (int k = 0; k < 8; ++k) c = c << 1 | bit_at(pos++);
      v |= c << (8 * byte);
    }
    return v;
  };
  read_unsigned();  // 305
  if (read_unsigned() != 0) throw std::runtime_error("attributes on the tessellation section");
  if (!bit_at(pos++)) {  // a name of its own
    // When this flag bit is set, the string's length and bytes are skipped; otherwise no string
    // follows.
    if (bit_at(pos++)) {
      const std::uint32_t length = read_unsigned();
      pos += 8 * length;
    }
  }
  // These marks let the rewrite copy the head bit for bit and replace only the count.
  const std::size_t count_at = pos;
  const std::uint32_t count = read_unsigned();
  const std::size_t entries_at = pos;
  if (reference_every_copy) {
    // The writer's tree: one part whose items name every tessellation.
    prcwriter::Model model;
    model.version = sections.version;
    prcwriter::FileStructure referencing;
    referencing.uuid = fs.uuid;
    referencing.tessellations.resize(std::size_t{count} * copies);
    prcwriter::Part part;
    part.name = "copies";
    for (std::uint32_t i = 0; i < count * copies; ++i) {
      prcwriter::Item item;
      item.type = 237;
      // One-based, so item i names tessellation i.
      item.tessellation_plus_one = i + 1;
      part.items.push_back(item);
    }
    referencing.parts.push_back(std::move(part));
    prcwriter::Occurrence root;
    root.name = "root";
    root.part_plus_one = 1;
    referencing.occurrences.push_back(root);
    model.file_structures.push_back(std::move(referencing));
    const prcwriter::Sections written = prcwriter::write_sections(model);
    sections.model_file = written.model_file;
    fs.globals = written.file_structures[0].globals;
    fs.tree = written.file_structures[0].tree;
  }
  std::size_t end = tess.size() * 8;
  while (end > entries_at && !bit_at(end - 1)) --end;  // the last 1 bit belongs to the entries
  // Candidates go from the longest down, one bit at a time, and the first that the reader loads is
  // kept. With one copy the first candidate is returned unchecked.
  for (std::size_t entries_end = tess.size() * 8; entries_end >= end; --entries_end) {
    prcwriter::BitWriter w;
    for (std::size_t i = 0; i < count_at; ++i) w.bit(bit_at(i));
    w.unsigned_integer(count * copies);
    for (unsigned c = 0; c < copies; ++c)
      for (std::size_t i = entries_at; i < entries_end; ++i) w.bit(bit_at(i));
    w.user_data();
    prcwriter::Sections candidate = sections;
    // This overwrites fs.tessellation, but bit_at reads `tess`, the copy taken before, so the
    // original section stays the source.
    fs.tessellation = w.bytes();
    candidate.file_structures = {fs};
    std::vector<std::uint8_t> out = prcwriter::assemble(candidate);
    if (copies == 1 || prc::load_model(out).ok()) return out;
  }
  throw std::runtime_error("could not find the end of the tessellations");
}

// A stream is kept when its dictionary has /Subtype /PRC or /Type /EmbeddedFile, and its fully
// decoded data starts with "PRC". Both the stored and the decoded bytes are kept.
std::vector<PdfStream> prc_streams_of_pdf(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<PdfStream> streams;
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) continue;
    QPDFObjectHandle dict = object.getDict();
    const bool prc_subtype = dict.getKey("/Subtype").isNameAndEquals("/PRC");
    const bool embedded = dict.getKey("/Type").isNameAndEquals("/EmbeddedFile");
    if (!prc_subtype && !embedded) continue;
    const auto decoded = object.getStreamData(qpdf_dl_all);
    const auto stored = object.getRawStreamData();
    const std::uint8_t* bytes = decoded->getBuffer();
    const std::size_t size = decoded->getSize();
    if (size < 3 || std::memcmp(bytes, "PRC", 3) != 0) continue;
    streams.push_back({{stored->getBuffer(), stored->getBuffer() + stored->getSize()}, {bytes, bytes + size}});
  }
  return streams;
}

}  // namespace bench
