// The tessellation section: 3D tessellations (172) expanded into triangle
// lists, highly compressed ones (173) decoded, wires (175) split into
// polylines, markups (176) read with their coordinates only.

#include "sections.h"

#include "compressed_tessellation.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace prc {

namespace {

constexpr std::uint32_t kTessellationSection = 305;

// Prefixes the tessellation index and keeps the bit offset. The same prefix is used for read
// errors and for decode errors raised later by finish_queued_meshes, so both read alike.
ParseError in_tessellation(std::uint32_t index, const ParseError& e) {
  return ParseError("tessellation " + std::to_string(index) + ": " + e.description(), e.bit_offset());
}
// Type code of each face record inside a 3D tessellation, checked by read_face.
constexpr std::uint32_t kTessFace = 174;

// Face kinds of a TESS_Face (used_entities_flag bits).
constexpr std::uint32_t kPolyface = 0x0001;
constexpr std::uint32_t kTriangle = 0x0002;
constexpr std::uint32_t kStrip = 0x0008;
constexpr std::uint32_t kPolyfaceOneNormal = 0x0010;
constexpr std::uint32_t kTriangleOneNormal = 0x0020;
constexpr std::uint32_t kFanOneNormal = 0x0040;
constexpr std::uint32_t kStripOneNormal = 0x0080;
constexpr std::uint32_t kPolyfaceTextured = 0x0100;
constexpr std::uint32_t kTriangleTextured = 0x0200;
constexpr std::uint32_t kFanTextured = 0x0400;
constexpr std::uint32_t kStripTextured = 0x0800;
constexpr std::uint32_t kPolyfaceOneNormalTextured = 0x1000;
constexpr std::uint32_t kTriangleOneNormalTextured = 0x2000;
constexpr std::uint32_t kFanOneNormalTextured = 0x4000;
constexpr std::uint32_t kStripOneNormalTextured = 0x8000;
// Only the low 16 bits name kinds; point_entries rejects any higher bit. Bit 0x0004 has no name
// here, and expand_face handles it as a plain fan.
constexpr std::uint32_t kKnownKinds = 0xFFFF;
constexpr std::uint32_t kPolyfaceKinds =
    kPolyface | kPolyfaceOneNormal | kPolyfaceTextured | kPolyfaceOneNormalTextured;
constexpr std::uint32_t kTriangleKinds =
    kTriangle | kTriangleOneNormal | kTriangleTextured | kTriangleOneNormalTextured;
constexpr std::uint32_t kStripKinds = kStrip | kStripOneNormal | kStripTextured | kStripOneNormalTextured;
constexpr std::uint32_t kOneNormalKinds = kTriangleOneNormal | kFanOneNormal | kStripOneNormal |
                                          kTriangleOneNormalTextured | kFanOneNormalTextured | kStripOneNormalTextured;
constexpr std::uint32_t kTexturedKinds = kTriangleTextured | kFanTextured | kStripTextured |
                                         kTriangleOneNormalTextured | kFanOneNormalTextured | kStripOneNormalTextured;
// In a fan or strip size of a one-normal kind: the whole fan or strip has one normal.
constexpr std::uint32_t kSingleNormal = 0x40000000;
// The low 30 bits of a fan or strip size give its point count. Bit 30 is kSingleNormal, and bit 31
// is masked away.
constexpr std::uint32_t kSizeMask = 0x3FFFFFFF;

// Wire index flags.
constexpr std::uint32_t kWireSizeMask = 0x0FFFFFFF;
// The low 28 bits of a wire head give its point count. Bit 28 closes the polyline back to its
// first point.
constexpr std::uint32_t kWireClosing = 0x10000000;

// One face record. `start` is its first entry in the triangulated index array, and `sizes` is
// consumed kind by kind in ascending bit order.
struct Face {
  std::uint32_t kinds = 0;
  std::uint32_t start = 0;
  std::vector<std::uint32_t> sizes;
  std::uint32_t textures_per_vertex = 0;
};

// Number of point entries a face's sizes describe (vertex colours come one
// per point entry).
std::uint64_t point_entries(const Face& face, std::size_t at) {
  if (face.kinds & kPolyfaceKinds) throw ParseError("polyface face tessellations are not supported", at);
  if (face.kinds & ~kKnownKinds) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", face.kinds);
    throw ParseError(std::string("face tessellation of unknown kind ") + text, at);
  }
  // Triangle kinds take one size, the triangle count, giving 3 points each. Fan and strip kinds
  // take a count followed by that many masked sizes. For example, kinds 0x000A with sizes {2, 1,
  // 5} give 3·2 + 5 = 11 point entries.
  std::uint64_t points = 0;
  std::size_t s = 0;
  auto next_size = [&]() -> std::uint32_t {
    if (s >= face.sizes.size()) throw ParseError("face tessellation sizes end too early", at);
    return face.sizes[s++];
  };
  for (std::uint32_t kind = 1; kind <= 0x8000; kind <<= 1) {
    if (!(face.kinds & kind)) continue;
    if (kind & kTriangleKinds) {
      points += 3ull * next_size();
    } else {
      const std::uint32_t count = next_size();
      for (std::uint32_t i = 0; i < count; ++i) points += next_size() & kSizeMask;
    }
  }
  return points;
}

// The triangulated index array of a 3D tessellation, read where it lies in
// the section: faces normally consume it in order, so entries are decoded as
// they are needed and the array is never held in memory. A face that starts
// before the current entry makes the array decoded into memory once.
class IndexEntries {
 public:
  // first_ stays at entry 0 so the array can be rewound; reader_ streams forward. The caller must
  // skip the array in its own reader, as read_3d does.
  IndexEntries(const BitReader& at_first_entry, std::uint32_t count)
      : first_(at_first_entry), reader_(at_first_entry), count_(count) {}

  std::size_t position() const noexcept { return next_; }
  // Callers keep next_ at or below count_, so this never wraps.
  std::size_t left() const noexcept { return count_ - next_; }

  // Moves to entry `index` (at most the entry count).
  void seek(std::size_t index) {
    // A backward move decodes all count_ entries from first_ once. After that every move is just
    // an index change, while forward moves before that point skip entries in the stream.
    if (index < next_ && !in_memory_) {
      BitReader reader = first_;
      stored_.reserve(count_);
      for (std::uint32_t i = 0; i < count_; ++i) stored_.push_back(reader.read_unsigned_integer());
      in_memory_ = true;
    }
    if (in_memory_)
      next_ = index;
    else
      skip(index - next_);
  }

  // Moves past n entries; the caller checks left() first.
  void skip(std::size_t n) {
    if (!in_memory_) reader_.skip_unsigned_integers(n);
    next_ += n;
  }

  // The next entry; the caller checks left() first.
  std::uint32_t next() {
    if (in_memory_) return stored_[next_++];
    ++next_;
    return reader_.read_unsigned_integer();
  }

 private:
  BitReader first_;
  BitReader reader_;
  std::uint32_t count_;
  std::size_t next_ = 0;
  bool in_memory_ = false;
  std::vector<std::uint32_t> stored_;
};

// Reads one tessellation section in a single read() call, appending to fs.tessellations and, for
// compressed meshes, to the decoder and `queued`.
class TessellationReader {
 public:
  TessellationReader(SectionReader& reader, FileStructure& fs, std::uint32_t file_structure,
                     CompressedTessellationDecoder& compressed, std::vector<QueuedMesh>& queued)
      : r_(reader), fs_(fs), file_structure_(file_structure), compressed_(compressed), queued_(queued) {}

  void read() {
    r_.expect_type(kTessellationSection, "tessellation section");
    r_.read_content_base();
    const std::uint32_t count = r_.read_count(8, "tessellations");
    // Declared outside the loop so the handler can name the tessellation that failed.
    std::uint32_t i = 0;
    try {
      // Each tessellation is appended before it is read, so indices in fs.tessellations match file
      // order. Compressed ones stay as entries with only their type set.
      for (; i < count; ++i) read_tessellation(fs_.tessellations.emplace_back(), i);
    } catch (const ParseError& e) {
      throw in_tessellation(i, e);
    }
    // The section's own schema and user data follow the last tessellation.
    r_.run_schema(kTessellationSection);
    r_.read_user_data();
  }

 private:
  void read_tessellation(Tessellation& tess, std::uint32_t index) {
    // Taken before the type is read, so an unknown type is reported at its own position.
    const std::size_t at = r_.bits.bit_position();
    tess.type = r_.bits.read_unsigned_integer();
    switch (tess.type) {
      case type::kTess3D:
        read_3d(tess);
        break;
      case type::kTess3DCompressed:
        // Reserving first means the push_back after read cannot fail. The list therefore stays in
        // step with the decoder's queue, which finish_queued_meshes matches by position.
        queued_.reserve(queued_.size() + 1);  // so that a queued mesh is always listed
        compressed_.read(r_.bits, r_.version);
        queued_.push_back({file_structure_, index});
        break;
      case type::kTess3DWire:
        read_wire(tess);
        break;
      case type::kTessMarkup:
        read_markup(tess);
        break;
      default:
        r_.unknown_type(tess.type, "tessellation", at);
    }
    // Each tessellation's schema runs after its body, whatever its type.
    r_.run_schema(tess.type);
  }

  void read_double_array(std::vector<double>& out, const char* what) {
    const std::uint32_t count = r_.read_count(2, what);
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(r_.bits.read_double());
  }

  void skip_double_array(const char* what) {
    const std::uint32_t count = r_.read_count(2, what);
    for (std::uint32_t i = 0; i < count; ++i) r_.bits.read_double();
  }

  void read_index_array(std::vector<std::uint32_t>& out, const char* what) {
    const std::uint32_t count = r_.read_count(1, what);
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(r_.bits.read_unsigned_integer());
  }

  void skip_index_array(const char* what) { r_.bits.skip_unsigned_integers(r_.read_count(1, what)); }

  // is_calculated, then the coordinates: point triples, except in markups,
  // whose drawing codes consume them in runs of their own.
  void read_base_data(Tessellation& tess) {
    // The is_calculated flag is read and dropped.
    r_.bits.read_boolean();
    read_double_array(tess.coordinates, "coordinates");
    // Markup coordinates are not point triples, so they are exempt from the multiple-of-3 check.
    if (tess.type != type::kTessMarkup && tess.coordinates.size() % 3 != 0)
      throw ParseError("coordinate count " + std::to_string(tess.coordinates.size()) + " is not a multiple of 3",
                       r_.bits.bit_position());
  }

  // Colours: the first in full, every further one either "same as the
  // previous" or in full.
  // Faces have one colour per point entry; wires one per point or, when
  // the wire says so, one per segment.
  void read_vertex_colors(std::uint64_t per_point, std::uint64_t per_segment, bool in_wire) {
    // Flags come in order: RGBA, then a per-segment flag only in wires, then the optimised flag,
    // which is rejected. Each colour after the first takes at least one bit, so a count above the
    // bits left cannot fit. For example, 3 RGB colours take 24 bits, then 1 or 25 bits for each of
    // the other two.
    auto& bits = r_.bits;
    const bool rgba = bits.read_boolean();
    const bool segment_colours = in_wire && bits.read_boolean();
    const std::uint64_t count = segment_colours ? per_segment : per_point;
    if (bits.read_boolean()) throw ParseError("optimised vertex colours are not supported", bits.bit_position());
    // With no colours, nothing further is read.
    if (count == 0) return;
    if (count > bits.bits_left()) throw ParseError("vertex colour count exceeds the data left", bits.bit_position());
    const unsigned channels = rgba ? 4 : 3;
    bits.skip_bits(8 * channels);
    for (std::uint64_t i = 1; i < count; ++i)
      if (!bits.read_boolean()) bits.skip_bits(8 * channels);
  }

  void read_3d(Tessellation& tess) {
    auto& bits = r_.bits;
    read_base_data(tess);
    bits.read_boolean();                          // has faces
    if (r_.version >= 7039) bits.read_boolean();  // has loops
    bool recalculate_normals = false;
    if (r_.version >= 7047) recalculate_normals = bits.read_boolean();
    if (recalculate_normals) {
      bits.read_character();  // recalculation flags
      bits.read_double();     // crease angle
    }
    skip_double_array("normal coordinates");
    skip_index_array("wire indices");
    // The entries reader is placed at the array's first entry. The outer reader then skips past
    // the array, because the face records that say how to consume it come afterwards.
    const std::uint32_t index_count = r_.read_count(1, "triangulated indices");
    IndexEntries entries(bits, index_count);
    bits.skip_unsigned_integers(index_count);
    const std::uint32_t face_count = r_.read_count(16, "face tessellations");
    std::vector<Face> faces;
    faces.reserve(face_count);
    for (std::uint32_t i = 0; i < face_count; ++i) {
      try {
        faces.push_back(read_face());
      } catch (const ParseError& e) {
        throw ParseError("face " + std::to_string(i) + ": " + e.description(), e.bit_offset());
      }
    }
    skip_double_array("texture coordinates");

    // Without stored normals the index array holds no normal entries, and
    // the stored face starts cannot be trusted (some writers count normal
    // entries anyway): faces then follow each other.
    const bool normals = !recalculate_normals;
    // Expansion errors are reported here because the entries reader's position is separate from
    // the section's.
    const std::size_t at = bits.bit_position();
    for (std::size_t i = 0; i < faces.size(); ++i) {
      try {
        // With normals, each face seeks to its stored start, possibly backwards. Without normals,
        // each face continues where the previous one stopped.
        if (normals) {
          // A start equal to index_count is allowed: it names an empty face at the end.
          if (faces[i].start > index_count) throw ParseError("face entries run past the triangulated index array", at);
          entries.seek(faces[i].start);
        }
        expand_face(faces[i], normals, entries, tess, at);
      } catch (const ParseError& e) {
        throw ParseError("face " + std::to_string(i) + ": " + e.description(), e.bit_offset());
      }
    }
  }

  Face read_face() {
    auto& bits = r_.bits;
    r_.expect_type(kTessFace, "face tessellation");
    Face face;
    const std::uint32_t line_attributes = r_.read_count(1, "line attributes");
    for (std::uint32_t i = 0; i < line_attributes; ++i) bits.read_unsigned_integer();
    bits.read_unsigned_integer();  // start of the wire entries
    skip_index_array("wire sizes");
    const std::size_t at = bits.bit_position();
    face.kinds = bits.read_unsigned_integer();
    face.start = bits.read_unsigned_integer();
    read_index_array(face.sizes, "triangulated sizes");
    face.textures_per_vertex = bits.read_unsigned_integer();
    // The colour count depends on the sizes, so point_entries runs here. It also rejects polyface
    // and unknown kinds before any expansion.
    if (bits.read_boolean()) read_vertex_colors(point_entries(face, at), 0, false);
    // The behaviour field is present only when there are line attributes.
    if (line_attributes > 0) bits.read_unsigned_integer();  // behaviour
    r_.run_schema(kTessFace);
    return face;
  }

  // Kept out of line so the hot point_of check stays small.
  [[noreturn, gnu::cold, gnu::noinline]] static void throw_bad_point_index(std::uint32_t entry,
                                                                           std::size_t vertex_count, std::size_t at) {
    throw ParseError("point index " + std::to_string(entry) + " does not name one of the " +
                         std::to_string(vertex_count) + " points",
                     at);
  }

  // Appends the triangles of one face, reading its entries from `cursor`.
  void expand_face(const Face& face, bool normals, IndexEntries& entries, Tessellation& tess, std::size_t at) {
    point_entries(face, at);  // rejects polyface and unknown kinds
    const std::size_t vertex_count = tess.vertex_count();
    // The number of normal entries in each slot: 1 with stored normals, 0 without.
    const unsigned normal = normals ? 1 : 0;
    std::size_t s = 0;
    auto next_size = [&]() -> std::uint32_t {
      if (s >= face.sizes.size()) throw ParseError("face tessellation sizes end too early", at);
      return face.sizes[s++];
    };
    auto skip = [&](std::uint64_t n) {
      if (n > entries.left()) throw ParseError("face entries run past the triangulated index array", at);
      entries.seek(entries.position() + n);
    };
    // The point of an index entry.
    auto point_of = [&](std::uint32_t entry) -> std::uint32_t {
      // Entries are offsets into the coordinates, so each must be a multiple of 3. Entry 6 names
      // point 2, and entry 7 is rejected.
      if (entry % 3 != 0 || entry / 3 >= vertex_count) [[unlikely]]
        throw_bad_point_index(entry, vertex_count, at);
      return entry / 3;
    };
    auto point = [&]() -> std::uint32_t {
      if (entries.left() == 0) throw ParseError("face entries run past the triangulated index array", at);
      return point_of(entries.next());
    };
    std::vector<std::uint32_t> strip;
    for (std::uint32_t kind = 1; kind <= 0x8000; kind <<= 1) {
      if (!(face.kinds & kind)) continue;
      const unsigned textures = (kind & kTexturedKinds) ? face.textures_per_vertex : 0;
      const bool one_normal = kind & kOneNormalKinds;
      if (kind & kTriangleKinds) {
        const std::uint32_t count = next_size();
        // Without one normal, each vertex takes a normal, its textures and a point. With one
        // normal, each triangle takes one normal and then 3·(textures+1) entries. For example,
        // kTriangle with normals takes 6 entries per triangle, and kTriangleOneNormalTextured with
        // 2 textures takes 10. The 64-bit product cannot overflow.
        const std::uint64_t per_triangle = one_normal ? normal + 3ull * (textures + 1) : 3ull * (normal + textures + 1);
        if (std::uint64_t{count} * per_triangle > entries.left())
          throw ParseError("triangle count exceeds the triangulated index array", at);
        // The count was checked against the entries left, so the
        // loop takes them unchecked.
        const std::size_t first = tess.triangles.size();
        tess.triangles.resize(first + 3ull * count);
        std::uint32_t* out = tess.triangles.data() + first;
        const unsigned before_point = (one_normal ? 0 : normal) + textures;
        for (std::uint32_t t = 0; t < count; ++t) {
          if (one_normal) entries.skip(normal);
          for (int v = 0; v < 3; ++v) {
            entries.skip(before_point);
            *out++ = point_of(entries.next());
          }
        }
        continue;
      }
      const std::uint32_t count = next_size();
      for (std::uint32_t f = 0; f < count; ++f) {
        const std::uint32_t size = next_size();
        const std::uint32_t points = size & kSizeMask;
        // The single-normal bit counts only for one-normal kinds. Then one normal precedes all the
        // points instead of one normal before each point.
        const bool single = one_normal && (size & kSingleNormal);
        // This checks only the points. Normal and texture entries are checked step by step by skip
        // and point.
        if (points > entries.left()) throw ParseError("fan or strip size exceeds the triangulated index array", at);
        strip.clear();
        if (single) skip(normal);
        for (std::uint32_t p = 0; p < points; ++p) {
          if (!single) skip(normal);
          skip(textures);
          strip.push_back(point());
        }
        // A fan or strip with fewer than 3 points consumes its entries but adds no triangles.
        if (points < 3) continue;
        // Every other triangle is flipped to keep the winding consistent. Points a b c d give
        // (a,b,c) and (c,b,d).
        if (kind & kStripKinds) {
          for (std::uint32_t k = 0; k + 2 < points; ++k) {
            const bool odd = k & 1;
            tess.triangles.push_back(strip[odd ? k + 1 : k]);
            tess.triangles.push_back(strip[odd ? k : k + 1]);
            tess.triangles.push_back(strip[k + 2]);
          }
        } else {
          // Every triangle shares the first point. Points a b c d give (a,b,c) and (a,c,d).
          for (std::uint32_t k = 1; k + 1 < points; ++k) {
            tess.triangles.push_back(strip[0]);
            tess.triangles.push_back(strip[k]);
            tess.triangles.push_back(strip[k + 1]);
          }
        }
      }
    }
  }

  void read_wire(Tessellation& tess) {
    read_base_data(tess);
    std::vector<std::uint32_t> indices;
    read_index_array(indices, "wire indices");
    const std::size_t at = r_.bits.bit_position();
    const std::size_t vertex_count = tess.vertex_count();
    std::uint64_t colour_points = 0;
    std::uint64_t colour_segments = 0;
    // Without an index array, all points form one polyline: 4 points give vertices 0 to 3, length
    // 4 and 3 colour segments. With no points, no polyline is added.
    if (indices.empty()) {
      // No index array: the points form one polyline.
      if (vertex_count > 0) {
        for (std::size_t v = 0; v < vertex_count; ++v) tess.wire_vertices.push_back(static_cast<std::uint32_t>(v));
        tess.wire_lengths.push_back(static_cast<std::uint32_t>(vertex_count));
      }
      colour_points = vertex_count;
      colour_segments = vertex_count > 0 ? vertex_count - 1 : 0;
    }
    // The array holds runs of a head followed by that many entries. For example, {0x10000002, 0,
    // 3} gives the closed polyline 0, 1, 0 with length 3, 2 colour points and 1 segment.
    for (std::size_t i = 0; i < indices.size();) {
      const std::uint32_t head = indices[i++];
      const std::uint32_t size = head & kWireSizeMask;
      // i is at most the array size after the head is read, so the subtraction cannot wrap.
      if (size > indices.size() - i) throw ParseError("wire size runs past the wire index array", at);
      const std::size_t first = tess.wire_vertices.size();
      for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint32_t entry = indices[i++];
        if (entry % 3 != 0 || entry / 3 >= vertex_count)
          throw ParseError("wire point index " + std::to_string(entry) + " does not name one of the " +
                               std::to_string(vertex_count) + " points",
                           at);
        tess.wire_vertices.push_back(entry / 3);
      }
      std::uint32_t length = size;
      if ((head & kWireClosing) && size > 0) {
        tess.wire_vertices.push_back(tess.wire_vertices[first]);
        ++length;
      }
      tess.wire_lengths.push_back(length);
      // Colour counts use the stored size, without the repeated closing point.
      colour_points += size;
      colour_segments += size > 0 ? size - 1 : 0;
    }
    if (r_.bits.read_boolean()) read_vertex_colors(colour_points, colour_segments, true);
  }

  // Markup codes, texts, the label and the behaviour are read past; only the coordinates are kept.
  void read_markup(Tessellation& tess) {
    read_base_data(tess);
    skip_index_array("markup codes");
    const std::uint32_t texts = r_.read_count(1, "markup texts");
    for (std::uint32_t i = 0; i < texts; ++i) r_.bits.read_string();
    r_.bits.read_string();     // label
    r_.bits.read_character();  // behaviour
  }

  SectionReader& r_;
  FileStructure& fs_;
  std::uint32_t file_structure_;
  CompressedTessellationDecoder& compressed_;
  std::vector<QueuedMesh>& queued_;
};

}  // namespace

std::vector<DecodedTessellation> finish_queued_meshes(CompressedTessellationDecoder& compressed,
                                                      const std::vector<QueuedMesh>& queued,
                                                      std::uint32_t& failed_file_structure) {
  // decoded[k] belongs to queued[k], because both follow queuing order.
  std::vector<DecodedTessellation> decoded = compressed.finish();
  for (std::size_t k = 0; k < decoded.size(); ++k) {
    // The first failure in queue order wins, and its file structure is stored before the throw.
    if (!decoded[k].error) continue;
    failed_file_structure = queued[k].file_structure;
    try {
      std::rethrow_exception(decoded[k].error);
    } catch (const ParseError& e) {
      // Only a ParseError gains the tessellation prefix. Any other exception passes through
      // unchanged, with failed_file_structure already set.
      throw in_tessellation(queued[k].tessellation, e);
    }
  }
  return decoded;
}

void read_tessellation_section(SectionReader& reader, FileStructure& fs, std::uint32_t file_structure,
                               CompressedTessellationDecoder& compressed, std::vector<QueuedMesh>& queued) {
  // A temporary reader, used for exactly one read() call.
  TessellationReader(reader, fs, file_structure, compressed, queued).read();
}

}  // namespace prc
