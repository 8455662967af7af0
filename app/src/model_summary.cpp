#include "model_summary.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

namespace vxapp {
namespace {

std::string number(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::vector<FileStructureCounts> count_file_structures(const prc::Model& model) {
  std::vector<FileStructureCounts> counts;
  for (const auto& fs : model.file_structures) {
    FileStructureCounts s;
    s.authoring_version = fs->authoring_version;
    s.parts = fs->parts.size();
    s.occurrences = fs->occurrences.size();
    s.items = fs->items.size();
    for (const prc::Tessellation& t : fs->tessellations) {
      switch (t.type) {
        case prc::type::kTess3D:
          ++s.tessellations3d;
          break;
        case prc::type::kTess3DCompressed:
          ++s.tessellations_compressed;
          break;
        case prc::type::kTess3DWire:
          ++s.tessellations_wire;
          break;
        default:
          ++s.tessellations_markup;
          break;
      }
      if (t.is_triangle_tessellation()) {
        s.triangles += t.triangle_count();
        s.vertices += t.vertex_count();
      }
    }
    counts.push_back(s);
  }
  return counts;
}

const char* item_kind(std::uint32_t item_type) {
  switch (item_type) {
    case prc::type::kBrepModel:
      return "BrepModel";
    case prc::type::kCurve:
      return "Curve";
    case prc::type::kDirection:
      return "Direction";
    case prc::type::kPlane:
      return "Plane";
    case prc::type::kPointSet:
      return "PointSet";
    case prc::type::kPolyBrepModel:
      return "PolyBrepModel";
    case prc::type::kPolyWire:
      return "PolyWire";
    case prc::type::kSet:
      return "Set";
    case prc::type::kCoordinateSystem:
      return "CoordinateSystem";
    default:
      return "item";
  }
}

// The assembly tree as stored: each occurrence with what it refers to; an
// occurrence shown before is named again without its content.
class TreePrinter {
 public:
  explicit TreePrinter(std::ostream& out) : out_(out) {}

  void occurrence(const prc::ProductOccurrence* o, const char* role, int depth) {
    if (!line()) return;
    indent(depth);
    out_ << role << "occurrence " << o->file_structure << ":" << o->index;
    if (!o->name.empty()) out_ << " \"" << o->name << "\"";
    if (o->location != nullptr) out_ << ", placed";
    if (!shown_.insert(o).second) {
      out_ << " (shown above)\n";
      return;
    }
    out_ << "\n";
    if (o->prototype) occurrence(o->prototype, "prototype: ", depth + 1);
    if (o->external_data) occurrence(o->external_data, "external data: ", depth + 1);
    for (const prc::ProductOccurrence* child : o->children) occurrence(child, "", depth + 1);
    if (o->part) {
      if (!line()) return;
      indent(depth + 1);
      out_ << "part " << o->part->file_structure << ":" << o->part->index;
      if (!o->part->name.empty()) out_ << " \"" << o->part->name << "\"";
      out_ << ", " << o->part->items.size() << " item(s)\n";
      for (const prc::RepresentationItem* item : o->part->items) this->item(*item, depth + 2);
    }
  }

 private:
  static constexpr int kMaxLines = 400;

  void item(const prc::RepresentationItem& item, int depth) {
    if (!line()) return;
    indent(depth);
    out_ << item_kind(item.type);
    if (!item.name.empty()) out_ << " \"" << item.name << "\"";
    if (item.coordinate_system != nullptr) out_ << ", placed";
    if (const prc::Tessellation* t = item.tessellation) {
      out_ << (t->computed ? ": tessellation meshed from exact geometry" : ": tessellation ");
      if (!t->computed) out_ << t->type;
      if (t->type != prc::type::kTessMarkup) out_ << ", " << t->vertex_count() << " vertices";
      if (t->is_triangle_tessellation()) out_ << ", " << t->triangle_count() << " triangles";
      if (t->type == prc::type::kTess3DWire) out_ << ", " << t->wire_lengths.size() << " polylines";
    } else if (item.type != prc::type::kSet) {
      out_ << ": no tessellation";
    }
    if (item.type == prc::type::kSet) out_ << (item.tessellation ? ", " : ": ") << item.items.size() << " item(s)";
    out_ << "\n";
    for (const prc::RepresentationItem* member : item.items) this->item(*member, depth + 1);
  }

  bool line() {
    if (lines_ == kMaxLines) out_ << "  ... (tree output truncated)\n";
    return ++lines_ <= kMaxLines;
  }
  void indent(int depth) {
    for (int i = 0; i < depth + 1; ++i) out_ << "  ";
  }

  std::ostream& out_;
  std::set<const prc::ProductOccurrence*> shown_;
  int lines_ = 0;
};

PrcReport read(std::span<const std::uint8_t> bytes) {
  PrcReport report;
  prc::LoadResult loaded = prc::load_model(bytes);
  if (!loaded) {
    report.load_error = loaded.error().message;
    return report;
  }
  report.model = loaded.take_model();
  report.file_structures = count_file_structures(*report.model);
  report.exact_geometry = brepmesh::tessellate_exact_geometry(*report.model);
  report.loaded = true;
  return report;
}

}  // namespace

PrcReport report_prc(std::span<const std::uint8_t> bytes, ExportWalker& walker) {
  PrcReport report = read(bytes);
  report.exported = walker.walk_bytes(bytes);
  return report;
}

PrcReport report_prc_file(const std::string& path, std::span<const std::uint8_t> bytes, ExportWalker& walker) {
  PrcReport report = read(bytes);
  report.exported = walker.walk_file(path);
  return report;
}

void print_model(std::ostream& out, const PrcReport& report) {
  const prc::Model& model = *report.model;
  out << "PRC versions: minimal for read " << model.minimal_version_for_read << ", authoring "
      << model.authoring_version << "; unit " << number(model.unit) << " mm\n";
  for (std::size_t i = 0; i < report.file_structures.size(); ++i) {
    const FileStructureCounts& f = report.file_structures[i];
    out << "file structure " << i << ": " << f.parts << " part definition(s), " << f.occurrences
        << " product occurrence(s), " << f.items << " representation item(s); tessellations: " << f.tessellations3d
        << " 3D (172), " << f.tessellations_compressed << " compressed (173), " << f.tessellations_wire
        << " wire (175), " << f.tessellations_markup << " markup (176); " << f.triangles << " triangles, " << f.vertices
        << " vertices\n";
  }
  for (std::size_t i = 0; i < model.file_structures.size(); ++i)
    if (const std::string& error = model.file_structures[i]->geometry_error; !error.empty())
      out << "exact geometry not read: " << error << "\n";
  const brepmesh::ExactTessellationReport& exact = report.exact_geometry;
  if (exact.items > 0 || !exact.error.empty())
    out << "exact geometry: " << exact.items << " item(s) meshed, " << exact.faces_meshed << " face(s)"
        << (exact.error.empty() ? "" : "; " + exact.error) << "\n";
  out << brepmesh::left_out_text(exact);
  out << "tree:\n";
  TreePrinter printer(out);
  for (const prc::RootOccurrence& root : model.roots)
    printer.occurrence(root.occurrence, root.active ? "root " : "inactive root ", 0);
}

std::string export_json(const ExportResult& e) {
  return totals_json(e.totals) + ",\"export_stops\":" + (e.stops ? "true" : "false") +
         ",\"export_error\":" + (e.stops ? json_string(e.error) : "null") +
         ",\"bbox_min\":" + box_json(e.box.min, e.box.empty) + ",\"bbox_max\":" + box_json(e.box.max, e.box.empty);
}

std::string model_json(const PrcReport& report) {
  std::ostringstream out;
  out << export_json(report.exported);
  if (!report.loaded) {
    out << ",\"error\":" << json_string(report.load_error);
    return out.str();
  }
  const prc::Model& model = *report.model;
  out << ",\"roots\":" << model.roots.size() << ",\"minimal_version_for_read\":" << model.minimal_version_for_read
      << ",\"authoring_version\":" << model.authoring_version << ",\"unit\":" << number(model.unit)
      << ",\"file_structures\":[";
  for (std::size_t i = 0; i < report.file_structures.size(); ++i) {
    const FileStructureCounts& f = report.file_structures[i];
    out << (i ? "," : "") << "{\"authoring_version\":" << f.authoring_version << ",\"parts\":" << f.parts
        << ",\"occurrences\":" << f.occurrences << ",\"items\":" << f.items
        << ",\"tessellations\":{\"172\":" << f.tessellations3d << ",\"173\":" << f.tessellations_compressed
        << ",\"175\":" << f.tessellations_wire << ",\"176\":" << f.tessellations_markup
        << "},\"triangles\":" << f.triangles << ",\"vertices\":" << f.vertices << "}";
  }
  out << "]";
  const brepmesh::ExactTessellationReport& exact = report.exact_geometry;
  out << ",\"exact_geometry\":{\"items_meshed\":" << exact.items << ",\"faces_meshed\":" << exact.faces_meshed
      << ",\"faces_not_tessellated\":{";
  bool first = true;
  for (const auto& [reason, count] : exact.faces_left_out) {
    out << (first ? "" : ",") << json_string(reason) << ":" << count;
    first = false;
  }
  out << "},\"errors\":[";
  first = true;
  for (const auto& fs : model.file_structures)
    if (!fs->geometry_error.empty()) {
      out << (first ? "" : ",") << json_string(fs->geometry_error);
      first = false;
    }
  if (!exact.error.empty()) out << (first ? "" : ",") << json_string(exact.error);
  out << "]}";
  return out.str();
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace vxapp
