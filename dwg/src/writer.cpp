// Assembles a drawing from its sections. AutoCAD 2000 files are laid out in
// the order AutoCAD writes them:
//   file header | aux header | preview | header variables | classes |
//   objects | object map | second header | template
// (R14 the same without the aux header).
// with the file header, which locates the others, patched in at the end.
// Later versions put the same content into the sections of the paged
// container (paged_file.h), in AutoCAD's order too.
#include "dwg/writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "drawing.h"
#include "paged_file.h"
#include "preview.h"
#include "r2007_container.h"

namespace dwg {

const char* version_id(Version v) {
  switch (v) {
    case Version::R14:
      return "AC1014";
    case Version::R2000:
      return "AC1015";
    case Version::R2004:
      return "AC1018";
    case Version::R2007:
      return "AC1021";
    case Version::R2010:
      return "AC1024";
    case Version::R2013:
      return "AC1027";
    case Version::R2018:
      return "AC1032";
  }
  return "";
}

const char* version_name(Version v) {
  switch (v) {
    case Version::R14:
      return "AutoCAD R14";
    case Version::R2000:
      return "AutoCAD 2000";
    case Version::R2004:
      return "AutoCAD 2004";
    case Version::R2007:
      return "AutoCAD 2007";
    case Version::R2010:
      return "AutoCAD 2010";
    case Version::R2013:
      return "AutoCAD 2013";
    case Version::R2018:
      return "AutoCAD 2018";
  }
  return "";
}

void VectorSink::write(std::span<const std::uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void VectorSink::patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(offset));
}

namespace {

// Section addresses and object offsets are 32-bit in this format; readers
// treat some of them as signed.
constexpr std::uint64_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();
// What AutoCAD writes between the classes and the first object, and at the
// start of the objects section of later versions.
constexpr std::uint8_t kObjectsMark[4] = {0xCA, 0x0D, 0, 0};

Status too_large() {
  return Status::failure("The drawing is too large: a DWG file of this version cannot exceed 2 GB.");
}

// R14 and 2000: the flat file, R14 without the auxiliary header.
Status encode_flat(const detail::Drawing& d, std::span<const MeshView> meshes, ByteSink& sink) {
  using namespace detail;
  const Version v = d.version;
  auto place = [&](std::span<const std::uint8_t> bytes) {
    const Locator loc{static_cast<std::uint32_t>(sink.position()), static_cast<std::uint32_t>(bytes.size())};
    sink.write(bytes);
    return loc;
  };

  Locators loc;
  const std::vector<std::uint8_t> placeholder(file_header_size(v), 0);
  sink.write(placeholder);
  if (since(v, Version::R2000)) loc.aux_header = place(aux_header(d, v));
  const auto preview_address = static_cast<std::uint32_t>(sink.position());
  sink.write(preview_section(preview_picture(meshes, d), v, preview_address));
  loc.header_vars = place(header_variables(d, v));
  loc.classes = place(classes_section(v));
  sink.write(kObjectsMark);

  ObjectEncoder enc(sink, v);
  enc.map().reserve(d.handseed);
  write_standard_objects(enc, d);
  write_polyfaces(enc, meshes, d);
  const std::vector<std::uint8_t> object_map = enc.close();
  if (!enc.in_order()) return Status::failure("Internal error: drawing objects were written out of handle order.");
  if (sink.position() > kMaxFileSize) return too_large();
  loc.object_map = place(object_map);
  const std::uint32_t second_address = static_cast<std::uint32_t>(sink.position());
  sink.write(second_header(loc, second_address, d));
  loc.template_ = place(template_section(v));
  if (sink.position() > kMaxFileSize) return too_large();
  sink.patch(0, file_header(loc, preview_address, v));
  return Status{sink.error()};
}

// The sections of the paged container, by number, in AutoCAD's order.
namespace section {
using detail::SectionKind;
constexpr std::uint32_t kFullPage = 0x7400;
constexpr SectionKind kHeader{"AcDb:Header", 1, true, kFullPage};
constexpr SectionKind kAuxHeader{"AcDb:AuxHeader", 2, true, kFullPage};
constexpr SectionKind kClasses{"AcDb:Classes", 3, true, kFullPage};
constexpr SectionKind kHandles{"AcDb:Handles", 4, true, kFullPage};
constexpr SectionKind kTemplate{"AcDb:Template", 5, true, kFullPage};
constexpr SectionKind kFreeSpace{"AcDb:ObjFreeSpace", 6, true, kFullPage};
constexpr SectionKind kObjects{"AcDb:AcDbObjects", 7, true, kFullPage};
constexpr SectionKind kRevHistory{"AcDb:RevHistory", 8, true, kFullPage};
constexpr SectionKind kSummaryInfo{"AcDb:SummaryInfo", 9, false, 0x80};
constexpr SectionKind kAppInfo{"AcDb:AppInfo", 11, false, 0x300};
// The preview is stored in one page as large as the picture, in steps of 0x400.
constexpr SectionKind preview(std::size_t size) {
  return {"AcDb:Preview", 10, false, static_cast<std::uint32_t>((size + 0x3FF) / 0x400 * 0x400)};
}
}  // namespace section

Status encode_paged(const detail::Drawing& d, std::span<const MeshView> meshes, ByteSink& sink) {
  using namespace detail;
  const Version v = d.version;
  PagedFileWriter file(sink, v);
  file.section(section::kSummaryInfo, summary_info(d, v));
  const auto preview_address = static_cast<std::uint32_t>(file.next_section_address());
  const std::vector<std::uint8_t> preview = preview_section(preview_picture(meshes, d), v, preview_address);
  file.section(section::preview(preview.size()), preview);
  file.section(section::kAppInfo, app_info(v));
  file.section(section::kRevHistory, rev_history());

  SectionSink& objects = file.section(section::kObjects);
  objects.write(kObjectsMark);
  ObjectEncoder enc(objects, v);
  enc.map().reserve(d.handseed);
  write_standard_objects(enc, d);
  write_polyfaces(enc, meshes, d);
  const std::vector<std::uint8_t> object_map = enc.close();
  if (!enc.in_order()) return Status::failure("Internal error: drawing objects were written out of handle order.");

  file.section(section::kFreeSpace, free_space(d, v, d.handseed - 1));
  file.section(section::kTemplate, template_section(v));
  file.section(section::kHandles, object_map);
  file.section(section::kClasses, classes_section(v));
  file.section(section::kAuxHeader, aux_header(d, v));
  file.section(section::kHeader, header_variables(d, v));
  file.finish();
  return Status{file.error()};
}

// The same sections in the 2007 container, in AutoCAD's order.
Status encode_r2007(const detail::Drawing& d, std::span<const MeshView> meshes, ByteSink& sink) {
  using namespace detail;
  namespace section = r2007_sections;
  constexpr Version v = Version::R2007;
  std::array<std::uint8_t, 0x80> metadata{};
  std::memcpy(metadata.data(), version_id(v), 6);
  metadata[0x0B] = maintenance_byte(v);
  metadata[0x0C] = 3;
  metadata[0x11] = writer_release(v);
  metadata[0x12] = app_maintenance_byte(v);
  metadata[0x13] = static_cast<std::uint8_t>(kCodePage);
  metadata[0x14] = static_cast<std::uint8_t>(kCodePage >> 8);
  metadata[0x28] = 0x80;

  R2007FileWriter file(sink, metadata);
  file.section(section::kSummaryInfo, summary_info(d, v));
  const auto preview_address = static_cast<std::uint32_t>(file.next_section_address());
  const std::vector<std::uint8_t> preview = preview_section(preview_picture(meshes, d), v, preview_address);
  file.section(section::preview(preview.size()), preview);
  file.section(section::kAppInfo, app_info(v));
  file.section(section::kRevHistory, rev_history());

  R2007SectionSink& objects = file.section(section::kObjects);
  objects.write(kObjectsMark);
  ObjectEncoder enc(objects, v);
  enc.map().reserve(d.handseed);
  write_standard_objects(enc, d);
  write_polyfaces(enc, meshes, d);
  const std::vector<std::uint8_t> object_map = enc.close();
  if (!enc.in_order()) return Status::failure("Internal error: drawing objects were written out of handle order.");

  file.section(section::kObjFreeSpace, free_space(d, v, d.handseed - 1));
  file.section(section::kTemplate, template_section(v));
  file.section(section::kHandles, object_map);
  file.section(section::kClasses, classes_section(v));
  file.section(section::kAuxHeader, aux_header(d, v));
  file.section(section::kHeader, header_variables(d, v));
  file.finish();
  return Status{file.error()};
}

Status encode(std::span<const MeshView> meshes, const WriteOptions& options, ByteSink& sink) {
  if (sink.position() != 0)
    return Status::failure("Internal error: the drawing must start at the beginning of its output.");
  const detail::Drawing d = detail::plan_drawing(meshes, options);
  if (d.version == Version::R2007) return encode_r2007(d, meshes, sink);
  return detail::paged(d.version) ? encode_paged(d, meshes, sink) : encode_flat(d, meshes, sink);
}

}  // namespace

namespace detail {

Status encode_validated(std::span<const MeshView> meshes, const WriteOptions& options, ByteSink& sink) {
  try {
    return encode(meshes, options, sink);
  } catch (const std::bad_alloc&) {
    return Status::failure("There is not enough memory to build the drawing.");
  }
}

std::vector<MeshView> views_of(std::span<const Mesh> meshes) {
  return {meshes.begin(), meshes.end()};
}

}  // namespace detail

Status validate(std::span<const Mesh> meshes, const WriteOptions& options) {
  return validate(detail::views_of(meshes), options);
}

Status write_drawing(std::span<const Mesh> meshes, const WriteOptions& options, ByteSink& sink) {
  const std::vector<MeshView> views = detail::views_of(meshes);
  if (Status s = validate(views, options); !s.ok()) return s;
  return detail::encode_validated(views, options, sink);
}

namespace {

// Calls `compare(a[i], b[i])` for every vertex of two views of equal size
// with the type of each one's coordinates fixed outside the loop.
template <class ReadA, class ReadB, class Compare>
bool all_pairs(std::size_t count, ReadA read_a, ReadB read_b, Compare compare) {
  for (std::size_t i = 0; i < count; ++i)
    if (!compare(read_a(i), read_b(i))) return false;
  return true;
}

}  // namespace

std::size_t VertexView::first_not_finite() const {
  const auto finite = [](const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  if (floats_) {
    for (std::size_t i = 0; i < count_; ++i)
      if (!finite(read<float>(i))) return i;
  } else {
    for (std::size_t i = 0; i < count_; ++i)
      if (!finite(read<double>(i))) return i;
  }
  return count_;
}

bool operator==(const VertexView& a, const VertexView& b) {
  if (a.count_ != b.count_) return false;
  const auto same = [](const Point3& p, const Point3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  const auto floats_of = [](const VertexView& v) { return [&v](std::size_t i) { return v.read<float>(i); }; };
  const auto doubles_of = [](const VertexView& v) { return [&v](std::size_t i) { return v.read<double>(i); }; };
  if (a.floats_ && b.floats_) return all_pairs(a.count_, floats_of(a), floats_of(b), same);
  if (a.floats_) return all_pairs(a.count_, floats_of(a), doubles_of(b), same);
  if (b.floats_) return all_pairs(a.count_, doubles_of(a), floats_of(b), same);
  return all_pairs(a.count_, doubles_of(a), doubles_of(b), same);
}

bool operator==(const TriangleView& a, const TriangleView& b) {
  if (a.count_ != b.count_) return false;
  for (std::size_t i = 0; i < a.count_; ++i)
    if (std::memcmp(a.first_ + i * a.stride_, b.first_ + i * b.stride_, sizeof(Triangle)) != 0) return false;
  return true;
}

Status encode_drawing(std::span<const Mesh> meshes, const WriteOptions& options, std::vector<std::uint8_t>& out) {
  out.clear();
  // room for the whole drawing up front: objects take at most about 70 bytes
  // per vertex and 60 per face, map entries included
  std::size_t estimate = 64 * 1024;
  for (const Mesh& m : meshes) estimate += m.vertices.size() * 70 + m.triangles.size() * 60;
  try {
    out.reserve(estimate);
  } catch (const std::exception&) {
    // too much to reserve at once: let the vector grow as needed
  }
  VectorSink sink(out);
  Status s = write_drawing(meshes, options, sink);
  if (!s.ok()) out.clear();
  return s;
}

}  // namespace dwg
