// prcinfo FILE.prc [--json]: what a PRC file holds, and what an export writes
// of it (found by the export's own walk over the 3D library beside the
// program): meshes, triangles and vertices counted per reference, the world
// box, or the error that stops the export.

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "model_summary.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  bool usage_error = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0)
      json = true;
    else if (!path)
      path = argv[i];
    else
      usage_error = true;
  }
  if (!path || usage_error) {
    std::cerr << "usage: prcinfo FILE.prc [--json]\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "prcinfo: " << path << ": cannot open the file\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  vxapp::ExportWalker walker;
  const vxapp::PrcReport report = vxapp::report_prc_file(path, bytes, walker);
  if (!report.loaded) {
    std::cerr << "prcinfo: " << path << ": " << report.load_error << "\n";
    if (json) std::cout << "{" << vxapp::model_json(report) << "}\n";
    return 1;
  }
  if (json) {
    std::cout << "{" << vxapp::model_json(report) << "}\n";
    return 0;
  }
  vxapp::print_model(std::cout, report);
  const vxapp::ExportResult& e = report.exported;
  if (e.stops)
    std::cout << "An export stops with: " << e.error << "\n";
  else
    std::cout << "An export writes " << vxapp::totals_text(e.totals)
              << (e.box.empty ? std::string() : " in " + vxapp::box_text(e.box)) << ".\n";
  return 0;
}
