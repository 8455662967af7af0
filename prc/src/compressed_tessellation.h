// Highly compressed 3D tessellation (entity type 173): reading the body and
// decoding it into points and consistently oriented triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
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

// A decoded mesh, or the error (prc::ParseError, or an allocation failure)
// that stopped its decoding.
struct DecodedTessellation {
  CompressedTessellation mesh;
  std::exception_ptr error;
};

// Reads type-173 bodies, each starting right after the entity's type code, up
// to and including its last field, and decodes their meshes. The fields of a
// body are read on the caller's thread as it goes through the stream; the
// decoding of the meshes, most of the work, can run on worker threads
// meanwhile. The working memory (stored arrays, edge table, gate stack) of
// each thread is kept from one mesh to the next.
class CompressedTessellationDecoder {
 public:
  // Triangles waiting to be decoded that pay for starting a thread (well
  // over half a millisecond of decoding; starting a thread takes 50 to 100
  // microseconds).
  static constexpr std::size_t kTrianglesWorthAThread = 4096;

  // `threads` decode meshes, the caller's thread included: 0 means one per
  // processor (at most 8); 1 decodes each mesh on the caller's thread as
  // soon as its body is read. A worker thread starts when bodies of
  // `triangles_worth_a_thread` triangles or more wait for it; smaller
  // meshes are decoded on the caller's thread.
  explicit CompressedTessellationDecoder(unsigned threads = 1,
                                         std::size_t triangles_worth_a_thread = kTrianglesWorthAThread);
  ~CompressedTessellationDecoder();
  CompressedTessellationDecoder(const CompressedTessellationDecoder&) = delete;
  CompressedTessellationDecoder& operator=(const CompressedTessellationDecoder&) = delete;

  // Reads one body and queues its mesh. Throws prc::ParseError when the
  // body's fields are malformed or truncated (the reader is then left at an
  // unspecified place); errors of the decoding come from finish().
  void read(BitReader& reader, std::uint32_t authoring_version);

  // Waits for every queued mesh, helping with those not started, and hands
  // them over in the order their bodies were read. The decoder is then
  // empty and ready for the next bodies.
  std::vector<DecodedTessellation> finish();

 private:
  struct Queue;
  std::unique_ptr<Queue> queue_;
};

}  // namespace prc
