// `veloxa inspect`: what a PDF or PRC file holds for an export: the 3D
// annotations page by page, the kind of each one's 3D data, and for PRC data
// the model as the reader sees it and what an export writes of it, found by
// the export's own walk (export_walk.h); with --png, the picture an export
// stores as the drawing's preview.
#include <fstream>
#include <iterator>
#include <sstream>

#include "commands.h"
#include "document.h"
#include "file_output.h"
#include "model_meshes.h"
#include "model_summary.h"
#include "picture/png.h"

namespace vxapp {
namespace {

// Indents every line; a run of identical lines (such as many items without
// tessellation) shows once with its count.
std::string Indent(const std::string& text, std::size_t by) {
  std::string out;
  std::istringstream lines(text);
  std::string previous;
  std::size_t repeats = 0;
  auto flush = [&] {
    if (repeats == 0) return;
    out += std::string(by, ' ') + previous + (repeats > 1 ? "  (" + std::to_string(repeats) + " times)" : "") + "\n";
  };
  for (std::string line; std::getline(lines, line);) {
    if (repeats > 0 && line == previous) {
      ++repeats;
      continue;
    }
    flush();
    previous = line;
    repeats = 1;
  }
  flush();
  return out;
}

// What an export writes of a model, as the last line of a report.
std::string ExportSentence(bool stops, const std::string& reason, const ExportTotals& totals, const WorldBox& box) {
  if (stops) return "An export stops with an error and writes no file: " + reason + "\n";
  return "An export writes " + TotalsText(totals) + (box.empty ? "" : " in " + BoxText(box)) + ".\n";
}

// The model as the reader sees it, after a line on what an export writes of
// it when `with_export`.
std::string ModelText(const PrcReport& r, std::size_t indent, bool with_export) {
  const std::string pad(indent, ' ');
  std::string text;
  if (r.loaded) {
    std::ostringstream details;
    PrintModel(details, r);
    text = Indent(details.str(), indent + (with_export ? 2 : 0));
  } else {
    text = pad + "the PRC data cannot be read: " + r.loadError + "\n";
  }
  if (!with_export) return text;
  const ExportResult& e = r.exported;
  if (e.stops) return pad + "an export stops here: " + e.error + "\n" + text;
  return pad + "an export writes " + TotalsText(e.totals) + (e.box.empty ? std::string() : " in " + BoxText(e.box)) +
         "\n" + text;
}

struct Report {
  std::string text;
  std::string json;
  bool ok = true;
  bool unreadable = false;  // the file could not be opened; `text` is the message
  bool exportStops = false;
  std::string stopReason;
  std::string errors;  // for standard error
};

// The meshes an export writes, for a picture of them; null when none is asked for.
using PictureMeshes = std::vector<picture::Mesh>*;

void Collect(const ExportResult& e, PictureMeshes collect) {
  if (collect != nullptr && !e.stops) AppendPictureMeshes(e.meshes, *collect);
}

Report InspectPrc(const std::string& path, const std::vector<std::uint8_t>& bytes, ExportWalker& walker,
                  PictureMeshes collect) {
  Report r;
  const PrcReport report = ReportPrcFile(path, bytes, walker);
  Collect(report.exported, collect);
  r.ok = report.loaded;
  r.exportStops = report.exported.stops;
  r.stopReason = report.exported.error;
  if (!report.loaded) r.errors = "veloxa: " + path + ": the PRC data cannot be read: " + report.loadError + "\n";
  const ExportResult& e = report.exported;
  r.text = path + ": PRC file, " + std::to_string(bytes.size()) + " bytes\n" + ModelText(report, 2, false) +
           ExportSentence(e.stops, e.error, e.totals, e.box);
  r.json = "{\"file\":" + JsonString(path) + ",\"type\":\"prc\",\"bytes\":" + std::to_string(bytes.size()) +
           ",\"model\":{" + ModelJson(report) + "},\"export\":{" + ExportJson(report.exported) + "}}";
  return r;
}

std::string FiltersOf(Document& doc, ObjectRef stream) {
  ObjectRef filter = doc.lookup(stream, "Filter");
  if (auto name = doc.name(filter)) return *name;
  std::string names;
  for (std::size_t i = 0; i < doc.arrayLength(filter); ++i)
    if (auto name = doc.name(doc.arrayElement(filter, i))) names += (names.empty() ? "" : " ") + *name;
  return names;
}

// The 3D data an export reads, found the way the plug-in walks a document.
struct Found {
  std::string text;
  std::string json;  // the members of one JSON object, without braces
  bool ok = true;
  bool stopsExport = false;  // an export stops at this stream
  std::string stopReason;    // with this message
  ExportTotals totals;
  WorldBox box;
  std::string error;  // why the PRC data cannot be read, for standard error
};

// Describes one stream of 3D data: `head` starts its line, `where` its JSON.
// PRC data (by /Subtype, or by signature when `bySignature`) is read as a model.
Found DescribeStream(Document& doc, ObjectRef stream, const std::string& head, const std::string& where,
                     bool bySignature, ExportWalker& walker, PictureMeshes collect) {
  Found f;
  const std::string subtype = doc.name(doc.lookup(stream, "Subtype")).value_or("");
  const std::string filters = FiltersOf(doc, stream);
  const std::string object = doc.describe(stream);
  auto data = doc.openStream(stream, StreamMode::Filtered);
  f.json = where + ",\"data\":\"stream\",\"subtype\":" + JsonString(subtype) + ",\"object\":" + JsonString(object) +
           ",\"filters\":" + JsonString(filters);
  f.text = head +
           (bySignature       ? std::string("asset")
            : subtype.empty() ? "untyped"
                              : subtype) +
           " stream (" + object + (filters.empty() ? "" : ", " + filters);
  if (data == nullptr) {
    f.ok = false;
    // The plug-in reads a PRC stream by its subtype and fails on it; an asset
    // it only peeks at is skipped.
    f.stopsExport = !bySignature && subtype == "PRC";
    f.stopReason = "its data cannot be decoded";
    f.text += "): its data cannot be decoded\n";
    f.json += ",\"error\":\"the data cannot be decoded\",\"exported\":false";
    return f;
  }
  const auto size = data->size();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  bytes.resize(data->read(bytes.data(), bytes.size()));
  const bool prc =
      bySignature ? bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == 'R' && bytes[2] == 'C' : subtype == "PRC";
  if (!prc) {
    f.text += ", " + std::to_string(size) + " bytes): not PRC; an export skips it\n";
    f.json += ",\"bytes\":" + std::to_string(size) + ",\"exported\":false";
    return f;
  }
  const PrcReport report = ReportPrc(bytes, walker);
  const ExportResult& e = report.exported;
  Collect(e, collect);
  f.totals = e.totals;
  f.box = e.box;
  f.ok = report.loaded;
  if (!report.loaded) f.error = "the PRC data of " + object + " cannot be read: " + report.loadError;
  f.stopsExport = e.stops;
  f.stopReason = e.error;
  f.text += ", " + std::to_string(size) + " bytes)\n" + ModelText(report, 4, true);
  f.json += ",\"bytes\":" + std::to_string(size) +
            ",\"exported\":true,\"stops_export\":" + (f.stopsExport ? "true" : "false") + ",\"model\":{" +
            ModelJson(report) + "}";
  return f;
}

// A 3D annotation: its /3DD stream.
Found Describe3D(Document& doc, ObjectRef annot, const std::string& head, const std::string& where,
                 ExportWalker& walker, PictureMeshes collect) {
  ObjectRef data = doc.lookup(annot, "3DD");
  const CosType type = doc.type(data);
  if (type == CosType::Stream) return DescribeStream(doc, data, head, where, false, walker, collect);
  Found f;
  const std::string kind = type == CosType::Dictionary ? "dictionary" : type == CosType::Null ? "none" : "other";
  f.text = head +
           (type == CosType::Dictionary ? "3D data is a reference dictionary, not a stream"
            : type == CosType::Null     ? "no 3D data"
                                        : "3D data of an unexpected kind") +
           "; an export skips it\n";
  f.json = where + ",\"data\":\"" + kind + "\",\"exported\":false";
  return f;
}

// A RichMedia annotation: the embedded-file assets of the instances of its 3D
// configurations, in order; only PRC assets are shown.
std::vector<Found> DescribeRichMedia(Document& doc, ObjectRef annot, const std::string& head, const std::string& where,
                                     ExportWalker& walker, PictureMeshes collect) {
  std::vector<Found> found;
  ObjectRef configurations = doc.lookup(doc.lookup(annot, "RichMediaContent"), "Configurations");
  for (std::size_t c = 0; c < doc.arrayLength(configurations); ++c) {
    ObjectRef configuration = doc.arrayElement(configurations, c);
    if (doc.name(doc.lookup(configuration, "Subtype")) != "3D") continue;
    ObjectRef instances = doc.lookup(configuration, "Instances");
    for (std::size_t i = 0; i < doc.arrayLength(instances); ++i) {
      ObjectRef files = doc.lookup(doc.lookup(doc.arrayElement(instances, i), "Asset"), "EF");
      ObjectRef stream = doc.lookup(files, "F");
      if (doc.type(stream) != CosType::Stream) stream = doc.lookup(files, "UF");
      if (doc.type(stream) != CosType::Stream) continue;
      Found f = DescribeStream(doc, stream, head, where, true, walker, collect);
      if (f.json.find("\"exported\":true") != std::string::npos || !f.ok) found.push_back(std::move(f));
    }
  }
  return found;
}

Report InspectPdf(const std::string& path, ExportWalker& walker, PictureMeshes collect) {
  Report r;
  std::unique_ptr<Document> doc;
  try {
    doc = Document::open(path);
  } catch (const DocumentError& e) {
    r.ok = false;
    r.unreadable = true;
    r.text = std::string("veloxa: ") + e.what() + "\n";
    r.json = "{\"file\":" + JsonString(path) + ",\"type\":\"pdf\",\"error\":" + JsonString(e.what()) + "}";
    return r;
  }
  ExportTotals total;
  WorldBox box;
  bool stops = false;
  std::string stopReason;
  std::size_t annotations = 0, threeD = 0, richMedia = 0;
  std::string pagesText, annotsJson;
  for (std::size_t p = 0; p < doc->pageCount(); ++p) {
    Page* page = doc->page(p);
    const std::size_t count = doc->annotationCount(*page);
    annotations += count;
    std::string pageText;
    for (std::size_t a = 0; a < count; ++a) {
      ObjectRef annot = doc->annotation(*page, a);
      if (doc->type(annot) != CosType::Dictionary) continue;
      const auto subtype = doc->name(doc->lookup(annot, "Subtype"));
      const std::string where = "\"page\":" + std::to_string(p + 1) + ",\"annotation\":" + std::to_string(a + 1) +
                                ",\"kind\":" + JsonString(subtype.value_or(""));
      std::vector<Found> found;
      if (subtype == "3D") {
        ++threeD;
        found.push_back(
            Describe3D(*doc, annot, "  3D annotation " + std::to_string(a + 1) + ": ", where, walker, collect));
      } else if (subtype == "RichMedia") {
        ++richMedia;
        found = DescribeRichMedia(*doc, annot, "  RichMedia annotation " + std::to_string(a + 1) + ": ", where, walker,
                                  collect);
      }
      for (const Found& f : found) {
        pageText += f.text;
        annotsJson += std::string(annotsJson.empty() ? "" : ",") + "{" + f.json + "}";
        total += f.totals;
        box.add(f.box);
        if (f.stopsExport && !stops) stopReason = f.stopReason;
        stops = stops || f.stopsExport;
        r.ok = r.ok && f.ok;
        if (!f.error.empty()) r.errors += "veloxa: " + path + ": " + f.error + "\n";
      }
    }
    if (!pageText.empty()) pagesText += "page " + std::to_string(p + 1) + ":\n" + pageText;
  }

  std::string warnings;
  for (const auto& w : doc->warnings()) warnings += std::string(warnings.empty() ? "" : ",") + JsonString(w);
  for (const auto& problem : doc->problems()) r.errors += "veloxa: " + path + ": " + problem + "\n";
  r.ok = r.ok && doc->problems().empty();
  // Data lost on the way stops an export before it writes.
  if (!stops && !doc->problems().empty()) stopReason = doc->problems().front();
  stops = stops || !doc->problems().empty();
  r.exportStops = stops;
  r.stopReason = stopReason;

  r.text = path + ": PDF, " + std::to_string(doc->pageCount()) + (doc->pageCount() == 1 ? " page, " : " pages, ") +
           std::to_string(annotations) + (annotations == 1 ? " annotation" : " annotations") + " (" +
           std::to_string(threeD) + " 3D, " + std::to_string(richMedia) + " RichMedia)" +
           (doc->encrypted() ? ", encrypted" : "") +
           (doc->warnings().empty() ? "" : ", repaired (" + doc->warnings().front() + ")") + "\n" + pagesText +
           ExportSentence(stops, stopReason, total, box);
  r.json = "{\"file\":" + JsonString(path) + ",\"type\":\"pdf\",\"pages\":" + std::to_string(doc->pageCount()) +
           ",\"annotations\":" + std::to_string(annotations) +
           ",\"encrypted\":" + (doc->encrypted() ? "true" : "false") + ",\"warnings\":[" + warnings +
           "],\"3d_data\":[" + annotsJson + "],\"export\":{" + TotalsJson(total) +
           "},\"export_stops\":" + (stops ? "true" : "false") +
           ",\"export_error\":" + (stops ? JsonString(stopReason) : "null") +
           ",\"bbox_min\":" + BoxJson(box.min, box.empty) + ",\"bbox_max\":" + BoxJson(box.max, box.empty) + "}";
  return r;
}

// Writes the picture of `meshes` to options.png; false after saying why not.
bool WritePicture(const Options& options, const std::string& input, const Report& r,
                  const std::vector<picture::Mesh>& meshes, Console& console) {
  const std::string& target = *options.png;
  auto refuse = [&](const std::string& why) {
    console.message(input + ": " + why + "; " + target + " was not written");
    return false;
  };
  if (r.unreadable) return refuse("the file cannot be read");
  if (r.exportStops) return refuse("an export stops" + (r.stopReason.empty() ? "" : ": " + r.stopReason));
  if (!r.ok) return refuse("an export stops with an error");
  const picture::Size size =
      options.pngWidth > 0 ? picture::Size{options.pngWidth, options.pngHeight} : picture::kPreviewSize;
  const picture::Image image = picture::render(meshes, size);
  if (image.empty()) return refuse("an export writes no triangles, so there is nothing to draw");
  const std::vector<std::uint8_t> png = picture::encode_png(image);
  if (png.empty()) return refuse("there is not enough memory to compress the picture");
  if (std::string error = WriteFileReplacing(target, png); !error.empty()) {
    console.message(error);
    return false;
  }
  return true;
}

}  // namespace

int RunInspect(const Options& options, Console& console) {
  ExportWalker walker;
  bool ok = true;
  std::string json;
  for (const auto& path : options.inputs) {
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, sizeof head);
    Report r;
    std::vector<picture::Mesh> meshes;
    const PictureMeshes collect = options.png ? &meshes : nullptr;
    if (file.gcount() >= 3 && std::string(head, 3) == "PRC") {
      file.seekg(0);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      r = InspectPrc(path, bytes, walker, collect);
    } else {
      r = InspectPdf(path, walker, collect);  // also says what is wrong with files that are neither
    }
    ok = ok && r.ok;
    if (r.unreadable) console.err(r.text);
    if (!r.errors.empty()) console.err(r.errors);
    if (options.json) {
      json += (json.empty() ? "" : ",\n") + r.json;
    } else if (!r.unreadable) {
      console.out(r.text);
    }
    if (options.png && !WritePicture(options, path, r, meshes, console)) ok = false;
  }
  if (options.json) console.out((options.inputs.size() > 1 ? "[" + json + "]" : json) + "\n");
  return ok ? 0 : 1;
}

}  // namespace vxapp
