#include "model_summary.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

namespace vxapp {
namespace {

std::string Number(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::vector<FileStructureCounts> CountFileStructures(const prc::Model& model) {
  std::vector<FileStructureCounts> counts;
  for (const auto& fs : model.file_structures) {
    FileStructureCounts s;
    s.authoringVersion = fs->authoring_version;
    s.parts = fs->parts.size();
    s.occurrences = fs->occurrences.size();
    s.items = fs->items.size();
    for (const prc::Tessellation& t : fs->tessellations) {
      switch (t.type) {
        case prc::type::kTess3D:
          ++s.tessellations3d;
          break;
        case prc::type::kTess3DCompressed:
          ++s.tessellationsCompressed;
          break;
        case prc::type::kTess3DWire:
          ++s.tessellationsWire;
          break;
        default:
          ++s.tessellationsMarkup;
          break;
      }
      if (t.isTriangleTessellation()) {
        s.triangles += t.triangleCount();
        s.vertices += t.vertexCount();
      }
    }
    counts.push_back(s);
  }
  return counts;
}

const char* ItemKind(std::uint32_t item_type) {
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
    out_ << ItemKind(item.type);
    if (!item.name.empty()) out_ << " \"" << item.name << "\"";
    if (item.coordinate_system != nullptr) out_ << ", placed";
    if (const prc::Tessellation* t = item.tessellation) {
      out_ << (t->computed ? ": tessellation meshed from exact geometry" : ": tessellation ");
      if (!t->computed) out_ << t->type;
      if (t->type != prc::type::kTessMarkup) out_ << ", " << t->vertexCount() << " vertices";
      if (t->isTriangleTessellation()) out_ << ", " << t->triangleCount() << " triangles";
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

PrcReport Read(std::span<const std::uint8_t> bytes) {
  PrcReport report;
  prc::LoadResult loaded = prc::loadModel(bytes);
  if (!loaded) {
    report.loadError = loaded.error().message;
    return report;
  }
  report.model = loaded.takeModel();
  report.fileStructures = CountFileStructures(*report.model);
  report.exactGeometry = brepmesh::tessellateExactGeometry(*report.model);
  report.loaded = true;
  return report;
}

}  // namespace

PrcReport ReportPrc(std::span<const std::uint8_t> bytes, ExportWalker& walker) {
  PrcReport report = Read(bytes);
  report.exported = walker.walkBytes(bytes);
  return report;
}

PrcReport ReportPrcFile(const std::string& path, std::span<const std::uint8_t> bytes, ExportWalker& walker) {
  PrcReport report = Read(bytes);
  report.exported = walker.walkFile(path);
  return report;
}

void PrintModel(std::ostream& out, const PrcReport& report) {
  const prc::Model& model = *report.model;
  out << "PRC versions: minimal for read " << model.minimal_version_for_read << ", authoring "
      << model.authoring_version << "; unit " << Number(model.unit) << " mm\n";
  for (std::size_t i = 0; i < report.fileStructures.size(); ++i) {
    const FileStructureCounts& f = report.fileStructures[i];
    out << "file structure " << i << ": " << f.parts << " part definition(s), " << f.occurrences
        << " product occurrence(s), " << f.items << " representation item(s); tessellations: " << f.tessellations3d
        << " 3D (172), " << f.tessellationsCompressed << " compressed (173), " << f.tessellationsWire << " wire (175), "
        << f.tessellationsMarkup << " markup (176); " << f.triangles << " triangles, " << f.vertices << " vertices\n";
  }
  for (std::size_t i = 0; i < model.file_structures.size(); ++i)
    if (const std::string& error = model.file_structures[i]->geometry_error; !error.empty())
      out << "exact geometry not read: " << error << "\n";
  const brepmesh::ExactTessellationReport& exact = report.exactGeometry;
  if (exact.items > 0 || !exact.error.empty())
    out << "exact geometry: " << exact.items << " item(s) meshed, " << exact.faces_meshed << " face(s)"
        << (exact.error.empty() ? "" : "; " + exact.error) << "\n";
  out << brepmesh::leftOutText(exact);
  out << "tree:\n";
  TreePrinter printer(out);
  for (const prc::RootOccurrence& root : model.roots)
    printer.occurrence(root.occurrence, root.active ? "root " : "inactive root ", 0);
}

std::string ExportJson(const ExportResult& e) {
  return TotalsJson(e.totals) + ",\"export_stops\":" + (e.stops ? "true" : "false") +
         ",\"export_error\":" + (e.stops ? JsonString(e.error) : "null") +
         ",\"bbox_min\":" + BoxJson(e.box.min, e.box.empty) + ",\"bbox_max\":" + BoxJson(e.box.max, e.box.empty);
}

std::string ModelJson(const PrcReport& report) {
  std::ostringstream out;
  out << ExportJson(report.exported);
  if (!report.loaded) {
    out << ",\"error\":" << JsonString(report.loadError);
    return out.str();
  }
  const prc::Model& model = *report.model;
  out << ",\"roots\":" << model.roots.size() << ",\"minimal_version_for_read\":" << model.minimal_version_for_read
      << ",\"authoring_version\":" << model.authoring_version << ",\"unit\":" << Number(model.unit)
      << ",\"file_structures\":[";
  for (std::size_t i = 0; i < report.fileStructures.size(); ++i) {
    const FileStructureCounts& f = report.fileStructures[i];
    out << (i ? "," : "") << "{\"authoring_version\":" << f.authoringVersion << ",\"parts\":" << f.parts
        << ",\"occurrences\":" << f.occurrences << ",\"items\":" << f.items
        << ",\"tessellations\":{\"172\":" << f.tessellations3d << ",\"173\":" << f.tessellationsCompressed
        << ",\"175\":" << f.tessellationsWire << ",\"176\":" << f.tessellationsMarkup
        << "},\"triangles\":" << f.triangles << ",\"vertices\":" << f.vertices << "}";
  }
  out << "]";
  const brepmesh::ExactTessellationReport& exact = report.exactGeometry;
  out << ",\"exact_geometry\":{\"items_meshed\":" << exact.items << ",\"faces_meshed\":" << exact.faces_meshed
      << ",\"faces_not_tessellated\":{";
  bool first = true;
  for (const auto& [reason, count] : exact.faces_left_out) {
    out << (first ? "" : ",") << JsonString(reason) << ":" << count;
    first = false;
  }
  out << "},\"errors\":[";
  first = true;
  for (const auto& fs : model.file_structures)
    if (!fs->geometry_error.empty()) {
      out << (first ? "" : ",") << JsonString(fs->geometry_error);
      first = false;
    }
  if (!exact.error.empty()) out << (first ? "" : ",") << JsonString(exact.error);
  out << "]}";
  return out.str();
}

std::string JsonString(const std::string& text) {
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
