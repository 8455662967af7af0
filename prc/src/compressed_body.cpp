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

float readFloatAsBytes(BitReader& reader) {
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < 4; ++i) bits |= std::uint32_t{reader.readCharacter()} << (8 * i);
  return std::bit_cast<float>(bits);
}

// Eight flags, 0 or 1, from the bits of `byte`, most significant first.
void spreadBits(std::uint32_t byte, std::uint8_t* flags) {
  // Byte j of the product keeps bit 7 - j of `byte`; adding 0x7F to a
  // byte sets its top bit exactly when it is not zero.
  std::uint64_t kept = (byte * 0x0101010101010101ull) & 0x0102040810204080ull;
  kept = ((kept + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;
  if constexpr (std::endian::native == std::endian::big) kept = __builtin_bswap64(kept);
  std::memcpy(flags, &kept, 8);
}

void readFlags(BitReader& reader, std::size_t count, const char* what, std::vector<std::uint8_t>* out) {
  reader.require(count, what);
  if (out == nullptr) {
    reader.skipBits(count);
    return;
  }
  out->resize(count);
  FieldReader bits(reader);
  std::uint8_t* flags = out->data();
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const std::uint32_t word = bits.read(32);
    for (unsigned j = 0; j < 4; ++j) spreadBits((word >> (24 - 8 * j)) & 0xFFu, flags + i + 8 * j);
  }
  for (; i < count; ++i) flags[i] = bits.readBit() ? 1 : 0;
  bits.sync();
}

// Texture parameters: only skipped, the mesh does not need them.
void skipTextureParameters(BitReader& reader) {
  const std::uint32_t words = reader.readUnsignedInteger();
  reader.skipBits(std::size_t{words} * 32);
  reader.readUnsignedInteger();  // bits used in the last word
  const std::uint32_t references = reader.readUnsignedInteger();
  reader.require(std::size_t{references} * 5, "texture reference array");
  FieldReader fields(reader);
  for (std::uint32_t i = 0; i < references; ++i) {
    const unsigned bits = fields.read(5);
    if (bits > fields.bitsLeft()) {
      fields.sync();
      reader.readBits(bits);  // reports the overrun
    }
    fields.read(bits);
  }
  fields.sync();
  reader.readDouble();  // texture parameter tolerance
  const std::uint32_t parameters = reader.readUnsignedInteger();
  reader.skipBits(std::size_t{parameters} * 32);
}

}  // namespace

void readBody(BitReader& reader, std::uint32_t authoring_version, Body& body, CodedArrayScratch& scratch) {
  body.is_calculated = reader.readBoolean();
  body.has_faces = reader.readBoolean();
  body.tolerance = reader.readDouble();
  if (authoring_version >= kOriginVersion) {
    body.origin.x = readFloatAsBytes(reader);
    body.origin.y = readFloatAsBytes(reader);
    body.origin.z = readFloatAsBytes(reader);
  }

  readCompressedIntegerArray(reader, body.point_array, scratch);
  if (body.point_array.size() % 3 != 0) {
    throw ParseError("compressed tessellation: point array of " + std::to_string(body.point_array.size()) +
                         " numbers is not made of triples",
                     reader.bitPosition());
  }
  readCharacterArray(reader, 2, body.edge_status, scratch);
  readCompressedIndiceArray(reader, true, false, body.triangle_faces, scratch);

  // The per-face flag arrays have one entry per face number up to the
  // largest; without triangles they still have one (as other readers take
  // it; no sample has an empty mesh).
  std::int64_t largest_face = 0;
  for (const std::int32_t face : body.triangle_faces) {
    if (face < 0) {
      throw ParseError("compressed tessellation: negative face number " + std::to_string(face), reader.bitPosition());
    }
    largest_face = std::max<std::int64_t>(largest_face, face);
  }
  body.face_count = static_cast<std::uint32_t>(largest_face + 1);

  const std::uint32_t reference_flags = reader.readUnsignedInteger();
  readFlags(reader, reference_flags, "point reference flags", &body.point_is_reference);
  const auto references = std::count(body.point_is_reference.begin(), body.point_is_reference.end(), 1);
  readCompressedIndiceArray(reader, false, references > 3, body.point_references, scratch);

  const std::size_t triangles = body.triangle_faces.size();
  body.must_recalculate_normals = reader.readBoolean();
  if (body.must_recalculate_normals) {
    readFlags(reader, triangles, "normal reversal flags", &body.normal_is_reversed);
    body.crease_angle = reader.readDouble();
    reader.readCharacter();  // normal recalculation flags, unused
  } else {
    body.normal_angle_bits = reader.readCharacter();
    const std::uint32_t normal_bits = reader.readUnsignedInteger();
    readFlags(reader, normal_bits, "normal binary data", &body.normal_bits);
    if (body.normal_angle_bits > 16) {
      throw ParseError("compressed tessellation: normal angles of " + std::to_string(body.normal_angle_bits) + " bits",
                       reader.bitPosition());
    }
    readShortArray(reader, body.normal_angle_bits, body.normal_angles, scratch);
    readFlags(reader, body.face_count, "planar face flags", &body.face_is_planar);
  }

  if (reader.readBoolean()) {  // point colours
    readFlags(reader, body.face_count, "point colour face flags", nullptr);
    std::vector<std::int32_t> colours;
    readCharacterArray(reader, 8, colours, scratch);
  }
  if (reader.readBoolean()) {  // several line attributes on a face
    readFlags(reader, body.face_count, "line attribute face flags", nullptr);
  }
  readShortArray(reader, 16, body.line_attributes, scratch);
  const bool no_texture = reader.readBoolean();
  body.has_texture = !no_texture;
  if (!no_texture) {
    skipTextureParameters(reader);
    if (!reader.readBoolean()) readFlags(reader, body.face_count, "texture face flags", nullptr);
  }
  if (reader.readBoolean()) {  // behaviours
    std::vector<std::int32_t> behaviours;
    readCharacterArray(reader, 8, behaviours, scratch);
  }
}

void describe(const Body& body, CompressedTessellation& mesh) {
  mesh.is_calculated = body.is_calculated;
  mesh.has_faces = body.has_faces;
  mesh.tolerance = body.tolerance;
  mesh.origin[0] = body.origin.x;
  mesh.origin[1] = body.origin.y;
  mesh.origin[2] = body.origin.z;
  mesh.face_count = body.triangle_faces.empty() ? 0 : body.face_count;
  mesh.must_recalculate_normals = body.must_recalculate_normals;
  mesh.crease_angle = body.crease_angle;
  mesh.line_attributes.assign(body.line_attributes.begin(), body.line_attributes.end());
  mesh.has_texture = body.has_texture;
}

}  // namespace prc::compressed
