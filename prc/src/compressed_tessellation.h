// Highly compressed 3D tessellation (entity type 173): reading the body and
// decoding it into points and consistently oriented triangles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace prc {

class BitReader;

struct CompressedTessellation {
    // x y z per decoded point, in decoding order.
    std::vector<double> coordinates;
    // Three point numbers (not coordinate offsets) per triangle. Triangles
    // are wound consistently: an edge shared by two triangles runs in
    // opposite directions in them, and each chain of triangles faces the way
    // its stored normals (or reversal flags) point.
    std::vector<std::uint32_t> triangles;
    // Face number of each triangle (one entry per triangle).
    std::vector<std::uint32_t> triangle_faces;
    // Number of faces: 1 + the largest face number (0 without triangles).
    std::uint32_t face_count = 0;
    // Quantisation step of the point differences.
    double tolerance = 0.0;
    // Origin the first point of each chain is relative to.
    double origin[3] = {0.0, 0.0, 0.0};
    bool is_calculated = false;
    bool has_faces = false;
    // True when the file stores no normals and asks readers to compute them.
    bool must_recalculate_normals = false;
    // Crease angle in degrees (only meaningful with must_recalculate_normals).
    double crease_angle = 0.0;
    // Per-face line attribute (style index + 1), as stored; may be empty.
    std::vector<std::uint16_t> line_attributes;
    bool has_texture = false;
    // Every stored point, reference, normal and angle was used by the
    // decoding; false hints at data this decoder does not understand.
    bool all_data_used = false;
};

// Reads type-173 bodies, each starting right after the entity's type code, up
// to and including its last field, and decodes their meshes. The working
// memory (stored arrays, edge table, gate stack) is kept from one mesh to the
// next, so a section of many meshes allocates it once.
class CompressedTessellationDecoder {
public:
    CompressedTessellationDecoder();
    ~CompressedTessellationDecoder();
    CompressedTessellationDecoder(const CompressedTessellationDecoder&) = delete;
    CompressedTessellationDecoder& operator=(const CompressedTessellationDecoder&) = delete;

    // Throws prc::ParseError on malformed or truncated data; the reader is
    // then left at an unspecified place.
    CompressedTessellation read(BitReader& reader, std::uint32_t authoring_version);

    struct Scratch;  // defined with the decoder

private:
    std::unique_ptr<Scratch> scratch_;
};

}  // namespace prc
