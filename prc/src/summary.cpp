/*
 * Builds a ModelSummary of a loaded Model and renders it as JSON or as readable text. summarize
 * takes the per-file-structure counts straight from the stored vectors: parts, occurrences, items,
 * and tessellations by type. It then walks the occurrence graph from every root with one
 * WalkCounter, whose memo is shared by all roots. summaryJson and printSummary only read a
 * finished summary. printSummary also needs the model, because TreePrinter draws the occurrence
 * tree from it, caps the output at 400 lines and prints each occurrence's subtree only once.
 */
#include "prc/summary.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace prc {

namespace {

// Adds field by field. A field added to WalkTotals must also be added here, or it drops out of
// every walk sum.
WalkTotals& operator+=(WalkTotals& a, const WalkTotals& b) {
    a.occurrences += b.occurrences;
    a.items += b.items;
    a.triangle_meshes += b.triangle_meshes;
    a.triangles += b.triangles;
    a.vertices += b.vertices;
    a.wire_tessellations += b.wire_tessellations;
    a.markup_tessellations += b.markup_tessellations;
    a.items_without_tessellation += b.items_without_tessellation;
    return a;
}

// Counts the item, then classifies it by its tessellation. Triangle meshes add their triangles and
// vertices. A tessellation that is not triangles, wire or markup counts only toward items.
void countItem(WalkTotals& totals, const RepresentationItem& item) {
    ++totals.items;
    const Tessellation* tess = item.tessellation;
    if (!tess) {
        ++totals.items_without_tessellation;
    } else if (tess->isTriangleTessellation()) {
        ++totals.triangle_meshes;
        totals.triangles += tess->triangleCount();
        totals.vertices += tess->vertexCount();
    } else if (tess->type == type::kTess3DWire) {
        ++totals.wire_tessellations;
    } else if (tess->type == type::kTessMarkup) {
        ++totals.markup_tessellations;
    }
}

// Totals below each occurrence, computed once per occurrence: the loader has
// rejected cycles and bounded the walk, so this terminates and the sums fit.
class WalkCounter {
public:
    // Returns the totals of the occurrence itself (one occurrence), its prototype, external data,
    // children and part items. Shared occurrences are computed once but added to every parent, so
    // the sums count visits. For example, a child with 2 items under two parents adds 2
    // occurrences and 4 items to the root. The returned reference stays valid across the recursive
    // inserts because std::map never moves its nodes.
    const WalkTotals& of(const ProductOccurrence* occurrence) {
        auto found = memo_.find(occurrence);
        if (found != memo_.end()) return found->second;
        WalkTotals totals;
        totals.occurrences = 1;
        if (occurrence->prototype) totals += of(occurrence->prototype);
        if (occurrence->external_data) totals += of(occurrence->external_data);
        for (const ProductOccurrence* child : occurrence->children) totals += of(child);
        if (occurrence->part)
            for (const RepresentationItem* item : occurrence->part->items) countItem(totals, *item);
        // The occurrence is stored only after all its recursion has finished, so a lookup never
        // sees partial totals.
        return memo_.emplace(occurrence, totals).first->second;
    }

private:
    std::map<const ProductOccurrence*, WalkTotals> memo_;
};

// JSON has no NaN or infinity, so non-finite values become null. The format %.17g gives enough
// digits for a double to round-trip, so 25.4 prints as 25.399999999999999. The 32-byte buffer
// holds the longest such form, for example -1.2345678901234567e-308.
std::string number(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Types not listed here print as the generic "item".
const char* itemKind(std::uint32_t item_type) {
    switch (item_type) {
        case type::kBrepModel: return "BrepModel";
        case type::kCurve: return "Curve";
        case type::kDirection: return "Direction";
        case type::kPlane: return "Plane";
        case type::kPointSet: return "PointSet";
        case type::kPolyBrepModel: return "PolyBrepModel";
        case type::kPolyWire: return "PolyWire";
        case type::kSet: return "Set";
        case type::kCoordinateSystem: return "CoordinateSystem";
        default: return "item";
    }
}

// One printer serves every root. Its shown_ set and its line count therefore carry over from one
// root to the next.
class TreePrinter {
public:
    explicit TreePrinter(std::ostream& out) : out_(out) {}

    // The label line is printed before the repeat check, so a repeat still names the occurrence
    // before "(shown above)". The set also means each occurrence is expanded at most once, however
    // many parents reach it.
    void occurrence(const ProductOccurrence* o, const char* role, int depth) {
        if (!line()) return;
        indent(depth);
        out_ << role << "occurrence " << o->file_structure << ":" << o->index;
        if (!o->name.empty()) out_ << " \"" << o->name << "\"";
        if (!shown_.insert(o).second) {
            out_ << " (shown above)\n";
            return;
        }
        out_ << "\n";
        if (o->prototype) occurrence(o->prototype, "prototype: ", depth + 1);
        if (o->external_data) occurrence(o->external_data, "external data: ", depth + 1);
        for (const ProductOccurrence* child : o->children) occurrence(child, "", depth + 1);
        if (o->part) {
            // Every printed line, including part and item lines, goes through line(), so the cap
            // holds anywhere in the tree.
            if (!line()) return;
            indent(depth + 1);
            out_ << "part " << o->part->file_structure << ":" << o->part->index;
            if (!o->part->name.empty()) out_ << " \"" << o->part->name << "\"";
            out_ << ", " << o->part->items.size() << " item(s)\n";
            for (const RepresentationItem* item : o->part->items) {
                if (!line()) return;
                indent(depth + 2);
                out_ << itemKind(item->type);
                if (!item->name.empty()) out_ << " \"" << item->name << "\"";
                if (const Tessellation* t = item->tessellation) {
                    out_ << ": tessellation " << t->type << ", " << t->vertexCount() << " vertices";
                    if (t->isTriangleTessellation()) out_ << ", " << t->triangleCount() << " triangles";
                    if (t->type == type::kTess3DWire) out_ << ", " << t->wire_lengths.size() << " polylines";
                } else {
                    out_ << ": no tessellation";
                }
                out_ << "\n";
            }
        }
    }

private:
    static constexpr int kMaxLines = 400;

    // The request that finds the count at exactly 400 prints the truncation note once and returns
    // false. From then on the count stays above 400, so later calls return false silently. The
    // note itself is not counted.
    bool line() {
        if (lines_ == kMaxLines) out_ << "  ... (tree output truncated)\n";
        return ++lines_ <= kMaxLines;
    }
    // Prints depth+1 pairs of spaces, so roots (depth 0) sit two spaces in under "tree:".
    void indent(int depth) {
        for (int i = 0; i < depth + 1; ++i) out_ << "  ";
    }

    std::ostream& out_;
    std::set<const ProductOccurrence*> shown_;
    int lines_ = 0;
};

}  // namespace

// Per-file-structure counts cover every stored tessellation, whether or not an item uses it. The
// walk totals count only what the roots reach, once per visit.
ModelSummary summarize(const Model& model) {
    ModelSummary summary;
    summary.minimal_version_for_read = model.minimal_version_for_read;
    summary.authoring_version = model.authoring_version;
    summary.unit = model.unit;
    summary.roots = model.roots.size();
    for (const auto& fs : model.file_structures) {
        FileStructureSummary s;
        s.authoring_version = fs->authoring_version;
        s.parts = fs->parts.size();
        s.occurrences = fs->occurrences.size();
        s.items = fs->items.size();
        for (const Tessellation& t : fs->tessellations) {
            switch (t.type) {
                case type::kTess3D: ++s.tessellations_3d; break;
                case type::kTess3DCompressed: ++s.tessellations_compressed; break;
                case type::kTess3DWire: ++s.tessellations_wire; break;
                // Any type other than 172, 173 or 175 is counted as markup.
                default: ++s.tessellations_markup; break;
            }
            if (t.isTriangleTessellation()) {
                s.triangles += t.triangleCount();
                s.vertices += t.vertexCount();
            }
        }
        summary.file_structures.push_back(s);
    }
    WalkCounter counter;
    // A single counter for all roots, so a subtree shared between roots is computed once but added
    // for each root.
    for (const RootOccurrence& root : model.roots) summary.walk += counter.of(root.occurrence);
    return summary;
}

// Only numbers are written, so no string escaping is needed. Per-structure tessellation counts are
// keyed by their type codes.
std::string summaryJson(const ModelSummary& s) {
    std::ostringstream out;
    const WalkTotals& w = s.walk;
    out << "{\"triangle_meshes\":" << w.triangle_meshes << ",\"triangles\":" << w.triangles
        << ",\"vertices\":" << w.vertices << ",\"wire_tessellations\":" << w.wire_tessellations
        << ",\"markup_tessellations\":" << w.markup_tessellations
        << ",\"items_without_tessellation\":" << w.items_without_tessellation << ",\"items\":" << w.items
        << ",\"occurrences\":" << w.occurrences << ",\"roots\":" << s.roots
        << ",\"minimal_version_for_read\":" << s.minimal_version_for_read
        << ",\"authoring_version\":" << s.authoring_version << ",\"unit\":" << number(s.unit)
        << ",\"file_structures\":[";
    for (std::size_t i = 0; i < s.file_structures.size(); ++i) {
        const FileStructureSummary& f = s.file_structures[i];
        out << (i ? "," : "") << "{\"authoring_version\":" << f.authoring_version << ",\"parts\":" << f.parts
            << ",\"occurrences\":" << f.occurrences << ",\"items\":" << f.items << ",\"tessellations\":{\"172\":"
            << f.tessellations_3d << ",\"173\":" << f.tessellations_compressed << ",\"175\":" << f.tessellations_wire
            << ",\"176\":" << f.tessellations_markup << "},\"triangles\":" << f.triangles
            << ",\"vertices\":" << f.vertices << "}";
    }
    out << "]}";
    return out.str();
}

// The unit is printed as a number of millimetres. The tree is drawn from the model, so `s` must
// come from the same model.
void printSummary(std::ostream& out, const Model& model, const ModelSummary& s) {
    out << "PRC versions: minimal for read " << s.minimal_version_for_read << ", authoring " << s.authoring_version
        << "; unit " << number(s.unit) << " mm\n";
    for (std::size_t i = 0; i < s.file_structures.size(); ++i) {
        const FileStructureSummary& f = s.file_structures[i];
        out << "file structure " << i << ": " << f.parts << " part definition(s), " << f.occurrences
            << " product occurrence(s), " << f.items << " representation item(s); tessellations: " << f.tessellations_3d
            << " 3D (172), " << f.tessellations_compressed << " compressed (173), " << f.tessellations_wire
            << " wire (175), " << f.tessellations_markup << " markup (176); " << f.triangles << " triangles, "
            << f.vertices << " vertices\n";
    }
    const WalkTotals& w = s.walk;
    out << "walk from " << s.roots << " root(s): " << w.occurrences << " occurrence visit(s), " << w.items
        << " item(s); " << w.triangle_meshes << " triangle mesh(es) with " << w.triangles << " triangles and "
        << w.vertices << " vertices; " << w.wire_tessellations << " wire and " << w.markup_tessellations
        << " markup tessellation(s); " << w.items_without_tessellation << " item(s) without tessellation\n";
    out << "tree:\n";
    TreePrinter printer(out);
    // Roots are labelled "root " or "inactive root " according to their active flag.
    for (const RootOccurrence& root : model.roots)
        printer.occurrence(root.occurrence, root.active ? "root " : "inactive root ", 0);
}

}  // namespace prc
