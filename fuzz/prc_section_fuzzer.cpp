// libFuzzer target over the readers of inflated sections, where mutations
// reach the bit-level parsers directly instead of zlib's checksums.
// Input: flags (1 byte: bit 1 = geometry section, else bit 0 = tessellation
// section, else tree section),
// authoring version (u32 LE), length L (u32 LE) of a globals section whose
// leading schema applies, those L bytes, then the section's bytes.

#include "brep_reader.h"
#include "prc/model.h"
#include "schema.h"
#include "sections.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16 |
           std::uint32_t{data[at + 3]} << 24;
  };
  const bool geometry = data[0] & 2;
  const bool tessellation = data[0] & 1;
  const std::uint32_t version = u32(1);
  const std::size_t globals_size = u32(5);
  if (globals_size > size - 9) return 0;
  const std::span<const std::uint8_t> globals(data + 9, globals_size);
  const std::span<const std::uint8_t> section(data + 9 + globals_size, size - 9 - globals_size);
  try {
    prc::BitReader schema_bits(globals);
    const prc::Schema schema = globals.empty() ? prc::Schema() : prc::Schema::read(schema_bits);
    prc::SectionReader reader(section, schema, version);
    prc::FileStructure fs;
    if (geometry) {
      prc::BrepReader(reader).read_geometry_section(fs.contexts);
    } else if (tessellation) {
      prc::CompressedTessellationDecoder meshes(2, 0);  // a worker thread for any mesh
      std::vector<prc::QueuedMesh> queued;
      std::uint32_t failed = 0;
      try {
        prc::read_tessellation_section(reader, fs, 0, meshes, queued);
      } catch (const prc::ParseError&) {
        prc::finish_queued_meshes(meshes, queued, failed);  // the meshes before the error are decoded too
        throw;
      }
      prc::finish_queued_meshes(meshes, queued, failed);
    } else {
      prc::TreeLinks links;
      prc::read_tree_section(reader, fs, links);
    }
  } catch (const prc::ParseError&) {}
  return 0;
}
