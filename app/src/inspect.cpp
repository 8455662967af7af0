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
std::string indented(const std::string& text, std::size_t by) {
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
std::string export_sentence(bool stops, const std::string& reason, const ExportTotals& totals, const WorldBox& box) {
  if (stops) return "An export stops with an error and writes no file: " + reason + "\n";
  return "An export writes " + totals_text(totals) + (box.empty ? "" : " in " + box_text(box)) + ".\n";
}

// The model as the reader sees it, after a line on what an export writes of
// it when `with_export`.
std::string model_text(const PrcReport& r, std::size_t indent, bool with_export) {
  const std::string pad(indent, ' ');
  std::string text;
  if (r.loaded) {
    std::ostringstream details;
    print_model(details, r);
    text = indented(details.str(), indent + (with_export ? 2 : 0));
  } else {
    text = pad + "the PRC data cannot be read: " + r.load_error + "\n";
  }
  if (!with_export) return text;
  const ExportResult& e = r.exported;
  if (e.stops) return pad + "an export stops here: " + e.error + "\n" + text;
  return pad + "an export writes " + totals_text(e.totals) + (e.box.empty ? std::string() : " in " + box_text(e.box)) +
         "\n" + text;
}

struct Report {
  std::string text;
  std::string json;
  bool ok = true;
  bool unreadable = false;  // the file could not be opened; `text` is the message
  bool export_stops = false;
  std::string stop_reason;
  std::string errors;  // for standard error
};

// The meshes an export writes, for a picture of them; null when none is asked for.
using PictureMeshes = std::vector<picture::Mesh>*;

void collect_meshes(const ExportResult& e, PictureMeshes collect) {
  if (collect != nullptr && !e.stops) append_picture_meshes(e.meshes, *collect);
}

Report inspect_prc(const std::string& path, const std::vector<std::uint8_t>& bytes, ExportWalker& walker,
                   PictureMeshes collect) {
  Report r;
  const PrcReport report = report_prc_file(path, bytes, walker);
  collect_meshes(report.exported, collect);
  r.ok = report.loaded;
  r.export_stops = report.exported.stops;
  r.stop_reason = report.exported.error;
  if (!report.loaded) r.errors = "veloxa: " + path + ": the PRC data cannot be read: " + report.load_error + "\n";
  const ExportResult& e = report.exported;
  r.text = path + ": PRC file, " + std::to_string(bytes.size()) + " bytes\n" + model_text(report, 2, false) +
           export_sentence(e.stops, e.error, e.totals, e.box);
  r.json = "{\"file\":" + json_string(path) + ",\"type\":\"prc\",\"bytes\":" + std::to_string(bytes.size()) +
           ",\"model\":{" + model_json(report) + "},\"export\":{" + export_json(report.exported) + "}}";
  return r;
}

std::string filters_of(Document& doc, ObjectRef stream) {
  ObjectRef filter = doc.lookup(stream, "Filter");
  if (auto name = doc.name(filter)) return *name;
  std::string names;
  for (std::size_t i = 0; i < doc.array_length(filter); ++i)
    if (auto name = doc.name(doc.array_element(filter, i))) names += (names.empty() ? "" : " ") + *name;
  return names;
}

// The 3D data an export reads, found the way the plug-in walks a document.
struct Found {
  std::string text;
  std::string json;  // the members of one JSON object, without braces
  bool ok = true;
  bool stops_export = false;  // an export stops at this stream
  std::string stop_reason;    // with this message
  ExportTotals totals;
  WorldBox box;
  std::string error;  // why the PRC data cannot be read, for standard error
};

// Describes one stream of 3D data: `head` starts its line, `where` its JSON.
// PRC data (by /Subtype, or by signature when `by_signature`) is read as a model.
Found describe_stream(Document& doc, ObjectRef stream, const std::string& head, const std::string& where,
                      bool by_signature, ExportWalker& walker, PictureMeshes collect) {
  Found f;
  const std::string subtype = doc.name(doc.lookup(stream, "Subtype")).value_or("");
  const std::string filters = filters_of(doc, stream);
  const std::string object = doc.describe(stream);
  auto data = doc.open_stream(stream, StreamMode::Filtered);
  f.json = where + ",\"data\":\"stream\",\"subtype\":" + json_string(subtype) + ",\"object\":" + json_string(object) +
           ",\"filters\":" + json_string(filters);
  f.text = head +
           (by_signature      ? std::string("asset")
            : subtype.empty() ? "untyped"
                              : subtype) +
           " stream (" + object + (filters.empty() ? "" : ", " + filters);
  if (data == nullptr) {
    f.ok = false;
    // The plug-in reads a PRC stream by its subtype and fails on it; an asset
    // it only peeks at is skipped.
    f.stops_export = !by_signature && subtype == "PRC";
    f.stop_reason = "its data cannot be decoded";
    f.text += "): its data cannot be decoded\n";
    f.json += ",\"error\":\"the data cannot be decoded\",\"exported\":false";
    return f;
  }
  const auto size = data->size();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  bytes.resize(data->read(bytes.data(), bytes.size()));
  const bool prc =
      by_signature ? bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == 'R' && bytes[2] == 'C' : subtype == "PRC";
  if (!prc) {
    f.text += ", " + std::to_string(size) + " bytes): not PRC; an export skips it\n";
    f.json += ",\"bytes\":" + std::to_string(size) + ",\"exported\":false";
    return f;
  }
  const PrcReport report = report_prc(bytes, walker);
  const ExportResult& e = report.exported;
  collect_meshes(e, collect);
  f.totals = e.totals;
  f.box = e.box;
  f.ok = report.loaded;
  if (!report.loaded) f.error = "the PRC data of " + object + " cannot be read: " + report.load_error;
  f.stops_export = e.stops;
  f.stop_reason = e.error;
  f.text += ", " + std::to_string(size) + " bytes)\n" + model_text(report, 4, true);
  f.json += ",\"bytes\":" + std::to_string(size) +
            ",\"exported\":true,\"stops_export\":" + (f.stops_export ? "true" : "false") + ",\"model\":{" +
            model_json(report) + "}";
  return f;
}

// A 3D annotation: its /3DD stream.
Found describe_3d(Document& doc, ObjectRef annot, const std::string& head, const std::string& where,
                  ExportWalker& walker, PictureMeshes collect) {
  ObjectRef data = doc.lookup(annot, "3DD");
  const CosType type = doc.type(data);
  if (type == CosType::Stream) return describe_stream(doc, data, head, where, false, walker, collect);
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
std::vector<Found> describe_rich_media(Document& doc, ObjectRef annot, const std::string& head,
                                       const std::string& where, ExportWalker& walker, PictureMeshes collect) {
  std::vector<Found> found;
  ObjectRef configurations = doc.lookup(doc.lookup(annot, "RichMediaContent"), "Configurations");
  for (std::size_t c = 0; c < doc.array_length(configurations); ++c) {
    ObjectRef configuration = doc.array_element(configurations, c);
    if (doc.name(doc.lookup(configuration, "Subtype")) != "3D") continue;
    ObjectRef instances = doc.lookup(configuration, "Instances");
    for (std::size_t i = 0; i < doc.array_length(instances); ++i) {
      ObjectRef files = doc.lookup(doc.lookup(doc.array_element(instances, i), "Asset"), "EF");
      ObjectRef stream = doc.lookup(files, "F");
      if (doc.type(stream) != CosType::Stream) stream = doc.lookup(files, "UF");
      if (doc.type(stream) != CosType::Stream) continue;
      Found f = describe_stream(doc, stream, head, where, true, walker, collect);
      if (f.json.find("\"exported\":true") != std::string::npos || !f.ok) found.push_back(std::move(f));
    }
  }
  return found;
}

Report inspect_pdf(const std::string& path, ExportWalker& walker, PictureMeshes collect) {
  Report r;
  std::unique_ptr<Document> doc;
  try {
    doc = Document::open(path);
  } catch (const DocumentError& e) {
    r.ok = false;
    r.unreadable = true;
    r.text = std::string("veloxa: ") + e.what() + "\n";
    r.json = "{\"file\":" + json_string(path) + ",\"type\":\"pdf\",\"error\":" + json_string(e.what()) + "}";
    return r;
  }
  ExportTotals total;
  WorldBox box;
  bool stops = false;
  std::string stop_reason;
  std::size_t annotations = 0, three_d = 0, rich_media = 0;
  std::string pages_text, annots_json;
  for (std::size_t p = 0; p < doc->page_count(); ++p) {
    Page* page = doc->page(p);
    const std::size_t count = doc->annotation_count(*page);
    annotations += count;
    std::string page_text;
    for (std::size_t a = 0; a < count; ++a) {
      ObjectRef annot = doc->annotation(*page, a);
      if (doc->type(annot) != CosType::Dictionary) continue;
      const auto subtype = doc->name(doc->lookup(annot, "Subtype"));
      const std::string where = "\"page\":" + std::to_string(p + 1) + ",\"annotation\":" + std::to_string(a + 1) +
                                ",\"kind\":" + json_string(subtype.value_or(""));
      std::vector<Found> found;
      if (subtype == "3D") {
        ++three_d;
        found.push_back(
            describe_3d(*doc, annot, "  3D annotation " + std::to_string(a + 1) + ": ", where, walker, collect));
      } else if (subtype == "RichMedia") {
        ++rich_media;
        found = describe_rich_media(*doc, annot, "  RichMedia annotation " + std::to_string(a + 1) + ": ", where,
                                    walker, collect);
      }
      for (const Found& f : found) {
        page_text += f.text;
        annots_json += std::string(annots_json.empty() ? "" : ",") + "{" + f.json + "}";
        total += f.totals;
        box.add(f.box);
        if (f.stops_export && !stops) stop_reason = f.stop_reason;
        stops = stops || f.stops_export;
        r.ok = r.ok && f.ok;
        if (!f.error.empty()) r.errors += "veloxa: " + path + ": " + f.error + "\n";
      }
    }
    if (!page_text.empty()) pages_text += "page " + std::to_string(p + 1) + ":\n" + page_text;
  }

  std::string warnings;
  for (const auto& w : doc->warnings()) warnings += std::string(warnings.empty() ? "" : ",") + json_string(w);
  for (const auto& problem : doc->problems()) r.errors += "veloxa: " + path + ": " + problem + "\n";
  r.ok = r.ok && doc->problems().empty();
  // Data lost on the way stops an export before it writes.
  if (!stops && !doc->problems().empty()) stop_reason = doc->problems().front();
  stops = stops || !doc->problems().empty();
  r.export_stops = stops;
  r.stop_reason = stop_reason;

  r.text = path + ": PDF, " + std::to_string(doc->page_count()) + (doc->page_count() == 1 ? " page, " : " pages, ") +
           std::to_string(annotations) + (annotations == 1 ? " annotation" : " annotations") + " (" +
           std::to_string(three_d) + " 3D, " + std::to_string(rich_media) + " RichMedia)" +
           (doc->encrypted() ? ", encrypted" : "") +
           (doc->warnings().empty() ? "" : ", repaired (" + doc->warnings().front() + ")") + "\n" + pages_text +
           export_sentence(stops, stop_reason, total, box);
  r.json = "{\"file\":" + json_string(path) + ",\"type\":\"pdf\",\"pages\":" + std::to_string(doc->page_count()) +
           ",\"annotations\":" + std::to_string(annotations) +
           ",\"encrypted\":" + (doc->encrypted() ? "true" : "false") + ",\"warnings\":[" + warnings +
           "],\"3d_data\":[" + annots_json + "],\"export\":{" + totals_json(total) +
           "},\"export_stops\":" + (stops ? "true" : "false") +
           ",\"export_error\":" + (stops ? json_string(stop_reason) : "null") +
           ",\"bbox_min\":" + box_json(box.min, box.empty) + ",\"bbox_max\":" + box_json(box.max, box.empty) + "}";
  return r;
}

// Writes the picture of `meshes` to options.png; false after saying why not.
bool write_picture(const Options& options, const std::string& input, const Report& r,
                   const std::vector<picture::Mesh>& meshes, Console& console) {
  const std::string& target = *options.png;
  auto refuse = [&](const std::string& why) {
    console.message(input + ": " + why + "; " + target + " was not written");
    return false;
  };
  if (r.unreadable) return refuse("the file cannot be read");
  if (r.export_stops) return refuse("an export stops" + (r.stop_reason.empty() ? "" : ": " + r.stop_reason));
  if (!r.ok) return refuse("an export stops with an error");
  const picture::Size size =
      options.png_width > 0 ? picture::Size{options.png_width, options.png_height} : picture::kPreviewSize;
  const picture::Image image = picture::render(meshes, size);
  if (image.empty()) return refuse("an export writes no triangles, so there is nothing to draw");
  const std::vector<std::uint8_t> png = picture::encode_png(image);
  if (png.empty()) return refuse("there is not enough memory to compress the picture");
  if (std::string error = write_file_replacing(target, png); !error.empty()) {
    console.message(error);
    return false;
  }
  return true;
}

}  // namespace

int run_inspect(const Options& options, Console& console) {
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
      r = inspect_prc(path, bytes, walker, collect);
    } else {
      r = inspect_pdf(path, walker, collect);  // also says what is wrong with files that are neither
    }
    ok = ok && r.ok;
    if (r.unreadable) console.err(r.text);
    if (!r.errors.empty()) console.err(r.errors);
    if (options.json) {
      json += (json.empty() ? "" : ",\n") + r.json;
    } else if (!r.unreadable) {
      console.out(r.text);
    }
    if (options.png && !write_picture(options, path, r, meshes, console)) ok = false;
  }
  if (options.json) console.out((options.inputs.size() > 1 ? "[" + json + "]" : json) + "\n");
  return ok ? 0 : 1;
}

}  // namespace vxapp
