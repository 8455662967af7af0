// Reads a DWG file back with the two independent readers of
// tests/tools/dwg-check (run through node) and returns their JSON report.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

namespace veloxa::dwgcheck {

struct Report {
  // False when the checker could not be run or its output not parsed; `error` says why.
  bool ran = false;
  std::string error;
  int exit_code = -1;   // 0 both readers read the file, 1 a reader failed, 2 usage/unreadable
  std::string output;   // the checker's stdout
  nlohmann::json json;  // the parsed report (readers.libdxfrw, readers.libredwg, ok, failures)
};

// Runs `node dwg-check.mjs [--strict] FILE`.
Report check(const std::string& dwg_path, bool strict = true);

// Checks many files in one run of the checker (the readers are loaded once):
// one report per path, in the same order. When the checker cannot be run,
// every report says why.
std::vector<Report> check_files(const std::vector<std::string>& dwg_paths, bool strict = true);

// How far libdxfrw got in a report: the stages it reads, in order, are the
// header, classes, object map, tables, blocks, entities and objects; the
// result is the number of stages read before the first that failed (7 when
// all were read), or -1 when it failed before the header.
int libdxfrw_stages_read(const Report& report);

// What LibreDWG reads from the header variables (EXTMIN, EXTMAX, INSUNITS,
// LUPREC, LIMMIN, LIMMAX), the viewport table (vports[]: name, height, width,
// center, target, direction), the layer table (layers[]: name, color), the
// colour indices of the polyface meshes (polyfaceColors: index -> count) and
// the preview (preview: type 2 bitmap / 6 PNG / null, size, head = first 40 bytes).
// Runs tests/common_dwgcheck/dwg-header.mjs; the JSON has "ok" at the top.
Report read_header(const std::string& dwg_path);

// One polyface mesh as a reader reported it.
struct Polyface {
  std::string handle;
  long vertex_count = 0, face_count = 0;
  long header_vertex_count = 0, header_face_count = 0;
  bool has_bbox = false;
  std::array<double, 3> min{}, max{};
};

// The polyface meshes of one reader ("libredwg" or "libdxfrw") in `report`.
std::vector<Polyface> polyfaces(const Report& report, const std::string& reader);

}  // namespace veloxa::dwgcheck
