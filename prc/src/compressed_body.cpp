/*
 * Reads one highly compressed tessellation body field by field in stream order into a
 * compressed::Body, then describe copies its scalar fields and line attributes into a
 * CompressedTessellation. read_body needs the authoring version because the origin is present only
 * from version 7031, and it passes one CodedArrayScratch to every array decoder it calls. Flag
 * arrays are expanded from bits to one byte per flag, 32 at a time. Point colours, several flag
 * arrays, texture parameters and behaviours are read only to advance past them.
 */
#include "compressed_body.h"

#include "bit_reader.h"
#include "compressed_tessellation.h"
#include "huffman_arrays.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace prc::compressed {

namespace {

// The origin field exists from this authoring version on.
constexpr std::uint32_t kOriginVersion = 7031;

// Four characters form the float's bit pattern, first character lowest, so the value does not
// depend on the host's byte order.
float read_float_as_bytes(BitReader& reader) {
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < 4; ++i) bits |= std::uint32_t{reader.read_character()} << (8 * i);
  return std::bit_cast<float>(bits);
}

// Eight flags, 0 or 1, from the bits of `byte`, most significant first.
void spread_bits(std::uint32_t byte, std::uint8_t* flags) {
  // Byte j of the product keeps bit 7 - j of `byte`; adding 0x7F to a
  // byte sets its top bit exactly when it is not zero.
  std::uint64_t kept = (byte * 0x0101010101010101ull) & 0x0102040810204080ull;
  // Each byte holds at most 0x80 after the mask, so adding 0x7F never carries into the next byte;
  // shifting by 7 and masking leaves 1 or 0 per byte. E.g. 0xA0 gives flags 1,0,1,0,0,0,0,0.
  kept = ((kept + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;
  // flags[0] must get byte 0, the least significant, which memcpy places first only on
  // little-endian hosts.
  if constexpr (std::endian::native == std::endian::big) kept = __builtin_bswap64(kept);
  std::memcpy(flags, &kept, 8);
}

// All count bits are checked as available before any is consumed; a null out skips them instead.
void read_flags(BitReader& reader, std::size_t count, const char* what, std::vector<std::uint8_t>* out) {
  reader.require(count, what);
  if (out == nullptr) {
    reader.skip_bits(count);
    return;
  }
  out->resize(count);
  FieldReader bits(reader);
  std::uint8_t* flags = out->data();
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const std::uint32_t word = bits.read(32);
    // Within a 32-bit word the first flags are the highest bits, so byte j starts at bit 24 - 8j;
    // e.g. 70 flags take two full words and then 6 single bits.
    for (unsigned j = 0; j < 4; ++j) spread_bits((word >> (24 - 8 * j)) & 0xFFu, flags + i + 8 * j);
  }
  for (; i < count; ++i) flags[i] = bits.read_bit() ? 1 : 0;
  bits.sync();
}

// Texture parameters: only skipped, the mesh does not need them.
void skip_texture_parameters(BitReader& reader) {
  const std::uint32_t words = reader.read_unsigned_integer();
  reader.skip_bits(std::size_t{words} * 32);
  reader.read_unsigned_integer();  // bits used in the last word
  const std::uint32_t references = reader.read_unsigned_integer();
  reader.require(std::size_t{references} * 5, "texture reference array");
  FieldReader fields(reader);
  for (std::uint32_t i = 0; i < references; ++i) {
    const unsigned bits = fields.read(5);
    if (bits > fields.bits_left()) {
      fields.sync();
      reader.read_bits(bits);  // reports the overrun
    }
    fields.read(bits);
  }
  fields.sync();
  reader.read_double();  // texture parameter tolerance
  const std::uint32_t parameters = reader.read_unsigned_integer();
  reader.skip_bits(std::size_t{parameters} * 32);
}

}  // namespace

void read_body(BitReader& reader, std::uint32_t authoring_version, Body& body, CodedArrayScratch& scratch) {
  body.is_calculated = reader.read_boolean();
  body.has_faces = reader.read_boolean();
  body.tolerance = reader.read_double();
  if (authoring_version >= kOriginVersion) {
    body.origin.x = read_float_as_bytes(reader);
    body.origin.y = read_float_as_bytes(reader);
    body.origin.z = read_float_as_bytes(reader);
  }

  read_compressed_integer_array(reader, body.point_array, scratch);
  // Points are stored as x, y, z numbers, so 9 numbers make 3 points and 10 are rejected.
  if (body.point_array.size() % 3 != 0) {
    throw ParseError("compressed tessellation: point array of " + std::to_string(body.point_array.size()) +
                         " numbers is not made of triples",
                     reader.bit_position());
  }
  read_character_array(reader, 2, body.edge_status, scratch);
  read_compressed_indice_array(reader, true, false, body.triangle_faces, scratch);

  // The per-face flag arrays have one entry per face number up to the
  // largest; without triangles they still have one (as other readers take
  // it; no sample has an empty mesh).
  std::int64_t largest_face = 0;
  for (const std::int32_t face : body.triangle_faces) {
    if (face < 0) {
      throw ParseError("compressed tessellation: negative face number " + std::to_string(face), reader.bit_position());
    }
    largest_face = std::max<std::int64_t>(largest_face, face);
  }
  // Face numbers {0, 2, 2} give 3 faces, counting the unused face 1; no triangles still give 1.
  body.face_count = static_cast<std::uint32_t>(largest_face + 1);

  const std::uint32_t reference_flags = reader.read_unsigned_integer();
  read_flags(reader, reference_flags, "point reference flags", &body.point_is_reference);
  const auto references = std::count(body.point_is_reference.begin(), body.point_is_reference.end(), 1);
  // The second flag is set only when more than three point flags are 1.
  read_compressed_indice_array(reader, false, references > 3, body.point_references, scratch);

  const std::size_t triangles = body.triangle_faces.size();
  body.must_recalculate_normals = reader.read_boolean();
  // Either normals are recomputed from reversal flags and a crease angle, or stored normals follow
  // as bits, angles and planar face flags.
  if (body.must_recalculate_normals) {
    read_flags(reader, triangles, "normal reversal flags", &body.normal_is_reversed);
    body.crease_angle = reader.read_double();
    reader.read_character();  // normal recalculation flags, unused
  } else {
    body.normal_angle_bits = reader.read_character();
    const std::uint32_t normal_bits = reader.read_unsigned_integer();
    read_flags(reader, normal_bits, "normal binary data", &body.normal_bits);
    // The width is checked after the normal bits are read and before it sizes the angle array; 16
    // bits is the widest accepted.
    if (body.normal_angle_bits > 16) {
      throw ParseError("compressed tessellation: normal angles of " + std::to_string(body.normal_angle_bits) + " bits",
                       reader.bit_position());
    }
    read_short_array(reader, body.normal_angle_bits, body.normal_angles, scratch);
    read_flags(reader, body.face_count, "planar face flags", &body.face_is_planar);
  }

  if (reader.read_boolean()) {  // point colours
    // Colour face flags and colours are read only to move past them.
    read_flags(reader, body.face_count, "point colour face flags", nullptr);
    std::vector<std::int32_t> colours;
    read_character_array(reader, 8, colours, scratch);
  }
  if (reader.read_boolean()) {  // several line attributes on a face
    read_flags(reader, body.face_count, "line attribute face flags", nullptr);
  }
  read_short_array(reader, 16, body.line_attributes, scratch);
  // The stream stores the inverse flag, so true here means no texture data follows; texture face
  // flags then appear only when the next flag is false.
  const bool no_texture = reader.read_boolean();
  body.has_texture = !no_texture;
  if (!no_texture) {
    skip_texture_parameters(reader);
    if (!reader.read_boolean()) read_flags(reader, body.face_count, "texture face flags", nullptr);
  }
  if (reader.read_boolean()) {  // behaviours
    std::vector<std::int32_t> behaviours;
    read_character_array(reader, 8, behaviours, scratch);
  }
}

void describe(const Body& body, CompressedTessellation& mesh) {
  mesh.is_calculated = body.is_calculated;
  mesh.has_faces = body.has_faces;
  mesh.tolerance = body.tolerance;
  mesh.origin[0] = body.origin.x;
  mesh.origin[1] = body.origin.y;
  mesh.origin[2] = body.origin.z;
  // A body without triangles reports 0 faces here, although read_body counted 1 when sizing its
  // flag arrays.
  mesh.face_count = body.triangle_faces.empty() ? 0 : body.face_count;
  mesh.must_recalculate_normals = body.must_recalculate_normals;
  mesh.crease_angle = body.crease_angle;
  mesh.line_attributes.assign(body.line_attributes.begin(), body.line_attributes.end());
  mesh.has_texture = body.has_texture;
}

}  // namespace prc::compressed
