// NVXDWG80: the historical writer interface over the DWG encoder.
#include "NVXDWG.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "dwg/writer.h"
#include "vx_ui.h"

namespace {

// The writer's version numbers, with the file version each writes.
struct VersionInfo {
  // The NVX_ACAD_ number that callers of MeshToFile and GetAutoCADVersion pass.
  int number;
  // The label shown in the version choice.
  const char* name;
  const char* id;
  dwg::Version written;
};

// The choice dialog lists the versions in this order.
constexpr VersionInfo kVersions[] = {
    {NVX_ACAD_R14, "AutoCAD R14", "AC1014", dwg::Version::R14},
    {NVX_ACAD_2000, "AutoCAD 2000", "AC1015", dwg::Version::R2000},
    {NVX_ACAD_2004, "AutoCAD 2004", "AC1018", dwg::Version::R2004},
    {NVX_ACAD_2007, "AutoCAD 2007", "AC1021", dwg::Version::R2007},
    {NVX_ACAD_2010, "AutoCAD 2010", "AC1024", dwg::Version::R2010},
    {NVX_ACAD_2013, "AutoCAD 2013", "AC1027", dwg::Version::R2013},
    {NVX_ACAD_2018, "AutoCAD 2018", "AC1032", dwg::Version::R2018},
};

// Answers null for an unknown number, which MeshToFile turns into its error message.
const VersionInfo* find_version(int number) {
  for (const VersionInfo& v : kVersions)
    if (v.number == number) return &v;
  return nullptr;
}

std::mutex g_error_mutex;
// The last error, shared by every call and guarded by g_error_mutex. It is replaced on each
// MeshToFile call and cleared on success.
std::string g_error;

void set_error(std::string text) {
  std::lock_guard<std::mutex> lock(g_error_mutex);
  g_error = std::move(text);
}

// The encoder reads the openNURBS meshes in place: their vertices as three
// floats at the start of each point, their faces as the first three indices.
static_assert(sizeof(ON_3fPoint) == 3 * sizeof(float) && std::is_standard_layout_v<ON_3fPoint>);
// TriangleView reads the first three ints of each face as unsigned 32-bit indices.
static_assert(offsetof(ON_MeshFace, vi) == 0 && sizeof(int) == sizeof(std::uint32_t));

// Views of the openNURBS meshes for the encoder. A mesh with quads has its
// faces copied into `split`, each quad as two triangles. Fails on a face
// index outside the mesh.
bool view_meshes(const ON_ClassArray<ON_Mesh>& in, std::vector<dwg::MeshView>& out,
                 std::vector<std::vector<dwg::Triangle>>& split, std::string& error) {
  // One view per mesh, in input order; the split vectors are kept in `split`.
  out.reserve(static_cast<std::size_t>(in.Count()));
  for (int m = 0; m < in.Count(); ++m) {
    const ON_Mesh& src = in[m];
    const int nv = src.m_V.Count();
    const int nf = src.m_F.Count();
    // One pass without branches finds whether any index is outside the
    // mesh (a negative one compares as a large unsigned number) and whether
    // any face is a quad; the fault is looked for only when there is one.
    const auto limit = static_cast<unsigned>(nv);
    bool outside = false, quads = false;
    for (const ON_MeshFace& face : std::span(src.m_F.Array(), static_cast<std::size_t>(nf))) {
      // All four indices are checked, including the fourth of a triangular face.
      outside |= (static_cast<unsigned>(face.vi[0]) >= limit) | (static_cast<unsigned>(face.vi[1]) >= limit) |
                 (static_cast<unsigned>(face.vi[2]) >= limit) | (static_cast<unsigned>(face.vi[3]) >= limit);
      quads |= face.IsQuad();
    }
    // This second pass runs only after a fault was found. It reports the first bad index, with
    // face and mesh numbered from 1.
    for (int f = 0; outside && f < nf; ++f) {
      const ON_MeshFace& face = src.m_F[f];
      for (int k = 0; k < 4; ++k) {
        if (face.vi[k] < 0 || face.vi[k] >= nv) {
          error = "Face " + std::to_string(f + 1) + " of mesh " + std::to_string(m + 1) + " refers to vertex index " +
                  std::to_string(face.vi[k]) + ", but the mesh has " + std::to_string(nv) + " vertices.";
          return false;
        }
      }
    }
    // Vertices are read in place with a stride of one ON_3fPoint.
    const auto vertices = dwg::VertexView::of_floats(src.m_V.Array(), static_cast<std::size_t>(nv), sizeof(ON_3fPoint));
    if (!quads) {
      // A mesh of triangles only is read in place, with a stride of one ON_MeshFace.
      out.emplace_back(vertices, dwg::TriangleView(src.m_F.Array(), static_cast<std::size_t>(nf), sizeof(ON_MeshFace)));
      continue;
    }
    // `split` must outlive `out`, since the view of each split mesh points into its vector here.
    std::vector<dwg::Triangle>& triangles = split.emplace_back();
    triangles.reserve(static_cast<std::size_t>(nf) * 2);
    for (int f = 0; f < nf; ++f) {
      const ON_MeshFace& face = src.m_F[f];
      const auto a = static_cast<std::uint32_t>(face.vi[0]);
      const auto b = static_cast<std::uint32_t>(face.vi[1]);
      const auto c = static_cast<std::uint32_t>(face.vi[2]);
      const auto d = static_cast<std::uint32_t>(face.vi[3]);
      triangles.push_back({a, b, c});
      // For example, quad 0,1,2,3 gives 0,1,2 and 0,2,3; a triangle gives only the first.
      if (face.IsQuad()) triangles.push_back({a, c, d});
    }
    out.emplace_back(vertices, dwg::TriangleView(triangles));
  }
  return true;
}

}  // namespace

NVXDDServices::NVXDDServices() = default;
NVXDDServices::~NVXDDServices() = default;

CString NVXDDServices::GetError() {
  std::lock_guard<std::mutex> lock(g_error_mutex);
  return CString(g_error);
}

int NVXDDServices::MeshToFile(const ON_ClassArray<ON_Mesh>& meshes, CString path, int meshEntity, int version,
                              int units, int precision, const CString* layer, const OdCmColor* color) {
  const std::string target = path.str();
  // Every failure stores its message with the target path in front and answers 0.
  auto fail = [&](const std::string& why) {
    set_error("The DWG file \"" + target + "\" was not written. " + why);
    return 0;
  };
  try {
    const VersionInfo* v = find_version(version);
    if (!v) return fail("The AutoCAD version number " + std::to_string(version) + " is unknown.");
    // Only 0 (polyface mesh) is accepted.
    if (meshEntity != 0)
      return fail("The mesh entity kind " + std::to_string(meshEntity) +
                  " is unknown; 0 (polyface mesh) is the only one.");

    dwg::WriteOptions options;
    options.version = v->written;
    // A preview is written unless the profile setting is 0; it defaults to 1.
    options.preview = GetProfileIntA(kNvxDwgProfileSection, kNvxDwgSavePreview, 1) != 0;
    // Units and precision are checked against the int16_t range before they are narrowed.
    if (units < -32768 || units > 32767 || precision < -32768 || precision > 32767)
      return fail("The units or precision value is out of range.");
    options.units = static_cast<std::int16_t>(units);
    options.linear_precision = static_cast<std::int16_t>(precision);
    if (layer) options.layer = layer->str();
    if (color) {
      if (color->isByColor())
        return fail(
            "True colours cannot be stored in the drawing; use a colour "
            "index from 1 to 255, ByLayer or ByBlock.");
      // Any colour that is not a true colour is stored as its index.
      const short index = color->colorIndex();
      if (index < 0 || index > 256) return fail("The colour index " + std::to_string(index) + " is outside 1 to 255.");
      options.color = index;
    }

    std::vector<dwg::MeshView> views;
    std::vector<std::vector<dwg::Triangle>> split;
    std::string error;
    // `views` and `split` stay alive until write_drawing_file returns, because the views point
    // into them and into `meshes`.
    if (!view_meshes(meshes, views, split, error)) return fail(error);
    const dwg::Status s = dwg::write_drawing_file(views, options, target);
    if (!s.ok()) return fail(s.error);
  } catch (const std::bad_alloc&) {
    return fail("There is not enough memory to build the drawing.");
  } catch (const std::exception& e) {
    return fail(std::string("Unexpected error: ") + e.what());
  }
  // A success clears any earlier error, so GetError then answers an empty text.
  set_error("");
  return 1;
}

int NVXDDUtils::GetAutoCADVersion(int& version, const HWND* /*parent*/) {
  vx::ChoiceRequest request;
  request.title = "AutoCAD version";
  request.prompt = "Write the DWG file for:";
  std::vector<int> numbers;
  for (const VersionInfo& v : kVersions) {
    // Selects the current version in the list; an unknown version leaves the default initial
    // choice.
    if (v.number == version) request.initial = numbers.size();
    numbers.push_back(v.number);
    request.items.push_back(v.name);
  }
  const std::optional<std::size_t> chosen = vx::show_choice(request);
  // A cancel or an out-of-range choice answers 0 and leaves `version` untouched.
  if (!chosen || *chosen >= numbers.size()) return 0;
  version = numbers[*chosen];
  return 1;
}
