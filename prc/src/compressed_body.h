// The fields of a highly compressed tessellation (173) body: everything the
// decoding of its mesh needs, read in stream order.
#pragma once

#include "writer_arithmetic.h"

#include <cstdint>
#include <vector>

namespace prc {

class BitReader;
struct CodedArrayScratch;
struct CompressedTessellation;

namespace compressed {

// Everything read from one type-173 body.
struct Body {
  bool is_calculated = false;
  bool has_faces = false;
  double tolerance = 0.0;
  writer_math::Vec3 origin{0, 0, 0};
  std::vector<std::int32_t> point_array;
  std::vector<std::int32_t> edge_status;
  std::vector<std::int32_t> triangle_faces;
  std::uint32_t face_count = 0;
  std::vector<std::uint8_t> point_is_reference;
  std::vector<std::int32_t> point_references;
  bool must_recalculate_normals = false;
  std::vector<std::uint8_t> normal_is_reversed;
  unsigned normal_angle_bits = 0;
  std::vector<std::uint8_t> normal_bits;
  std::vector<std::int32_t> normal_angles;
  std::vector<std::uint8_t> face_is_planar;
  double crease_angle = 0.0;
  std::vector<std::int32_t> line_attributes;
  bool has_texture = false;

  // Forgets the previous mesh, keeping the arrays' memory.
  void clear() {
    is_calculated = false;
    has_faces = false;
    tolerance = 0.0;
    origin = {0, 0, 0};
    face_count = 0;
    must_recalculate_normals = false;
    normal_angle_bits = 0;
    crease_angle = 0.0;
    has_texture = false;
    for (auto* v : {&point_array, &edge_status, &triangle_faces, &point_references, &normal_angles, &line_attributes})
      v->clear();
    for (auto* v : {&point_is_reference, &normal_is_reversed, &normal_bits, &face_is_planar}) v->clear();
  }
};

// Reads one body, starting right after the entity's type code, up to and
// including its last field; fields nobody needs are skipped. `scratch` is
// the array readers' working memory.
void read_body(BitReader& reader, std::uint32_t authoring_version, Body& body, CodedArrayScratch& scratch);

// Copies what the body says about its mesh (all but points and triangles).
void describe(const Body& body, CompressedTessellation& mesh);

}  // namespace compressed

}  // namespace prc
