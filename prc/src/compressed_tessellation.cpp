#include "compressed_tessellation.h"

#include "bit_reader.h"
#include "compressed_body.h"
#include "compressed_normals.h"
#include "huffman_arrays.h"
#include "ordered_work_queue.h"
#include "writer_arithmetic.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace prc {

namespace {

using namespace writer_math;
using compressed::Body;
using compressed::read_body;

// Decoded point numbers are kept below this bound (as they always were; a
// mesh of that many points is beyond any file).
constexpr std::size_t kMaxPoints = std::size_t{1} << 30;

// Undirected edge -> number of decoded triangles using it (saturating at 3),
// and the direction the first of them runs along it. Each edge is listed at
// its higher point: points are numbered in decoding order and a triangle
// mostly joins recent points, so the lists in use stay in cache (a hash
// table spreads them over all its memory). Sized from the points and the
// edges met, its memory kept for the next mesh.
class EdgeUse {
 public:
  // Room for the at most three new edges of each triangle is reserved, so
  // the list never moves; only the part used is ever touched.
  void reset(std::size_t points, std::size_t triangles) {
    heads_.assign(points, kNone);
    used_ = 0;
    if (3 * triangles > capacity_) {
      entries_.reset(new Entry[3 * triangles]);  // not initialised
      capacity_ = 3 * triangles;
    }
  }

  // Records a triangle running along from -> to; gives the edge's entry.
  std::uint32_t add(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t low = std::min(from, to);
    const std::uint32_t high = std::max(from, to);
    const std::uint32_t found = find(low, high);
    if (found != kNone) {
      add_at(found);
      return found;
    }
    const auto entry = static_cast<std::uint32_t>(used_++);
    entries_[entry] = {low, heads_[high], 1, from < to};
    heads_[high] = entry;
    return entry;
  }

  // The same for an edge whose entry is known.
  void add_at(std::uint32_t entry) {
    if (entries_[entry].count < 3) ++entries_[entry].count;
  }

  // Triangles using the edge of a known entry (at most 3).
  unsigned count_at(std::uint32_t entry) const { return entries_[entry].count; }

  // 1 when the first triangle on the edge runs from -> to, 0 when it runs
  // the other way, -1 when no triangle uses the edge.
  int direction(std::uint32_t from, std::uint32_t to) const {
    const std::uint32_t found = find(std::min(from, to), std::max(from, to));
    if (found == kNone) return -1;
    return entries_[found].ascending == (from < to) ? 1 : 0;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  struct Entry {
    std::uint32_t low;   // the other point
    std::uint32_t next;  // the next entry of the same higher point
    std::uint8_t count;
    bool ascending;  // the first triangle runs from low to high
  };

  std::uint32_t find(std::uint32_t low, std::uint32_t high) const {
    std::uint32_t at = heads_[high];
    while (at != kNone && entries_[at].low != low) at = entries_[at].next;
    return at;
  }

  std::vector<std::uint32_t> heads_;  // newest entry of each point
  std::unique_ptr<Entry[]> entries_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// An edge of a decoded triangle whose other side is still to be decoded:
// the new apex is placed in a frame built on (a, b) and the opposite vertex.
struct Gate {
  std::uint32_t a, b, far;
  std::uint32_t edge;  // the entry of (a, b) in the edge table
  bool forward;        // the triangle it came from is output with the edge a -> b
};

// The gates waiting to be decoded, newest last. Pushing stays inline in the
// decoding loop; the memory grows by doubling and is kept for the next mesh.
class GateStack {
 public:
  void clear() noexcept { size_ = 0; }
  bool empty() const noexcept { return size_ == 0; }
  void push(const Gate& gate) {
    if (size_ == gates_.size()) [[unlikely]]
      grow();
    gates_[size_++] = gate;
  }
  Gate pop() noexcept { return gates_[--size_]; }

 private:
  void grow() { gates_.resize(std::max<std::size_t>(64, 2 * gates_.size())); }

  std::vector<Gate> gates_;
  std::size_t size_ = 0;
};

// Working memory of the decoder, kept from one mesh to the next.
struct Scratch {
  EdgeUse edges;
  GateStack stack;
  compressed::StoredNormals normals;
  std::vector<std::uint8_t> vertex_state;    // 0 unseen, 1 one normal, 2 several
  std::vector<std::uint32_t> vertex_normal;  // normal (one) or list slot (several)
  // The normals of a vertex with several, newest first: one list head per
  // such vertex and links in one array (no allocation per vertex).
  struct NormalList {
    std::uint32_t newest;  // link
    std::uint32_t count;
  };
  struct NormalLink {
    std::uint32_t normal;
    std::uint32_t older;  // link
  };
  std::vector<NormalList> normal_lists;
  std::vector<NormalLink> normal_links;
  std::vector<std::int64_t> face_normal;  // -1 until the face's normal is known
};

class MeshDecoder {
 public:
  MeshDecoder(const Body& body, Scratch& scratch, CompressedTessellation& out, std::size_t stream_offset)
      : body_(body), out_(out), offset_(stream_offset), s_(scratch) {}

  void run();

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw ParseError("compressed tessellation: " + message, offset_);
  }

  Vec3 point(std::uint32_t index) const {
    const double* p = &out_.coordinates[std::size_t{index} * 3];
    return {p[0], p[1], p[2]};
  }

  // Next stored difference triple, scaled by the tolerance.
  Vec3 next_delta() {
    if (next_delta_ * 3 >= body_.point_array.size()) fail("more points referenced than stored");
    const std::int32_t* d = &body_.point_array[next_delta_ * 3];
    ++next_delta_;
    const double t = body_.tolerance;
    return {d[0] * t, d[1] * t, d[2] * t};
  }

  // Each point added takes a stored difference, so the room made for the
  // stored ones always suffices.
  std::uint32_t add_point(Vec3 p) {
    double* at = &out_.coordinates[points_ * 3];
    at[0] = p.x;
    at[1] = p.y;
    at[2] = p.z;
    return static_cast<std::uint32_t>(points_++);
  }

  bool next_is_reference() {
    if (next_flag_ >= body_.point_is_reference.size()) fail("point reference flags exhausted");
    return body_.point_is_reference[next_flag_++] != 0;
  }

  std::uint32_t next_reference() {
    if (next_reference_ >= body_.point_references.size()) fail("point references exhausted");
    const std::int32_t index = body_.point_references[next_reference_++];
    if (index < 0 || static_cast<std::size_t>(index) >= points_) {
      fail("reference to point " + std::to_string(index) + " not decoded yet");
    }
    return static_cast<std::uint32_t>(index);
  }

  // Whether the last output triangle runs along u -> v.
  bool output_has_edge(std::uint32_t u, std::uint32_t v) const {
    const std::uint32_t* t = last_output_;
    return (t[0] == u && t[1] == v) || (t[1] == u && t[2] == v) || (t[2] == u && t[0] == v);
  }

  // An open edge of the last output triangle as a gate: its points in
  // ascending order, and whether that triangle runs along it that way.
  Gate opened(Gate gate) const {
    if (gate.a > gate.b) std::swap(gate.a, gate.b);
    gate.forward = output_has_edge(gate.a, gate.b);
    return gate;
  }

  void start_chain();
  void grow_from(const Gate& gate);
  bool triangle_is_reversed(std::size_t triangle);
  // A vertex met before with one normal, the most common case, is
  // answered inline; the others read bits.
  std::uint32_t vertex_normal(std::uint32_t vertex) {
    if (s_.vertex_state[vertex] == 1) return s_.vertex_normal[vertex];
    return read_vertex_normal(vertex);
  }
  std::uint32_t read_vertex_normal(std::uint32_t vertex);
  // Inline in read_vertex_normal(), which calls it for nearly every corner
  // it reads.
  [[gnu::always_inline]] std::uint32_t decode_normal(bool triangle_reversed, bool x_reversed, bool y_reversed);
  // The next n normal bits, one byte (0 or 1) each.
  const std::uint8_t* next_normal_bits(std::size_t n) {
    if (n > body_.normal_bits.size() - next_normal_bit_) fail("normal binary data exhausted");
    const std::uint8_t* bits = body_.normal_bits.data() + next_normal_bit_;
    next_normal_bit_ += n;
    return bits;
  }

  const Body& body_;
  CompressedTessellation& out_;
  std::size_t offset_;
  Scratch& s_;                                  // edge table, gate stack and normal bookkeeping
  const std::uint32_t* last_output_ = nullptr;  // the last triangle written to out_.triangles
  std::uint32_t tri_[3] = {0, 0, 0};            // current triangle in decoding order
  bool reversed_ = false;                       // its normals face the decoding order
  bool output_as_decoded_ = false;              // it is output in decoding order
  std::size_t next_delta_ = 0;
  std::size_t points_ = 0;  // decoded so far
  std::size_t next_flag_ = 0;
  std::size_t next_reference_ = 0;

  // Stored normals.
  std::size_t next_normal_bit_ = 0;
  std::size_t next_angle_ = 0;
};

// A chain starts with a free triangle: three flags tell which corners are
// earlier points; the others are stored relative to the origin, to the
// previous corner, or to the middle of the first two corners.
void MeshDecoder::start_chain() {
  bool is_reference[3];
  for (bool& flag : is_reference) flag = next_is_reference();
  const int references = is_reference[0] + is_reference[1] + is_reference[2];
  std::uint32_t v[3];
  if (references == 0) {
    const Vec3 p0 = body_.origin + next_delta();
    const Vec3 p1 = p0 + next_delta();
    const Vec3 p2 = midpoint(p0, p1) + next_delta();
    v[0] = add_point(p0);
    v[1] = add_point(p1);
    v[2] = add_point(p2);
  } else if (references == 3) {
    for (std::uint32_t& index : v) index = next_reference();
  } else if (references == 1) {
    const std::uint32_t r = next_reference();
    const Vec3 pr = point(r);
    if (is_reference[0]) {
      const Vec3 p1 = pr + next_delta();
      const Vec3 p2 = midpoint(pr, p1) + next_delta();
      v[0] = r;
      v[1] = add_point(p1);
      v[2] = add_point(p2);
    } else if (is_reference[1]) {
      const Vec3 p0 = body_.origin + next_delta();
      const Vec3 p2 = midpoint(pr, p0) + next_delta();
      v[0] = add_point(p0);
      v[1] = r;
      v[2] = add_point(p2);
    } else {
      const Vec3 p0 = body_.origin + next_delta();
      const Vec3 p1 = p0 + next_delta();
      v[0] = add_point(p0);
      v[1] = add_point(p1);
      v[2] = r;
    }
  } else {
    const std::uint32_t r0 = next_reference();
    const std::uint32_t r1 = next_reference();
    if (!is_reference[0]) {
      v[0] = add_point(body_.origin + next_delta());
      v[1] = r0;
      v[2] = r1;
    } else if (!is_reference[1]) {
      v[0] = r0;
      v[1] = add_point(point(r0) + next_delta());
      v[2] = r1;
    } else {
      v[0] = r0;
      v[1] = r1;
      v[2] = add_point(midpoint(point(r0), point(r1)) + next_delta());
    }
  }
  if (v[0] > v[1]) std::swap(v[0], v[1]);
  tri_[0] = v[0];
  tri_[1] = v[1];
  tri_[2] = v[2];
}

// The apex across a gate is an earlier point or a stored difference in the
// gate's frame: origin at the middle of the edge, x along the edge, y in the
// plane of the old triangle towards its opposite vertex, z = x * y.
void MeshDecoder::grow_from(const Gate& gate) {
  std::uint32_t apex;
  if (next_is_reference()) {
    apex = next_reference();
  } else {
    const Vec3 v0 = point(gate.a);
    const Vec3 v1 = point(gate.b);
    const Vec3 far = point(gate.far);
    const Vec3 origin = midpoint(v0, v1);
    Vec3 x = v0 - v1;
    if (!normalize(x)) x = {1, 0, 0};
    Vec3 z = cross(far - origin, x);
    Vec3 y;
    bool degenerate = !normalize(z);
    if (!degenerate) {
      y = cross(z, x);
      degenerate = !normalize(y);
    }
    if (degenerate) {
      Vec3 unused;
      fallback_frame(x, Vec3{1, 0, 0}, unused, z);
      y = cross(z, x);
      normalize(y);
    }
    if (dot(y, origin - far) > 0.0) {
      y = -y;
      z = -z;
    }
    const Vec3 d = next_delta();
    apex = add_point(origin + d.x * x + d.y * y + d.z * z);
  }
  tri_[0] = gate.a;
  tri_[1] = gate.b;
  tri_[2] = apex;
}

// Adds the normal stored for a corner: two angles and three flags in a
// frame of the current triangle.
inline std::uint32_t MeshDecoder::decode_normal(bool triangle_reversed, bool x_reversed, bool y_reversed) {
  if (next_angle_ + 2 > body_.normal_angles.size()) fail("normal angles exhausted");
  const auto theta = static_cast<std::uint32_t>(body_.normal_angles[next_angle_]);
  const auto phi = static_cast<std::uint32_t>(body_.normal_angles[next_angle_ + 1]);
  next_angle_ += 2;
  return s_.normals.add(tri_, theta, phi, triangle_reversed, x_reversed, y_reversed);
}

// Normal of a corner at `vertex` not known to have one normal: a vertex
// seen for the first time stores whether it has several normals and its
// first one; a vertex with several either refers back to one of them or
// stores a new one.
std::uint32_t MeshDecoder::read_vertex_normal(std::uint32_t vertex) {
  std::uint8_t& state = s_.vertex_state[vertex];
  if (state == 0) {
    const std::uint8_t* bits = next_normal_bits(4);  // several normals, then the flags of the first
    const std::uint32_t normal = decode_normal(bits[1], bits[2], bits[3]);
    if (bits[0]) {
      state = 2;
      s_.vertex_normal[vertex] = static_cast<std::uint32_t>(s_.normal_lists.size());
      s_.normal_links.push_back({normal, 0});
      s_.normal_lists.push_back({static_cast<std::uint32_t>(s_.normal_links.size() - 1), 1});
    } else {
      state = 1;
      s_.vertex_normal[vertex] = normal;
    }
    return normal;
  }
  const std::uint32_t list = s_.vertex_normal[vertex];
  if (*next_normal_bits(1)) {
    // Back reference, counted from the most recent normal, in the bits
    // needed for count - 1.
    const std::uint32_t count = s_.normal_lists[list].count;
    unsigned width = 1;
    for (std::uint64_t limit = 1; count - 1 > limit; limit *= 2) ++width;
    const std::uint8_t* bits = next_normal_bits(width);
    std::uint32_t back = 0;
    for (unsigned i = 0; i < width; ++i) back |= std::uint32_t{bits[i]} << i;
    if (back >= count) fail("normal back reference out of range");
    std::uint32_t link = s_.normal_lists[list].newest;
    for (std::uint32_t k = 0; k < back; ++k) link = s_.normal_links[link].older;
    return s_.normal_links[link].normal;
  }
  const std::uint8_t* flags = next_normal_bits(3);
  const std::uint32_t normal = decode_normal(flags[0], flags[1], flags[2]);
  Scratch::NormalList& head = s_.normal_lists[list];
  s_.normal_links.push_back({normal, head.newest});
  head.newest = static_cast<std::uint32_t>(s_.normal_links.size() - 1);
  ++head.count;
  return normal;
}

// Whether the current triangle, in decoding order, already faces the way
// its normals point (this also decides which open edge is decoded first).
// Without stored normals a flag stands in for the test.
bool MeshDecoder::triangle_is_reversed(std::size_t triangle) {
  if (body_.must_recalculate_normals) return body_.normal_is_reversed[triangle] != 0;
  const auto face = static_cast<std::uint32_t>(body_.triangle_faces[triangle]);
  std::uint32_t normal;
  if (body_.face_is_planar[face]) {
    // A planar face stores one normal, at the first corner of its first
    // triangle.
    if (s_.face_normal[face] < 0) s_.face_normal[face] = vertex_normal(tri_[0]);
    normal = static_cast<std::uint32_t>(s_.face_normal[face]);
  } else {
    normal = vertex_normal(tri_[0]);
    vertex_normal(tri_[1]);
    vertex_normal(tri_[2]);
  }
  // The winding is taken as the writers take it, from the middle of the
  // first edge: on degenerate triangles only the exact same arithmetic
  // gives the same sign.
  const Vec3 p0 = point(tri_[0]);
  const Vec3 p1 = point(tri_[1]);
  const Vec3 winding = cross(point(tri_[2]) - midpoint(p0, p1), p1 - p0);
  return s_.normals.opposes(normal, winding, out_.coordinates.data());
}

void MeshDecoder::run() {
  const std::size_t triangle_count = body_.triangle_faces.size();
  const std::size_t point_count = body_.point_array.size() / 3;
  if (triangle_count == 0) return;
  // Every triangle but the last one needs its neighbour flags, and every
  // triangle takes at least one point reference flag.
  if (body_.edge_status.size() < triangle_count - 1) {
    fail("edge status for " + std::to_string(body_.edge_status.size()) + " of " + std::to_string(triangle_count) +
         " triangles");
  }
  if (body_.point_is_reference.size() < triangle_count) {
    fail(std::to_string(body_.point_is_reference.size()) + " point reference flags for " +
         std::to_string(triangle_count) + " triangles");
  }
  if (point_count >= kMaxPoints) fail(std::to_string(point_count) + " points are more than this decoder handles");
  s_.edges.reset(point_count, triangle_count);
  s_.stack.clear();
  s_.normal_lists.clear();
  s_.normal_links.clear();
  if (!body_.must_recalculate_normals) {
    if (body_.normal_angle_bits == 0 && !body_.normal_angles.empty()) fail("normal angles of 0 bits");
    // Each normal takes two angles (checked as it is added).
    s_.normals.reset(body_.normal_angle_bits, body_.normal_angles.size() / 2);
    s_.vertex_state.assign(point_count, 0);
    s_.vertex_normal.resize(point_count);  // read only where the state says it was set
    s_.face_normal.assign(body_.face_count, -1);
  }
  out_.coordinates.resize(point_count * 3);
  out_.triangles.resize(triangle_count * 3);

  // Edge table entries of the previous triangle's edges (1, 2) and (0, 2)
  // in decoding order.
  std::uint32_t right_edge = 0;
  std::uint32_t left_edge = 0;
  for (std::size_t k = 0; k < triangle_count; ++k) {
    // The gate the triangle grows from: one just opened on the previous
    // triangle (taken at once, without going through the stack), or the
    // newest waiting one that is still open.
    Gate gate{};
    bool grown = false;
    if (k > 0) {
      // Open edges of the previous triangle: right is (1, 2), left is
      // (0, 2) in decoding order, swapped when it was reversed. Left is
      // decoded first, right waits on the stack.
      const unsigned status = static_cast<unsigned>(body_.edge_status[k - 1]) & 3u;
      const Gate decoded_right{tri_[1], tri_[2], tri_[0], right_edge, false};
      const Gate decoded_left{tri_[0], tri_[2], tri_[1], left_edge, false};
      const Gate& right = reversed_ ? decoded_left : decoded_right;
      const Gate& left = reversed_ ? decoded_right : decoded_left;
      if (status & 2u) {
        if (status & 1u) s_.stack.push(opened(right));
        gate = opened(left);
        grown = true;
      } else if (status & 1u) {
        gate = opened(right);
        grown = true;
      }
    }
    // A gate left on the stack may meanwhile have been closed from the
    // other side; then it leads nowhere.
    while (!grown && !s_.stack.empty()) {
      gate = s_.stack.pop();
      grown = s_.edges.count_at(gate.edge) < 2;
    }
    std::uint32_t gate_edge = 0;
    if (grown) {
      grow_from(gate);
      // Opposite to the neighbour across the gate.
      output_as_decoded_ = !gate.forward;
      gate_edge = gate.edge;
    }
    if (!grown) start_chain();
    reversed_ = triangle_is_reversed(k);
    if (!grown) {
      // A new chain follows its normals, unless it touches triangles
      // decoded before; then it runs opposite to them. A reversal
      // flag asks for the opposite of the decoding order (so closed
      // solids face outwards).
      output_as_decoded_ = body_.must_recalculate_normals ? !reversed_ : reversed_;
      for (int i = 0; i < 3; ++i) {
        const int existing = s_.edges.direction(tri_[i], tri_[(i + 1) % 3]);
        if (existing >= 0) {
          output_as_decoded_ = existing == 0;
          break;
        }
      }
    }
    std::uint32_t* t = &out_.triangles[k * 3];
    t[0] = tri_[0];
    t[1] = output_as_decoded_ ? tri_[1] : tri_[2];
    t[2] = output_as_decoded_ ? tri_[2] : tri_[1];
    last_output_ = t;
    // A grown triangle's first edge in decoding order is its gate's:
    // (0, 1) in the output when output as decoded, (2, 0) otherwise.
    std::uint32_t e01, e20;
    if (grown && output_as_decoded_) {
      s_.edges.add_at(gate_edge);
      e01 = gate_edge;
    } else {
      e01 = s_.edges.add(t[0], t[1]);
    }
    const std::uint32_t e12 = s_.edges.add(t[1], t[2]);
    if (grown && !output_as_decoded_) {
      s_.edges.add_at(gate_edge);
      e20 = gate_edge;
    } else {
      e20 = s_.edges.add(t[2], t[0]);
    }
    // (1, 2) in decoding order is (1, 2) in the output either way; (0, 2)
    // is (2, 0) when output as decoded, (0, 1) otherwise.
    right_edge = e12;
    left_edge = output_as_decoded_ ? e20 : e01;
  }
  out_.coordinates.resize(points_ * 3);  // points stored but never used are dropped
  out_.all_data_used = next_delta_ == point_count && next_flag_ == body_.point_is_reference.size() &&
                       next_reference_ == body_.point_references.size() &&
                       next_normal_bit_ == body_.normal_bits.size() && next_angle_ == body_.normal_angles.size();
}

// One body waiting for, or done with, its decoding.
struct Job {
  Body body;
  std::size_t offset = 0;  // bit position of the body, for error reports

  void clear() { body.clear(); }
};

// A decoding thread: the scratch memory it keeps from mesh to mesh.
struct MeshWorker {
  Scratch scratch;

  void run(const Job& job, DecodedTessellation& result) noexcept {
    try {
      compressed::describe(job.body, result.mesh);
      MeshDecoder(job.body, scratch, result.mesh, job.offset).run();
    } catch (...) {
      result.error = std::current_exception();
    }
  }
};

}  // namespace

struct CompressedTessellationDecoder::Queue : OrderedWorkQueue<Job, DecodedTessellation, MeshWorker> {
  using OrderedWorkQueue::OrderedWorkQueue;
};

namespace {

// Bodies are read on one thread, several times faster than meshes are
// decoded: beyond a few decoding threads there is nothing left to share.
constexpr unsigned kMostAutomaticThreads = 8;

// Asked once per process: the C library reads it from a system file each
// time, which took half the load of a small file.
unsigned automatic_thread_count() {
  static const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMostAutomaticThreads);
  return count;
}

}  // namespace

CompressedTessellationDecoder::CompressedTessellationDecoder(unsigned threads, std::size_t triangles_worth_a_thread)
    : queue_(std::make_unique<Queue>(threads != 0 ? threads : automatic_thread_count(), triangles_worth_a_thread)) {}

CompressedTessellationDecoder::~CompressedTessellationDecoder() = default;

void CompressedTessellationDecoder::read(BitReader& reader, std::uint32_t authoring_version) {
  Job& job = queue_->next();
  job.offset = reader.bit_position();
  // The working memory of the array readers is the calling thread's, kept
  // from one body (and one file) to the next, less what large arrays grew.
  thread_local CodedArrayScratch reading;
  read_body(reader, authoring_version, job.body, reading);
  reading.release_large();
  queue_->push(job.body.triangle_faces.size() + 1);
}

std::vector<DecodedTessellation> CompressedTessellationDecoder::finish() {
  return queue_->finish();
}

}  // namespace prc
