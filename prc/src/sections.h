#pragma once

#include "compressed_tessellation.h"
#include "prc/model.h"
#include "section_reader.h"

#include <array>
#include <cstdint>
#include <vector>

namespace prc {

// A reference to a product occurrence that may live in another file
// structure (prototype, external data).
struct OccurrenceReference {
  std::uint32_t index_plus_one = 0;  // 0 = none
  bool same_file_structure = true;
  Uuid file_structure;
};

// The indices a product occurrence stores, resolved into pointers once every
// file structure has been read.
struct OccurrenceLinks {
  std::uint32_t part_plus_one = 0;
  OccurrenceReference prototype;
  OccurrenceReference external_data;
  std::vector<std::uint32_t> children;  // unbiased, same file structure
};

struct TreeLinks {
  std::vector<OccurrenceLinks> occurrences;            // parallel to FileStructure::occurrences
  std::vector<std::uint32_t> item_tessellations;       // parallel to FileStructure::items, biased
  std::vector<std::uint32_t> item_coordinate_systems;  // parallel to FileStructure::items, biased
  // Exact geometry of items (B-rep models, curves, planes), parallel to
  // FileStructure::items: context and body, both biased (0 = none).
  std::vector<std::array<std::uint32_t, 2>> item_bodies;
};

// Reads the tree section (type 304) into `fs` (parts, occurrences, items)
// and `links`. Ends at the section's last field; the caller checks padding.
void read_tree_section(SectionReader& reader, FileStructure& fs, TreeLinks& links);

// Reads the rest of the globals section (after its schema and type code)
// into fs.coordinate_systems: the reference coordinate systems, with
// everything before them (fonts, colours, pictures, textures, materials, line
// patterns, styles, fill patterns) read to be skipped. Ends at the section's
// last field; the caller checks padding.
void read_globals_section(SectionReader& reader, FileStructure& fs);

// A highly compressed mesh queued for decoding: the tessellation that takes
// it, by file structure and number.
struct QueuedMesh {
  std::uint32_t file_structure;
  std::uint32_t tessellation;
};

// Reads the tessellation section (type 305) of file structure
// `file_structure` into fs.tessellations. Highly compressed meshes are
// queued in `compressed`, to be decoded meanwhile, and listed in `queued`
// (also those queued before an error); the caller hands them over.
void read_tessellation_section(SectionReader& reader, FileStructure& fs, std::uint32_t file_structure,
                               CompressedTessellationDecoder& compressed, std::vector<QueuedMesh>& queued);

// Waits for the meshes queued in `compressed` (listed in `queued`) and gives
// them in queuing order. The first that failed to decode throws its error,
// a ParseError as its tessellation section reports it, after storing its
// file structure in `failed_file_structure`.
std::vector<DecodedTessellation> finish_queued_meshes(CompressedTessellationDecoder& compressed,
                                                      const std::vector<QueuedMesh>& queued,
                                                      std::uint32_t& failed_file_structure);

}  // namespace prc
