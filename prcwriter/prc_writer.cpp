/*
 * Turns a Model into a compressed PRC byte file. BitWriter packs bits most significant first into
 * bytes, and the anonymous helpers write each entity as a type code, a fixed base and then its own
 * fields. write_sections builds five uncompressed streams for each file structure (globals, tree,
 * tessellation, geometry, extra geometry) and one model-file stream. assemble then deflates each
 * stream with zlib and places them after a header that holds their byte offsets. The builders at
 * the end make transformations, a single-mesh model, a grid mesh and a B-rep file from these
 * pieces.
 */
#include "brep_writer.h"
#include "prc_writer.h"

#include <zlib.h>

#include "double_exponent_codes.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace prcwriter {

namespace {

using prc::ExponentRun;
using prc::kExponentRuns;

}  // namespace

void BitWriter::bit(bool value) {
  // A new zero byte is added whenever bit_count_ is a multiple of 8, so only one bits need
  // setting. For example, at bit_count_ 10 the bit goes into byte 1 with mask 0x80 >> 2 = 0x20.
  if (bit_count_ % 8 == 0) bytes_.push_back(0);
  if (value) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bit_count_ % 8));
  ++bit_count_;
}

void BitWriter::bits(std::uint32_t value, unsigned count) {
  // i counts from count-1 down to 0, so the most significant bit is written first and a count of 0
  // writes nothing; bits(0b01, 2) writes 0 and then 1.
  for (unsigned i = count; i-- > 0;) bit((value >> i) & 1u);
}

void BitWriter::unsigned_integer(std::uint32_t value) {
  // Each remaining byte, lowest first, is written after a 1 bit, and a 0 bit ends the value, so 0
  // takes a single bit. For example, 300 = 0x12C is written as 1, 0x2C, 1, 0x01, 0, which is 19
  // bits.
  while (value != 0) {
    bit(true);
    character(static_cast<std::uint8_t>(value & 0xFF));
    value >>= 8;
  }
  bit(false);
}

void BitWriter::integer(std::int32_t value) {
  if (value == 0) {
    bit(false);
    return;
  }
  // The value is widened to 64 bits so that shifting a negative number right ends at -1, which the
  // stop test below relies on.
  std::int64_t v = value;
  for (;;) {
    const auto byte = static_cast<std::uint8_t>(v & 0xFF);
    bit(true);
    character(byte);
    v >>= 8;
    // The loop stops once the bits still to be written only repeat the sign of the last byte's top
    // bit. For example, 128 writes 0x80 and then 0x00, because 0x80 alone would read as negative;
    // -1 writes just 0xFF.
    if ((v == 0 && !(byte & 0x80)) || (v == -1 && (byte & 0x80))) break;
  }
  bit(false);
}

void BitWriter::real(double value) {
  const auto pattern = std::bit_cast<std::uint64_t>(value);
  if (pattern == 0) {  // +0.0 has its own two-bit code
    bits(0b01, 2);
    return;
  }
  // Takes the biased 11-bit exponent, which selects the run, and so the code, that starts the
  // value.
  const auto exponent = static_cast<std::uint32_t>((pattern >> 52) & 0x7FF);
  const ExponentRun* run = nullptr;
  for (const auto& r : kExponentRuns)
    if (exponent >= r.first && exponent < r.first + r.count) run = &r;
  // The code is the run's first code plus the exponent's offset inside the run, written in the
  // run's bit length.
  bits(run->code + (exponent - run->first), run->length);
  bit(pattern >> 63);
  const std::uint64_t mantissa = pattern & ((std::uint64_t{1} << 52) - 1);
  // A single bit says whether any mantissa bits follow. -0.0 reaches this point because its sign
  // bit is set, and then writes only the exponent code, the sign and this 0 bit.
  bit(mantissa != 0);
  if (mantissa == 0) return;
  // Mantissa bits 51 to 48 go first as four bits, then the remaining six bytes from high to low,
  // each after a 1 bit, with no closing 0 bit.
  bits(static_cast<std::uint32_t>(mantissa >> 48), 4);
  for (int i = 5; i >= 0; --i) {
    bit(true);
    character(static_cast<std::uint8_t>(mantissa >> (8 * i)));
  }
}

void BitWriter::string(const std::string& text) {
  // An empty string is a single 0 bit; any other string is a 1 bit, its byte length and then its
  // raw bytes, with no terminator.
  if (text.empty()) {
    bit(false);
    return;
  }
  bit(true);
  unsigned_integer(static_cast<std::uint32_t>(text.size()));
  for (char c : text) character(static_cast<std::uint8_t>(c));
}

void BitWriter::uuid(const Uuid& id) {
  // Each of the four words is written as its own variable-length unsigned integer, so the uuid has
  // no fixed bit width.
  for (std::uint32_t w : id) unsigned_integer(w);
}

namespace {

// Writes the base every entity here starts with: zero attributes, the flag and the name, which is
// empty by default.
void content_base(BitWriter& w, const std::string& name = {}) {
  w.unsigned_integer(0);  // no attributes
  w.bit(false);           // not the current name
  w.string(name);
}

// The graphics fields after the content base are all zero counts and flags, with behaviour 1
// written as two bytes.
void base_with_graphics(BitWriter& w, const std::string& name = {}) {
  content_base(w, name);
  w.unsigned_integer(0);
  w.unsigned_integer(0);
  w.unsigned_integer(0);
  w.bit(false);  // own graphics
  w.unsigned_integer(0);
  w.unsigned_integer(0);
  w.character(1);  // behaviour, low byte first
  w.character(0);
}

void vector(BitWriter& w, const std::array<double, 3>& v) {
  for (double c : v) w.real(c);
}

// Type 207 writes its 16 coefficients and nothing more. Type 202 writes the behaviour byte and
// then only the parts whose bits are set; for instance, translation's 0x01 gives the type, the
// byte 0x01 and three reals.
void transformation(BitWriter& w, const Transformation& t) {
  w.unsigned_integer(t.type);
  if (t.type == 207) {
    for (double c : t.coefficients) w.real(c);
    return;
  }
  w.character(t.behaviour);
  if (t.behaviour & 0x01) vector(w, t.origin);
  // Bit 0x20 writes all three axes and takes precedence over 0x02, which writes only X and Y. No
  // bit in this function writes anything for the mirror bit 0x04.
  if (t.behaviour & 0x20) {
    vector(w, t.x_axis);
    vector(w, t.y_axis);
    vector(w, t.z_axis);
  } else if (t.behaviour & 0x02) {
    vector(w, t.x_axis);
    vector(w, t.y_axis);
  }
  if (t.behaviour & 0x10) vector(w, t.scale);
  if (t.behaviour & 0x08) w.real(t.uniform_scale);
  if (t.behaviour & 0x40)
    for (double c : t.homogeneous) w.real(c);
}

void markup_data(BitWriter& w) {
  for (int i = 0; i < 4; ++i) w.unsigned_integer(0);
}

void body_link(BitWriter& w, const Item& it) {
  // A presence bit comes first; when body_plus_one is 0 the context index is also left out.
  w.bit(it.body_plus_one != 0);
  if (it.body_plus_one == 0) return;
  w.unsigned_integer(it.context_plus_one);
  w.unsigned_integer(it.body_plus_one);
}

// Each item writes its type, a base with graphics and two plus-one indices, followed by fields
// that depend on its type. Only the body link and the members of a set (239) come from the Item;
// the other per-type values are fixed. An unknown type throws out of write_sections.
void item(BitWriter& w, const Item& it) {
  w.unsigned_integer(it.type);
  base_with_graphics(w);
  w.unsigned_integer(it.coordinate_system_plus_one);
  w.unsigned_integer(it.tessellation_plus_one);
  switch (it.type) {
    case 232:
      body_link(w, it);
      w.bit(true);
      break;
    case 233:
      body_link(w, it);
      break;
    case 234:
      w.bit(false);
      w.real(0);
      w.real(0);
      w.real(1);
      break;
    case 235:
      body_link(w, it);
      break;
    case 236:
      w.unsigned_integer(1);
      w.real(1);
      w.real(2);
      w.real(3);
      break;
    case 237:
      w.bit(true);
      break;
    case 238:
      break;
    case 239:
      w.unsigned_integer(static_cast<std::uint32_t>(it.members.size()));
      // Set members are written recursively, so each nested item also ends with its own user data.
      for (const Item& m : it.members) item(w, m);
      break;
    case 240:
      w.unsigned_integer(202);
      w.character(0x01);
      w.real(1);
      w.real(2);
      w.real(3);
      break;
    default:
      throw std::invalid_argument("unknown item type");
  }
  w.user_data();
}

// Graphic-table entities use the content base followed by three zero counts.
void ref_base(BitWriter& w) {
  content_base(w);
  w.unsigned_integer(0);
  w.unsigned_integer(0);
  w.unsigned_integer(0);
}

// One font, colour, picture, texture definition, material, texture
// application, line pattern, style and fill pattern of each kind.
void graphic_tables(BitWriter& w) {
  w.unsigned_integer(1);  // fonts
  w.string("Sans");
  w.unsigned_integer(0);  // character set
  w.unsigned_integer(1);
  w.unsigned_integer(13);  // size + 1
  w.character(0x02);
  w.unsigned_integer(2);  // colours
  // Two colours, three reals each.
  for (double c : {1.0, 0.5, 0.0, 0.0, 0.0, 1.0}) w.real(c);
  w.unsigned_integer(1);  // pictures
  w.unsigned_integer(703);
  content_base(w);
  w.integer(1);  // format
  w.unsigned_integer(1);
  w.unsigned_integer(64);
  w.unsigned_integer(32);
  w.unsigned_integer(1);  // texture definitions
  w.unsigned_integer(712);
  ref_base(w);
  // Index plus one, so 1 names the single picture written above.
  w.unsigned_integer(1);  // picture + 1
  w.character(2);         // dimension
  w.integer(1);           // mapping: stored
  w.unsigned_integer(1);  // mapping attributes
  w.unsigned_integer(1);
  w.real(1.0);
  w.unsigned_integer(1);
  w.character(7);
  w.integer(3);  // function: blend
  for (double c : {1.0, 1.0, 1.0, 1.0}) w.real(c);
  w.integer(2);  // RGB blend source, then destination
  w.integer(3);
  w.integer(0);       // alpha blend: none
  w.character(0x02);  // applying mode: alpha test
  w.integer(4);
  w.real(0.5);
  w.integer(1);           // wrapping S
  w.integer(2);           // wrapping T
  w.bit(false);           // no texture transformation
  // The count of 2 covers the two entities that follow, of types 702 and 711.
  w.unsigned_integer(2);  // materials
  w.unsigned_integer(702);
  ref_base(w);
  for (std::uint32_t i : {1u, 2u, 1u, 2u}) w.unsigned_integer(i);
  for (double c : {0.5, 1.0, 1.0, 1.0, 1.0}) w.real(c);
  w.unsigned_integer(711);
  ref_base(w);
  for (std::uint32_t i : {1u, 1u, 0u, 0u}) w.unsigned_integer(i);
  w.unsigned_integer(1);  // line patterns
  w.unsigned_integer(721);
  ref_base(w);
  w.unsigned_integer(2);
  w.real(2.0);
  w.real(1.0);
  w.real(0.0);
  w.bit(true);
  w.unsigned_integer(1);  // styles
  w.unsigned_integer(701);
  ref_base(w);
  w.real(0.5);
  w.bit(false);
  w.unsigned_integer(1);
  w.bit(true);
  w.unsigned_integer(1);
  w.bit(true);
  w.character(128);
  for (int i = 0; i < 3; ++i) w.bit(false);
  // Three entities follow, types 723, 724 and 725, in the order given here.
  w.unsigned_integer(3);  // fill patterns: dotting, hatching, solid
  w.unsigned_integer(723);
  ref_base(w);
  w.unsigned_integer(0);
  w.real(1.5);
  w.bit(true);
  w.unsigned_integer(1);
  w.unsigned_integer(724);
  ref_base(w);
  w.unsigned_integer(1);
  w.unsigned_integer(1);
  for (double c : {0.0, 0.0, 1.0, 1.0, 45.0}) w.real(c);
  w.unsigned_integer(1);
  w.unsigned_integer(725);
  ref_base(w);
  w.unsigned_integer(0);
  w.bit(false);
  w.unsigned_integer(2);
}

void reference(BitWriter& w, const Reference& r) {
  // An index of 0 means no reference and ends the field. Otherwise a 1 bit means the same file
  // structure; a 0 bit is followed by the other structure's uuid.
  w.unsigned_integer(r.index_plus_one);
  if (r.index_plus_one == 0) return;
  w.bit(!r.file_structure.has_value());
  if (r.file_structure) w.uuid(*r.file_structure);
}

void occurrence(BitWriter& w, const Occurrence& o) {
  // Type 310 is always written, with the occurrence's name carried in its base.
  w.unsigned_integer(310);
  base_with_graphics(w, o.name);
  w.unsigned_integer(o.part_plus_one);
  reference(w, o.prototype);
  reference(w, o.external_data);
  w.unsigned_integer(static_cast<std::uint32_t>(o.children.size()));
  // Child indices are written exactly as given; nothing here checks them against the occurrence
  // list.
  for (std::uint32_t c : o.children) w.unsigned_integer(c);
  w.character(0);  // product behaviour
  w.bit(true);     // unit from CAD file
  w.real(1.0);
  w.character(0);
  w.integer(4);  // loaded
  // A presence bit comes first; when it is 0, no transformation is written.
  w.bit(o.location.has_value());
  if (o.location) transformation(w, *o.location);
  w.unsigned_integer(0);  // references
  markup_data(w);
  w.unsigned_integer(0);  // views
  w.bit(false);           // entity filter
  w.unsigned_integer(0);  // display filters
  w.unsigned_integer(0);  // scene display parameters
  w.user_data();
}

void doubles(BitWriter& w, const std::vector<double>& values) {
  // Count first, then each value.
  w.unsigned_integer(static_cast<std::uint32_t>(values.size()));
  for (double v : values) w.real(v);
}

void indices(BitWriter& w, const std::vector<std::uint32_t>& values) {
  w.unsigned_integer(static_cast<std::uint32_t>(values.size()));
  for (std::uint32_t v : values) w.unsigned_integer(v);
}

void tessellation(BitWriter& w, const Tessellation& t, std::uint32_t version) {
  w.unsigned_integer(t.type);
  // Type 173 copies the given bits exactly and writes no other field.
  if (t.type == 173) {
    for (bool b : t.raw_body) w.bit(b);
    return;
  }
  w.bit(false);  // is calculated
  doubles(w, t.coordinates);
  if (t.type == 172) {
    w.bit(true);  // has faces
    // Files of version 7039 and later get an extra 0 bit here; files of 7047 and later also record
    // the recalculate flag. Below 7047 the character and real that follow are still written when
    // recalculate_normals is set.
    if (version >= 7039) w.bit(false);
    if (version >= 7047) w.bit(t.recalculate_normals);
    if (t.recalculate_normals) {
      w.character(0);
      w.real(25.0);
    }
    doubles(w, t.normals);
    w.unsigned_integer(0);  // wire indices
    indices(w, t.triangulated);
    w.unsigned_integer(static_cast<std::uint32_t>(t.faces.size()));
    for (const Face& f : t.faces) {
      w.unsigned_integer(174);
      w.unsigned_integer(0);  // line attributes
      w.unsigned_integer(0);  // start wire
      w.unsigned_integer(0);  // wire sizes
      w.unsigned_integer(f.kinds);
      w.unsigned_integer(f.start);
      indices(w, f.sizes);
      w.unsigned_integer(f.textures_per_vertex);
      w.bit(f.vertex_colors);
      if (f.vertex_colors) {
        w.bit(false);  // RGB
        w.bit(false);  // not optimised
        for (std::uint32_t i = 0; i < f.point_entries; ++i) {
          // Entry 0 writes its colour directly. Odd entries write a 0 bit and then a colour; even
          // entries after 0 write only a 1 bit. For 4 entries this gives colour, 0+colour, 1,
          // 0+colour. Red is i truncated to 8 bits, and green and blue are 200 and 7.
          if (i > 0) w.bit(i % 2 == 0);  // every other colour repeats the previous
          if (i == 0 || i % 2 != 0) {
            w.character(static_cast<std::uint8_t>(i));
            w.character(200);
            w.character(7);
          }
        }
      }
    }
    doubles(w, t.texture_coordinates);
  } else if (t.type == 175) {
    indices(w, t.wire_indices);
    w.bit(false);  // vertex colours
  } else if (t.type == 176) {
    // The markup body is fixed; only the type and the coordinates come from t.
    w.unsigned_integer(1);
    w.unsigned_integer(0);
    w.unsigned_integer(1);
    w.string("label text");
    w.string("");
    w.character(0);
  } else {
    throw std::invalid_argument("unknown tessellation type");
  }
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& raw) {
  // compressBound gives the largest possible output size, and compress2 replaces size with the
  // actual length, which is then used to trim out.
  uLongf size = compressBound(raw.size());
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib compress failed");
  out.resize(size);
  return out;
}

void u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Writes four bytes, least significant first.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Sections write_sections(const Model& model) {
  Sections sections;
  sections.version = model.version;
  for (const FileStructure& fs : model.file_structures) {
    Sections::PerFileStructure out;
    out.uuid = fs.uuid;
    {
      BitWriter w;
      // Schema 0, followed by type 303 for the globals entity.
      w.unsigned_integer(0);  // schema
      w.unsigned_integer(303);
      content_base(w);
      w.unsigned_integer(0);  // referenced file structures
      w.real(2000);           // chord-height ratio
      w.real(40);             // angle
      w.string("");           // default font family
      if (fs.graphic_tables) {
        graphic_tables(w);
      } else {
        // Eight zero counts, one for each table that graphic_tables writes, in the same order.
        for (int i = 0; i < 8; ++i) w.unsigned_integer(0);  // fonts, colours, pictures ... fill patterns
      }
      w.unsigned_integer(static_cast<std::uint32_t>(fs.coordinate_systems.size()));
      for (const Transformation& t : fs.coordinate_systems) {
        // Each coordinate system is written as a type 240 item whose own coordinate system and
        // tessellation are both empty. Items name these by their position plus one.
        w.unsigned_integer(240);
        base_with_graphics(w);
        w.unsigned_integer(0);  // local coordinate system
        w.unsigned_integer(0);  // tessellation
        transformation(w, t);
        w.user_data();
      }
      w.user_data();
      out.globals = w.bytes();
    }
    {
      BitWriter w;
      w.unsigned_integer(304);
      content_base(w);
      w.unsigned_integer(static_cast<std::uint32_t>(fs.parts.size()));
      for (const Part& p : fs.parts) {
        w.unsigned_integer(311);
        base_with_graphics(w, p.name);
        // Six zero reals, one block for each part.
        for (int i = 0; i < 6; ++i) w.real(0);
        w.unsigned_integer(static_cast<std::uint32_t>(p.items.size()));
        for (const Item& it : p.items) item(w, it);
        markup_data(w);
        w.unsigned_integer(0);
        w.user_data();
      }
      w.unsigned_integer(static_cast<std::uint32_t>(fs.occurrences.size()));
      for (const Occurrence& o : fs.occurrences) occurrence(w, o);
      w.unsigned_integer(302);
      content_base(w);
      w.unsigned_integer(0);
      // Writes the occurrence count, which as an index plus one names the last occurrence.
      w.unsigned_integer(static_cast<std::uint32_t>(fs.occurrences.size()));
      w.user_data();
      out.tree = w.bytes();
    }
    {
      BitWriter w;
      w.unsigned_integer(305);
      content_base(w);
      w.unsigned_integer(static_cast<std::uint32_t>(fs.tessellations.size()));
      for (const Tessellation& t : fs.tessellations) tessellation(w, t, model.version);
      w.user_data();
      out.tessellation = w.bytes();
    }
    // Both geometry sections are written with no entities; brep_file later replaces the geometry
    // stream.
    for (std::uint32_t code : {306u, 307u}) {
      BitWriter w;
      w.unsigned_integer(code);
      content_base(w);
      w.unsigned_integer(0);
      w.user_data();
      (code == 306 ? out.geometry : out.extra_geometry) = w.bytes();
    }
    sections.file_structures.push_back(std::move(out));
  }
  BitWriter w;
  w.unsigned_integer(0);  // schema
  w.unsigned_integer(301);
  content_base(w);
  w.bit(true);
  w.real(1.0);
  std::vector<Root> roots = model.roots;
  // With no roots given, the last occurrence of the first file structure becomes the only root
  // (its index plus one is the occurrence count). With no occurrences there, zero roots are
  // written.
  if (roots.empty() && !model.file_structures.empty() && !model.file_structures[0].occurrences.empty())
    roots.push_back(
        {model.file_structures[0].uuid, static_cast<std::uint32_t>(model.file_structures[0].occurrences.size())});
  w.unsigned_integer(static_cast<std::uint32_t>(roots.size()));
  for (const Root& r : roots) {
    w.uuid(r.file_structure);
    w.unsigned_integer(r.index_plus_one);
    w.bit(true);
  }
  // One zero count per file structure.
  for (std::size_t i = 0; i < model.file_structures.size(); ++i) w.unsigned_integer(0);
  w.user_data();
  sections.model_file = w.bytes();
  return sections;
}

std::vector<std::uint8_t> assemble(const Sections& sections) {
  const std::size_t n = sections.file_structures.size();
  std::vector<std::vector<std::uint8_t>> compressed;
  for (const auto& fs : sections.file_structures)
    for (const auto* raw : {&fs.globals, &fs.tree, &fs.tessellation, &fs.geometry, &fs.extra_geometry})
      compressed.push_back(compress(*raw));
  const std::vector<std::uint8_t> model_file = compress(sections.model_file);

  // The header has 47 bytes of fixed fields ("PRC", two versions, four words, four zeros and the
  // count), 48 bytes per file structure (uuid, 0, 6 and six offsets) and 12 bytes of model
  // offsets.
  const std::size_t header_size = 47 + n * 48 + 12;
  std::vector<std::uint32_t> offsets;
  std::size_t position = header_size;
  // Each file structure gets six offsets: one for its own 47-byte header and one for each of its
  // five sections. With one file structure, header_size is 107, so the offsets begin at 107 and
  // then 154.
  for (std::size_t f = 0; f < n; ++f) {
    offsets.push_back(static_cast<std::uint32_t>(position));
    position += 47;
    for (int s = 0; s < 5; ++s) {
      offsets.push_back(static_cast<std::uint32_t>(position));
      position += compressed[f * 5 + s].size();
    }
  }
  const std::size_t model_start = position;
  // model_end points one byte past the compressed model file.
  const std::size_t model_end = position + model_file.size();

  std::vector<std::uint8_t> out = {'P', 'R', 'C'};
  u32(out, 8137);
  u32(out, sections.version);
  for (std::uint32_t w : {11u, 22u, 33u, 44u}) u32(out, w);
  for (int i = 0; i < 4; ++i) u32(out, 0);
  u32(out, static_cast<std::uint32_t>(n));
  for (std::size_t f = 0; f < n; ++f) {
    for (std::uint32_t w : sections.file_structures[f].uuid) u32(out, w);
    u32(out, 0);
    u32(out, 6);
    // Offsets are stored six per file structure, so f * 6 + s reads them in the order they were
    // computed.
    for (int s = 0; s < 6; ++s) u32(out, offsets[f * 6 + s]);
  }
  u32(out, static_cast<std::uint32_t>(model_start));
  u32(out, static_cast<std::uint32_t>(model_end));
  u32(out, 0);
  for (std::size_t f = 0; f < n; ++f) {
    out.insert(out.end(), {'P', 'R', 'C'});
    u32(out, 8137);
    u32(out, sections.version);
    for (std::uint32_t w : sections.file_structures[f].uuid) u32(out, w);
    for (int i = 0; i < 4; ++i) u32(out, 0);
    u32(out, 0);
    // Sections are appended in the same order their offsets were computed, so each offset matches
    // its section.
    for (int s = 0; s < 5; ++s) out.insert(out.end(), compressed[f * 5 + s].begin(), compressed[f * 5 + s].end());
  }
  out.insert(out.end(), model_file.begin(), model_file.end());
  return out;
}

Transformation translation(double x, double y, double z) {
  Transformation t;
  // Behaviour 0x01 stores only the origin.
  t.behaviour = 0x01;
  t.origin = {x, y, z};
  return t;
}

Transformation rotation(std::array<double, 3> origin, std::array<double, 3> x_axis, std::array<double, 3> y_axis,
                        bool mirror) {
  Transformation t;
  // 0x03 stores the origin and the X and Y axes; mirror adds 0x04, for which no data is written.
  t.behaviour = static_cast<std::uint8_t>(0x03 | (mirror ? 0x04 : 0));
  t.origin = origin;
  t.x_axis = x_axis;
  t.y_axis = y_axis;
  return t;
}

Transformation general(std::array<double, 16> coefficients) {
  Transformation t;
  t.type = 207;
  t.coefficients = coefficients;
  return t;
}

Model single_mesh(Tessellation tessellation) {
  Model model;
  FileStructure fs;
  fs.tessellations.push_back(std::move(tessellation));
  // Type 237 with tessellation_plus_one 1 names the structure's only tessellation; the
  // occurrence's part_plus_one of 1 names this part.
  fs.parts.push_back({"part", {Item{237, 1, {}}}});
  fs.occurrences.push_back(Occurrence{"root", 1, {}, {}, {}, std::nullopt});
  model.file_structures.push_back(std::move(fs));
  return model;
}

Tessellation grid_mesh(std::uint32_t triangles, bool with_normals) {
  // side * side squares, two triangles each, cover the requested count. For 10 triangles, sqrt(5)
  // rounds up to 3, which gives 16 vertices and room for 18 triangles. For 0 triangles, side is 0,
  // giving one vertex and a face of size 0.
  const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(triangles / 2.0)));
  Tessellation t;
  t.type = 172;
  t.recalculate_normals = !with_normals;
  // The 3ull literal makes the product 64-bit, so it does not overflow in 32 bits.
  t.coordinates.reserve(3ull * (side + 1) * (side + 1));
  for (std::uint32_t j = 0; j <= side; ++j)
    for (std::uint32_t i = 0; i <= side; ++i) {
      t.coordinates.push_back(i * 0.25);
      t.coordinates.push_back(j * 0.25);
      t.coordinates.push_back(std::sin(i * 0.1) * std::cos(j * 0.1));
    }
  // A single upward normal is shared by every corner; each corner refers to it through normal
  // index 0.
  if (with_normals) t.normals = {0.0, 0.0, 1.0};
  std::uint32_t count = 0;
  // Each corner adds the normal index when normals are present, followed by the point's position
  // in the coordinate array (3 * v), so vertex 5 becomes 15.
  auto corner = [&](std::uint32_t v) {
    if (with_normals) t.triangulated.push_back(0);
    t.triangulated.push_back(3 * v);
  };
  for (std::uint32_t j = 0; j < side && count < triangles; ++j)
    for (std::uint32_t i = 0; i < side && count < triangles; ++i) {
      // a is the lower left, b is to its right, c is above a and d is diagonal from a. With side
      // 3, the first square is a=0, b=1, c=4, d=5.
      const std::uint32_t a = j * (side + 1) + i, b = a + 1, c = a + side + 1, d = c + 1;
      corner(a), corner(b), corner(d);
      ++count;
      // An odd count stops after the first triangle of a square.
      if (count == triangles) break;
      corner(a), corner(d), corner(c);
      ++count;
    }
  Face face;
  face.kinds = 0x0002;
  // A single face covers every triangle that was written.
  face.sizes = {count};
  t.faces.push_back(face);
  return t;
}

std::vector<std::uint8_t> brep_file(const std::vector<std::uint8_t>& geometry) {
  Model model;
  FileStructure fs;
  Item item;
  item.type = 232;
  item.context_plus_one = 1;
  item.body_plus_one = 1;
  fs.parts.push_back(Part{"part", {item}});
  fs.occurrences.push_back(Occurrence{"root", 1, {}, {}, {}, std::nullopt});
  model.file_structures.push_back(fs);
  Sections sections = write_sections(model);
  // The caller's bytes replace the empty geometry stream after the other sections are built and
  // before compression. The item's context and body indices of 1 refer into that stream.
  sections.file_structures[0].geometry = geometry;
  return assemble(sections);
}

}  // namespace prcwriter
