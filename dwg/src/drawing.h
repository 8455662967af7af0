// The drawing as it will be written: fixed handles of the standard objects,
// the polyface meshes cut from the input, extents and the initial view.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dwg/writer.h"
#include "object_encoder.h"

namespace dwg::detail {

// Handles of the standard objects, following AutoCAD's template drawing where
// it has one.
namespace handle {
inline constexpr std::uint64_t kBlockControl = 0x01;
inline constexpr std::uint64_t kLayerControl = 0x02;
inline constexpr std::uint64_t kStyleControl = 0x03;
inline constexpr std::uint64_t kLtypeControl = 0x05;
inline constexpr std::uint64_t kViewControl = 0x06;
inline constexpr std::uint64_t kUcsControl = 0x07;
inline constexpr std::uint64_t kVportControl = 0x08;
inline constexpr std::uint64_t kAppidControl = 0x09;
inline constexpr std::uint64_t kDimstyleControl = 0x0A;
inline constexpr std::uint64_t kVxControl = 0x0B;
inline constexpr std::uint64_t kNamedObjects = 0x0C;
inline constexpr std::uint64_t kGroupDict = 0x0D;
inline constexpr std::uint64_t kPlotStyleDict = 0x0E;
inline constexpr std::uint64_t kPlotStyleNormal = 0x0F;
inline constexpr std::uint64_t kLayer0 = 0x10;
inline constexpr std::uint64_t kStyleStandard = 0x11;
inline constexpr std::uint64_t kAppidAcad = 0x12;
inline constexpr std::uint64_t kLtypeByBlock = 0x14;
inline constexpr std::uint64_t kLtypeByLayer = 0x15;
inline constexpr std::uint64_t kLtypeContinuous = 0x16;
inline constexpr std::uint64_t kMlineStyleDict = 0x17;
inline constexpr std::uint64_t kMlineStyleStandard = 0x18;
inline constexpr std::uint64_t kPlotSettingsDict = 0x19;
inline constexpr std::uint64_t kLayoutDict = 0x1A;
inline constexpr std::uint64_t kModelSpace = 0x1F;
inline constexpr std::uint64_t kPaperSpace = 0x20;
inline constexpr std::uint64_t kModelBlock = 0x21;
inline constexpr std::uint64_t kModelEndblk = 0x22;
inline constexpr std::uint64_t kPaperBlock = 0x23;
inline constexpr std::uint64_t kPaperEndblk = 0x24;
inline constexpr std::uint64_t kModelLayout = 0x25;
inline constexpr std::uint64_t kPaperLayout = 0x26;
inline constexpr std::uint64_t kDimstyleStandard = 0x27;
inline constexpr std::uint64_t kVportActive = 0x28;
inline constexpr std::uint64_t kUserLayer = 0x29;
// from 2004 on
inline constexpr std::uint64_t kColorDict = 0x2A;
inline constexpr std::uint64_t kMaterialDict = 0x2B;
// from 2007 on
inline constexpr std::uint64_t kVisualStyleDict = 0x2C;
// from 2004 on: the materials of the ACAD_MATERIAL dictionary, in AutoCAD's order
inline constexpr std::uint64_t kMaterialByLayer = 0x2D;
inline constexpr std::uint64_t kMaterialByBlock = 0x2E;
inline constexpr std::uint64_t kMaterialGlobal = 0x2F;
inline constexpr std::uint64_t kFirstEntity = 0x30;
}  // namespace handle

// One polyface mesh: a run of triangles of one input mesh. When `remapped`,
// only the vertices those triangles use are written, numbered in order of
// first use; otherwise all vertices of the mesh are written as they are.
struct PolyfacePart {
  std::size_t mesh = 0;
  std::size_t tri_begin = 0, tri_end = 0;
  std::uint32_t vertex_count = 0;
  bool remapped = false;
  std::uint64_t handle = 0;  // the POLYLINE; vertices, faces and SEQEND follow
  std::uint32_t face_count() const { return static_cast<std::uint32_t>(tri_end - tri_begin); }
  std::uint64_t seqend() const { return handle + vertex_count + face_count() + 1; }
};

struct Box {
  Point3 min{1e20, 1e20, 1e20};
  Point3 max{-1e20, -1e20, -1e20};
  bool empty = true;
  void add(const Point3& p) {
    if (empty) {
      min = max = p;
      empty = false;
      return;
    }
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
  }
};

// The active viewport's view: looking at `target` from `direction`, showing
// `height` drawing units vertically and `width` horizontally, centred.
struct View {
  Point3 target{0, 0, 0};
  Point3 direction{0, 0, 1};
  double height = 297;
  double width = 420;
  double center_x = 210, center_y = 148.5;
};

// A date as the format stores it: Julian day and milliseconds into the day.
struct JulianDate {
  std::int32_t day = 0;
  std::int32_t ms = 0;
};

struct Drawing {
  Version version = Version::R2000;
  std::vector<PolyfacePart> parts;
  Box extents;
  View view;
  std::string layer_name;  // "0" or the user's layer
  std::uint64_t layer = handle::kLayer0;
  bool has_user_layer = false;
  std::int16_t color = kColorByLayer;
  std::int16_t units = 0;
  std::int16_t linear_precision = 4;
  JulianDate created;
  std::uint64_t handseed = 0;  // the next free handle
  std::string fingerprint_guid, version_guid;
  bool preview = true;  // store a picture of the meshes as the preview

  std::uint64_t first_entity() const { return parts.empty() ? 0 : parts.front().handle; }
  std::uint64_t last_entity() const { return parts.empty() ? 0 : parts.back().handle; }
};

// Encodes input that validate() accepted.
Status encode_validated(std::span<const MeshView> meshes, const WriteOptions& options, ByteSink& sink);

// Views of meshes held as Mesh.
std::vector<MeshView> views_of(std::span<const Mesh> meshes);

// Builds the drawing's plan from validated input.
Drawing plan_drawing(std::span<const MeshView> meshes, const WriteOptions& options);

// Section writers. Each produces its section's bytes, sentinels and CRC.
struct Locator {
  std::uint32_t address = 0, size = 0;
};
struct Locators {
  Locator header_vars, classes, object_map, free_space, template_, aux_header;
};
// The file header's size: 0x61 bytes with six section locators (2000), 0x58
// with five (R14).
inline constexpr std::uint32_t file_header_size(Version v) {
  return since(v, Version::R2000) ? 0x61 : 0x58;
}
inline constexpr std::uint32_t kAuxHeaderSize = 123;

std::vector<std::uint8_t> file_header(const Locators& loc, std::uint32_t preview_address, Version v);
std::vector<std::uint8_t> aux_header(const Drawing& d, Version v);
std::vector<std::uint8_t> header_variables(const Drawing& d, Version v);
std::vector<std::uint8_t> classes_section(Version v);
std::vector<std::uint8_t> second_header(const Locators& loc, std::uint32_t address, const Drawing& d);
std::vector<std::uint8_t> template_section(Version v);
// Sections of the 2004 container only.
std::vector<std::uint8_t> summary_info(const Drawing& d, Version v);
std::vector<std::uint8_t> app_info(Version v);
std::vector<std::uint8_t> rev_history();
std::vector<std::uint8_t> free_space(const Drawing& d, Version v, std::uint64_t objects);

// Objects: the standard tables and dictionaries, then the meshes.
void write_standard_objects(ObjectEncoder& enc, const Drawing& d);
void write_polyfaces(ObjectEncoder& enc, std::span<const MeshView> meshes, const Drawing& d);

// Object types with fixed numbers, and the class numbers of our class list.
namespace type {
inline constexpr std::uint16_t kBlock = 4, kEndblk = 5, kSeqend = 6, kVertexPface = 13, kVertexPfaceFace = 14,
                               kPolylinePface = 29, kDictionary = 42, kBlockControl = 48, kBlockHeader = 49,
                               kLayerControl = 50, kLayer = 51, kStyleControl = 52, kStyle = 53, kLtypeControl = 56,
                               kLtype = 57, kViewControl = 60, kUcsControl = 62, kVportControl = 64, kVport = 65,
                               kAppidControl = 66, kAppid = 67, kDimstyleControl = 68, kDimstyle = 69, kVxControl = 70,
                               kMlineStyle = 73;
inline constexpr std::uint16_t kDictionaryWithDefault = 500, kPlaceholder = 501, kLayout = 502;
// from 2004 on
inline constexpr std::uint16_t kMaterial = 503;
// From 2004 on AutoCAD gives these two their fixed numbers instead.
inline constexpr std::uint16_t kPlaceholderFixed = 0x50, kLayoutFixed = 0x52;
}  // namespace type

}  // namespace dwg::detail
