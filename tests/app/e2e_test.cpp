// The veloxa program end to end: the real host, the real plug-in, the 3D
// library and the DWG writer, with the written drawings read back by the two
// independent readers of tests/tools/dwg-check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "dwg_decoder/decoder.h"
#include "r2007_decoder.h"
#include "dwgcheck.h"
#include "png_read.h"
#include "run_veloxa.h"
#include "test_support.h"

namespace vxapp::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELOXA_TEST_DATA_DIR) / "corpus";
const fs::path kBin = VELOXA_BIN_DIR;
const fs::path kSample = kCorpus / "latex_movie15_cube.pdf";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Expected {
  long meshes = 0, triangles = 0, vertices = 0;
};

// Expected counts of every PDF of the corpus, from its MANIFEST: the number a
// cell starts with ("0 if only ..." reads 0; "unknown" reads 0 too).
std::map<std::string, Expected> read_manifest() {
  std::map<std::string, Expected> manifest;
  for (const auto& row : veloxa::test::read_corpus_manifest()) {
    if (row["kind"] != "pdf") continue;
    const auto count = [&](const char* column) { return static_cast<long>(row.leading_count(column).value_or(0)); };
    manifest[row["file"]] = {count("expected_triangle_meshes"), count("expected_triangles"),
                             count("expected_vertices")};
  }
  return manifest;
}

// Reads a DWG back and compares its polyface meshes with the expected totals.
void expect_drawing(const fs::path& dwg, const Expected& expected) {
  SCOPED_TRACE(dwg.string());
  const auto report = veloxa::dwgcheck::check(dwg.string(), true);
  ASSERT_TRUE(report.ran) << report.error << " (run scripts/prepare-test-tools.sh once)";
  EXPECT_EQ(report.exit_code, 0) << report.output;
  EXPECT_EQ(report.json.at("readers").at("libredwg").at("dwgVersion").get<std::string>(), "AC1015");
  const auto meshes = veloxa::dwgcheck::polyfaces(report, "libredwg");
  long triangles = 0, vertices = 0;
  for (const auto& mesh : meshes) {
    triangles += mesh.face_count;
    vertices += mesh.vertex_count;
  }
  EXPECT_EQ(static_cast<long>(meshes.size()), expected.meshes);
  EXPECT_EQ(triangles, expected.triangles);
  EXPECT_EQ(vertices, expected.vertices);
}

// The preview picture of a drawing: where the file header points in an R14
// or 2000 file, in the AcDb:Preview section of later ones (opened by the test
// decoders). For a bitmap also its pixels as RGB rows from the top.
struct PreviewPicture {
  int code = 0;  // 2 bitmap, 6 PNG; 0 none
  std::vector<std::uint8_t> bytes;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

PreviewPicture read_preview(const fs::path& dwg) {
  const std::string text = read_text(dwg);
  std::vector<std::uint8_t> section(text.begin(), text.end());
  auto le32 = [](const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint32_t>(d.at(at) | d.at(at + 1) << 8 | d.at(at + 2) << 16 |
                                      std::uint32_t{d.at(at + 3)} << 24);
  };
  PreviewPicture p;
  if (section.size() < 0x61) return p;
  std::uint32_t address = le32(section, 0x0D);
  if (text.compare(0, 6, "AC1015") == 0 || text.compare(0, 6, "AC1014") == 0) {
    section.erase(section.begin(), section.begin() + address);
  } else if (text.compare(0, 6, "AC1021") == 0) {
    std::string error;
    const auto container = dwg_decoder::r2007::decode(section, error);
    if (!container || container->section("AcDb:Preview") == nullptr) return p;
    section = container->section("AcDb:Preview")->data;
  } else {
    const auto paged = dwg_decoder::open_paged(section);
    address = paged.meta.preview_address;
    section = paged.at("AcDb:Preview").data;
  }
  const std::size_t count = section.at(20);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 21 + 9 * i;
    if (section.at(entry) == 1) continue;
    p.code = section.at(entry);
    const std::size_t at = le32(section, entry + 1) - address;
    p.bytes.assign(section.begin() + at, section.begin() + at + le32(section, entry + 5));
  }
  if (p.code != 2) return p;
  const auto& b = p.bytes;
  p.width = static_cast<int>(le32(b, 4));
  p.height = static_cast<int>(le32(b, 8));
  const std::size_t pixels = 40 + 4 * std::size_t{le32(b, 32)};
  const std::size_t stride = (static_cast<std::size_t>(p.width) + 3) & ~std::size_t{3};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::size_t colour = 40 + 4 * std::size_t{b.at(pixels + (p.height - 1 - y) * stride + x)};
      p.rgb.insert(p.rgb.end(), {b.at(colour + 2), b.at(colour + 1), b.at(colour)});
    }
  return p;
}

// The drawing's preview as LibreDWG read it back (`seen`: type, size), against
// the picture in the file; and what `veloxa inspect --png` draws for `input`:
// a drawing without triangles has no preview, and inspect refuses.
void expect_preview_of(const fs::path& input, const fs::path& dwg, const nlohmann::json& seen, const fs::path& folder,
                       bool triangles) {
  SCOPED_TRACE(dwg.string());
  const PreviewPicture preview = read_preview(dwg);
  const fs::path png = folder / (dwg.stem().string() + "-" + dwg.parent_path().filename().string() + ".png");
  const Outcome run = run_veloxa({"inspect", input.string(), "--png", png.string()}, folder);
  if (!triangles) {
    EXPECT_EQ(preview.code, 0);
    EXPECT_TRUE(seen.at("type").is_null());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "there is nothing to draw; " + png.string() + " was not written")) << run.err;
    EXPECT_FALSE(fs::exists(png));
    return;
  }
  ASSERT_NE(preview.code, 0);
  EXPECT_EQ(seen.at("type").get<int>(), preview.code);
  EXPECT_EQ(seen.at("size").get<std::size_t>(), preview.bytes.size());
  ASSERT_EQ(run.status, 0) << run.err;
  if (preview.code == 6) {
    const std::string drawn = read_text(png);
    EXPECT_TRUE(std::vector<std::uint8_t>(drawn.begin(), drawn.end()) == preview.bytes)
        << "inspect --png draws another picture than the export stored";
  } else {
    const auto picture = veloxa::pngread::read_file(png.string());
    ASSERT_TRUE(picture.ok) << picture.error;
    EXPECT_EQ(preview.width, 256);
    EXPECT_EQ(preview.height, 170);
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 170);
    EXPECT_TRUE(picture.rgb == preview.rgb) << "inspect --png draws another picture than the export stored";
  }
  fs::remove(png);
}

// A plug-in folder of links to built plug-ins (and, when asked, the help
// file), inside a run-time tree whose libraries are links to the built ones,
// so the plug-in finds them one folder up as in the real tree.
fs::path plugin_folder(const fs::path& folder, const std::vector<std::string>& plugins, bool with_help) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(kBin))
    if (entry.path().extension() == ".so" && !fs::exists(folder.parent_path() / entry.path().filename()))
      fs::create_symlink(entry.path(), folder.parent_path() / entry.path().filename());
  for (const auto& name : plugins) {
    const fs::path source =
        name == "Veloxa.api" ? kBin / "plug_ins" / name : fs::path(VELOXA_TEST_BIN_DIR) / "app_plugins" / name;
    fs::create_symlink(source, folder / name);
  }
  if (with_help) fs::create_symlink(kBin / "plug_ins" / "Veloxa.chm", folder / "Veloxa.chm");
  return folder;
}

// The versions --acad-version offers, with the file version each writes and
// AutoCAD's own drawing of that version.
struct AcadVersion {
  std::string release, id;
};
const AcadVersion kVersions[] = {
    {"2000", "AC1015"}, {"2004", "AC1018"}, {"2010", "AC1024"}, {"2013", "AC1027"}, {"2018", "AC1032"}};

fs::path auto_cad_sample(const std::string& id) {
  return fs::path(VELOXA_TEST_DATA_DIR) / "dwg-samples" / ("autocad_sample_" + id + ".dwg");
}

// Every PDF of the corpus, exported in every version (one run per version):
// one drawing per input, and the inputs that cannot be exported reported on
// the way. Every drawing is read back strictly: the AutoCAD 2000 drawing has
// the counts of the manifest, and each later drawing the same polyface meshes
// (vertex and face counts, bounding box) as the 2000 drawing of the same
// input. libdxfrw reads each drawing at least as far as it reads AutoCAD's own
// drawing of that version.
TEST(VeloxaEndToEnd, EveryCorpusPdfExportsInEveryVersion) {
  const fs::path folder = fresh_folder("corpus");
  auto manifest = read_manifest();
  ASSERT_GE(manifest.size(), 15u);
  // RichMedia annotations: the manifest counts /3D annotations only, while the
  // plug-in also converts the PRC assets of RichMedia 3D configurations.
  manifest["latex_media9_grid.pdf"] = {1, 200, 121};
  manifest["asy_pdf_grid.pdf"] = {1, 200, 121};
  // Inputs whose export fails, with what the user is told.
  const std::map<std::string, std::string> failing = {
      {"mathgl_mesh.pdf", "mathgl_mesh.pdf: Unsupported tesselation type\n"},  // wire tessellations only
      {"edge_truncated.pdf", "is damaged and cannot be repaired"},
  };

  std::vector<std::string> written;  // drawings in the order (version, input)
  for (const AcadVersion& version : kVersions) {
    SCOPED_TRACE(version.release);
    const fs::path out = folder / version.release;
    fs::create_directories(out);
    std::vector<std::string> args = {"export", "-d", out.string(), "--verbose", "--acad-version", version.release};
    for (const auto& [file, counts] : manifest) args.push_back((kCorpus / file).string());
    const Outcome run = run_veloxa(args, folder);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const auto& [file, message] : failing) EXPECT_TRUE(contains(run.err, message)) << file << "\n" << run.err;
    for (const auto& [file, counts] : manifest) {
      const fs::path dwg = out / fs::path(file).replace_extension(".dwg");
      if (failing.contains(file)) {
        EXPECT_FALSE(fs::exists(dwg)) << dwg;
        continue;
      }
      written.push_back(dwg.string());
      // The line per file says what was written.
      const std::string line = (kCorpus / file).string() + " -> " + dwg.string() + " (AutoCAD " + version.release +
                               "): " + std::to_string(counts.meshes) + (counts.meshes == 1 ? " mesh, " : " meshes, ") +
                               std::to_string(counts.triangles) +
                               (counts.triangles == 1 ? " triangle, " : " triangles, ");
      EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
    }
    // Nothing but the drawings is left in the output folder.
    for (const auto& entry : fs::directory_iterator(out)) EXPECT_EQ(entry.path().extension(), ".dwg") << entry.path();
  }

  // One run of the readers for every drawing and AutoCAD's samples.
  std::vector<std::string> paths = written;
  for (const AcadVersion& version : kVersions) paths.push_back(auto_cad_sample(version.id).string());
  const auto reports = veloxa::dwgcheck::check_files(paths, true);
  ASSERT_EQ(reports.size(), paths.size());
  ASSERT_TRUE(reports.front().ran) << reports.front().error << " (run scripts/prepare-test-tools.sh once)";
  std::map<std::string, const veloxa::dwgcheck::Report*> report;
  for (std::size_t i = 0; i < paths.size(); ++i) report[paths[i]] = &reports[i];

  for (const AcadVersion& version : kVersions) {
    const int autocad_stages = veloxa::dwgcheck::libdxfrw_stages_read(*report.at(auto_cad_sample(version.id).string()));
    for (const auto& [file, counts] : manifest) {
      if (failing.contains(file)) continue;
      const fs::path name = fs::path(file).replace_extension(".dwg");
      const auto& r = *report.at((folder / version.release / name).string());
      SCOPED_TRACE(version.release + "/" + name.string());
      EXPECT_EQ(r.exit_code, 0) << r.output;
      EXPECT_EQ(r.json.at("readers").at("libredwg").value("dwgVersion", ""), version.id);
      const auto meshes = veloxa::dwgcheck::polyfaces(r, "libredwg");
      if (version.id == "AC1015") {
        long triangles = 0, vertices = 0;
        for (const auto& mesh : meshes) {
          triangles += mesh.face_count;
          vertices += mesh.vertex_count;
        }
        EXPECT_EQ(static_cast<long>(meshes.size()), counts.meshes);
        EXPECT_EQ(triangles, counts.triangles);
        EXPECT_EQ(vertices, counts.vertices);
      } else {
        const auto first = veloxa::dwgcheck::polyfaces(*report.at((folder / "2000" / name).string()), "libredwg");
        ASSERT_EQ(meshes.size(), first.size());
        for (std::size_t m = 0; m < meshes.size(); ++m) {
          EXPECT_EQ(meshes[m].vertex_count, first[m].vertex_count) << m;
          EXPECT_EQ(meshes[m].face_count, first[m].face_count) << m;
          EXPECT_EQ(meshes[m].has_bbox, first[m].has_bbox) << m;
          EXPECT_EQ(meshes[m].min, first[m].min) << m;
          EXPECT_EQ(meshes[m].max, first[m].max) << m;
        }
        EXPECT_GE(veloxa::dwgcheck::libdxfrw_stages_read(r), autocad_stages) << r.output;
      }
      // The preview: a bitmap up to 2010 and a PNG file from 2013, as written,
      // and the picture inspect --png draws.
      expect_preview_of(kCorpus / file, folder / version.release / name,
                        r.json.at("readers").at("libredwg").at("preview"), folder, counts.triangles > 0);
    }
  }
}

// The polyface meshes of a drawing as LibreDWG reads them: count, faces,
// vertices and the box around them all.
struct Drawn {
  long meshes = 0, triangles = 0, vertices = 0;
  std::array<double, 3> min{1e300, 1e300, 1e300}, max{-1e300, -1e300, -1e300};
};

Drawn read_drawn(const veloxa::dwgcheck::Report& report) {
  Drawn d;
  for (const auto& mesh : veloxa::dwgcheck::polyfaces(report, "libredwg")) {
    ++d.meshes;
    d.triangles += mesh.face_count;
    d.vertices += mesh.vertex_count;
    for (int k = 0; k < 3; ++k) {
      d.min[k] = std::min(d.min[k], mesh.min[k]);
      d.max[k] = std::max(d.max[k], mesh.max[k]);
    }
  }
  return d;
}

// Every corpus PDF that exports, as R14 and as 2007 drawings: the same
// polyface meshes, faces, vertices and box as its 2000 drawing. R14 is read by
// both readers in strict mode; 2007 by LibreDWG (libdxfrw cannot read
// AutoCAD's own 2007 file), in strict mode but for the one bit it raises
// for the absent optional AppInfoHistory section.
TEST(VeloxaEndToEnd, EveryCorpusPdfExportsAsR14And2007AsIn2000) {
  const auto manifest = read_manifest();
  const std::set<std::string> failing = {"mathgl_mesh.pdf", "edge_truncated.pdf"};
  std::map<std::string, fs::path> folders;
  for (const char* version : {"2000", "R14", "2007"}) {
    const fs::path folder = fresh_folder(std::string("corpus-") + version);
    std::vector<std::string> args = {"export", "-d", folder.string(), "--acad-version", version};
    for (const auto& [file, counts] : manifest)
      if (!failing.contains(file)) args.push_back((kCorpus / file).string());
    const Outcome run = run_veloxa(args, folder);
    EXPECT_EQ(run.status, 0) << version << ": " << run.err;
    folders[version] = folder;
  }
  // One run of the readers for all three drawings of every input.
  std::vector<std::string> paths;
  for (const auto& [file, counts] : manifest) {
    if (failing.contains(file)) continue;
    const fs::path name = fs::path(file).replace_extension(".dwg");
    for (const char* version : {"2000", "R14", "2007"}) paths.push_back((folders[version] / name).string());
  }
  const auto reports = veloxa::dwgcheck::check_files(paths, true);
  ASSERT_EQ(reports.size(), paths.size());
  std::size_t next = 0;
  for (const auto& [file, counts] : manifest) {
    if (failing.contains(file)) continue;
    SCOPED_TRACE(file);
    const fs::path name = fs::path(file).replace_extension(".dwg");
    const auto& base = reports[next++];
    const auto& r14 = reports[next++];
    const auto& r2007 = reports[next++];
    ASSERT_TRUE(base.ran && r14.ran && r2007.ran) << base.error << r14.error << r2007.error;
    EXPECT_EQ(r14.exit_code, 0) << r14.output.substr(0, 4000);
    EXPECT_EQ(r14.json.at("readers").at("libredwg").at("dwgVersion").get<std::string>(), "AC1014");
    const auto& redwg = r2007.json.at("readers").at("libredwg");
    EXPECT_TRUE(redwg.at("ok").get<bool>()) << r2007.output.substr(0, 4000);
    EXPECT_EQ(redwg.at("dwgVersion").get<std::string>(), "AC1021");
    EXPECT_EQ(redwg.at("error").at("bits"), nlohmann::json::array({"VALUEOUTOFBOUNDS"}));
    EXPECT_EQ(redwg.at("warnings").size(), 0u);
    const Drawn want = read_drawn(base);
    for (const auto* report : {&r14, &r2007}) {
      const Drawn got = read_drawn(*report);
      EXPECT_EQ(got.meshes, want.meshes);
      EXPECT_EQ(got.triangles, want.triangles);
      EXPECT_EQ(got.vertices, want.vertices);
      EXPECT_EQ(got.min, want.min);
      EXPECT_EQ(got.max, want.max);
    }
    // The previews hold the bitmap in both, as written, and inspect draws it.
    for (const auto& [version, report] : {std::pair{"R14", &r14}, std::pair{"2007", &r2007}})
      expect_preview_of(kCorpus / file, folders[version] / name,
                        report->json.at("readers").at("libredwg").at("preview"), folders[version], want.triangles > 0);
  }
}

TEST(VeloxaEndToEnd, OneExportIsQuietAndSucceedsOffATerminal) {
  const fs::path folder = fresh_folder("one");
  const Outcome run = run_veloxa({"export", kSample.string(), "-o", "cube.dwg", "--acad-version", "AC1015"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  expect_drawing(folder / "cube.dwg", {1, 12, 8});
}

TEST(VeloxaEndToEnd, WithoutOutputTheDrawingGoesBesideTheInput) {
  const fs::path folder = fresh_folder("beside");
  fs::copy_file(kSample, folder / "model.pdf");
  const Outcome run = run_veloxa({"export", "model.pdf"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder / "model.dwg"));
  // A name without extension gets ".dwg", as the save dialog adds it.
  const Outcome named = run_veloxa({"export", "model.pdf", "-o", "named"}, folder);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(folder / "named.dwg"));
}

// A user at a terminal: the questions, the answers and the ways to back out.
TEST(VeloxaEndToEnd, OnATerminalTheUserIsAskedAndCanBackOut) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is needed to make a terminal";
  const fs::path folder = fresh_folder("terminal");
  fs::copy_file(kSample, folder / "model.pdf");
  // A typed name for the file, then the starting version.
  Outcome run = run_veloxa_on_terminal("export model.pdf", folder, "typed\n\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(contains(run.out, "Save as [model.dwg]:")) << run.out;
  EXPECT_TRUE(contains(run.out, "2) AutoCAD 2000  (default)")) << run.out;
  EXPECT_TRUE(contains(run.out, "model.pdf -> typed.dwg (AutoCAD 2000): 1 mesh, 12 triangles")) << run.out;
  EXPECT_TRUE(fs::exists(folder / "typed.dwg"));
  // No answer to the version question: nothing written.
  run = run_veloxa_on_terminal("export model.pdf -o other.dwg", folder, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.out, "veloxa: no version chosen; nothing was written")) << run.out;
  EXPECT_FALSE(fs::exists(folder / "other.dwg"));
  // An existing file is kept on "no", replaced on "yes".
  std::ofstream(folder / "kept.dwg") << "keep me";
  run = run_veloxa_on_terminal("export model.pdf -o kept.dwg", folder, "n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.out, "kept.dwg already exists. Replace it? [y/N]")) << run.out;
  EXPECT_EQ(read_text(folder / "kept.dwg"), "keep me");
  run = run_veloxa_on_terminal("export model.pdf -o kept.dwg", folder, "y\n2000\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(read_text(folder / "kept.dwg"), "keep me");
}

TEST(VeloxaEndToEnd, OutsideAcrobat9TheExportOnlyAlerts) {
  for (const std::string version : {"8.0", "10.0"}) {
    SCOPED_TRACE(version);
    const fs::path folder = fresh_folder("gate" + version);
    const Outcome run = run_veloxa({"--host-version", version, "export", kSample.string(), "-o", "out.dwg"}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "veloxa: " + kSample.string() + ": This plug-in is designed to work with Acrobat 9 only\n");
    EXPECT_FALSE(fs::exists(folder / "out.dwg"));
    // About is not gated; its title names no host version.
    const Outcome about = run_veloxa({"about", "--host-version", version}, folder);
    EXPECT_EQ(about.status, 0) << about.err;
    EXPECT_TRUE(contains(about.out, "Veloxa for Acrobat ???? version 1.0")) << about.out;
  }
  const fs::path folder = fresh_folder("gate9.3");
  const Outcome run = run_veloxa({"--host-version", "9.3", "export", kSample.string(), "-o", "out.dwg"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder / "out.dwg"));
}

TEST(VeloxaEndToEnd, AHostTooOldForThePlugInReportsItUnused) {
  const fs::path folder = fresh_folder("old_host");
  const Outcome run = run_veloxa({"--host-version", "7.0", "export", kSample.string(), "-o", "out.dwg"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "plug-in Veloxa.api failed its set-up")) << run.err;
  EXPECT_TRUE(contains(run.err, "no plug-in offers the Veloxa > Export command")) << run.err;
  EXPECT_FALSE(fs::exists(folder / "out.dwg"));
}

TEST(VeloxaEndToEnd, UnwritableOutputIsAClearErrorAndLeavesNoFile) {
  const fs::path folder = fresh_folder("unwritable");
  fs::create_directories(folder / "taken.dwg");
  struct Case {
    std::string name;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {(folder / "missing" / "out.dwg").string(), 1, "does not exist"},
      {(folder / "taken.dwg").string(), 2, "taken.dwg is a folder; -o names the file to write, -d "},
      // A folder that exists but takes no new files, even for root.
      {"/proc/veloxa-test-output.dwg", 1, "veloxa: "},
  };
  veloxa::test::for_each_case(cases, [&](const Case& c) {
    const Outcome run = run_veloxa({"export", kSample.string(), "-o", c.name}, folder);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
  });
  // Nothing was left behind: the folder holds only what the test made.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(folder / "taken.dwg"));
  if (::geteuid() != 0) {  // root writes into any folder
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome run = run_veloxa({"export", kSample.string(), "-o", (locked / "out.dwg").string()}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "veloxa: ")) << run.err;
    EXPECT_TRUE(fs::is_empty(locked));
    fs::permissions(locked, fs::perms::owner_all);
  }
}

TEST(VeloxaEndToEnd, AnExistingOutputIsReplacedOnlyWithForce) {
  const fs::path folder = fresh_folder("existing");
  std::ofstream(folder / "out.dwg") << "keep me";
  const Outcome run = run_veloxa({"export", kSample.string(), "-o", "out.dwg"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "out.dwg already exists; use --force to replace it")) << run.err;
  EXPECT_EQ(read_text(folder / "out.dwg"), "keep me");

  const Outcome forced = run_veloxa({"export", kSample.string(), "-o", "out.dwg", "--force"}, folder);
  EXPECT_EQ(forced.status, 0) << forced.err;
  expect_drawing(folder / "out.dwg", {1, 12, 8});
}

TEST(VeloxaEndToEnd, ReplacingWritesThroughLinksKeepsPermissionsAndRefusesAFolderForMinusO) {
  const fs::path folder = fresh_folder("replace");
  fs::create_directory(folder / "drawings");
  { std::ofstream(folder / "drawings" / "model.dwg") << "keep me"; }
  fs::permissions(folder / "drawings" / "model.dwg", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("drawings/model.dwg", folder / "out.dwg");

  const Outcome forced = run_veloxa({"export", kSample.string(), "-o", "out.dwg", "--force"}, folder);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(fs::is_symlink(folder / "out.dwg"));
  expect_drawing(folder / "drawings" / "model.dwg", {1, 12, 8});
  EXPECT_EQ(fs::status(folder / "drawings" / "model.dwg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const Outcome into_folder = run_veloxa({"export", kSample.string(), "-o", "drawings"}, folder);
  EXPECT_EQ(into_folder.status, 2);
  EXPECT_TRUE(contains(into_folder.err,
                       "veloxa: drawings is a folder; -o names the file to write, -d drawings writes into that folder"))
      << into_folder.err;
  EXPECT_FALSE(fs::exists(folder / "drawings.dwg"));
  // Nothing but the link, the folder and the file it holds.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "drawings"), fs::directory_iterator()), 1);
}

// A PDF of one page with `copies` 3D annotations, each with its own
// unfiltered copy of the PRC data `prc`.
std::string pdf_with_prc_streams(const std::string& prc, int copies) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string annots;
  for (int i = 0; i < copies; ++i) annots += std::to_string(4 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 400] /Annots [" + annots + "] >>");
  for (int i = 0; i < copies; ++i) {
    object("<< /Type /Annot /Subtype /3D /Rect [0 0 600 400] /3DD " + std::to_string(5 + 2 * i) + " 0 R >>");
    object("<< /Type /3D /Subtype /PRC /Length " + std::to_string(prc.size()) + " >>\nstream\n" + prc + "\nendstream");
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A stop by SIGTERM or Ctrl-C while the export runs leaves neither the
// temporary PRC file nor a part of the drawing behind.
TEST(VeloxaEndToEnd, AStoppedExportLeavesNoTemporaryFiles) {
  const fs::path folder = fresh_folder("stopped");
  const fs::path temp = folder / "temp", out = folder / "out";
  fs::create_directories(temp);
  fs::create_directories(out);
  std::ofstream(folder / "many.pdf", std::ios::binary)
      << pdf_with_prc_streams(read_text(kCorpus / "real" / "5-14230-00.prc"), 40);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const Running running = start_program(std::string(VELOXA_BIN_DIR) + "/veloxa",
                                          {"export", "many.pdf", "-o", (out / "many.dwg").string()}, folder,
                                          {"TMPDIR=" + temp.string(), "temp=" + temp.string()}, "/dev/null");
    ASSERT_GT(running.pid, 0);
    // Stop it once its temporary PRC file exists.
    bool seen = false;
    for (int wait = 0; wait < 20000 && !seen; ++wait) {
      seen = !fs::is_empty(temp);
      if (!seen) ::usleep(500);
    }
    ::kill(running.pid, signal);
    const Outcome run = finish_program(running);
    EXPECT_TRUE(seen) << "the temporary PRC file never appeared";
    EXPECT_EQ(run.signal, signal) << run.err;
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST(VeloxaEndToEnd, AnUnknownAutoCadVersionIsAUsageErrorAndWritesNothing) {
  const fs::path folder = fresh_folder("acad");
  const Outcome run = run_veloxa({"export", kSample.string(), "-o", "out.dwg", "--acad-version", "1999"}, folder);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "--acad-version 1999 names none of the offered versions: AutoCAD R14, AutoCAD 2000"))
      << run.err;
  EXPECT_FALSE(fs::exists(folder / "out.dwg"));
  const std::pair<std::string, std::string> versions[] = {
      {"2000", "AC1015"}, {"AC1015", "AC1015"}, {"8", "AC1015"},      {"autocad 2000", "AC1015"},
      {"2004", "AC1018"}, {"AC1024", "AC1024"}, {"12", "AC1027"},     {"AutoCAD 2018", "AC1032"},
      {"2010", "AC1024"}, {"2013", "AC1027"},   {"ac1032", "AC1032"}, {"9", "AC1018"},
      {"2007", "AC1021"}, {"AC1021", "AC1021"}, {"10", "AC1021"},     {"R14", "AC1014"},
      {"r14", "AC1014"},  {"AC1014", "AC1014"}, {"7", "AC1014"}};
  for (const auto& [version, id] : versions) {
    const Outcome ok =
        run_veloxa({"export", kSample.string(), "-o", "out.dwg", "-f", "--acad-version", version}, folder);
    EXPECT_EQ(ok.status, 0) << version << ": " << ok.err;
    EXPECT_EQ(read_text(folder / "out.dwg").substr(0, 6), id) << version;
  }
}

TEST(VeloxaEndToEnd, ADamagedPdfIsAClearErrorAndTheOtherInputsGoOn) {
  const fs::path folder = fresh_folder("damaged");
  const Outcome run = run_veloxa(
      {"export", (kCorpus / "edge_truncated.pdf").string(), kSample.string(), "-d", folder.string()}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "edge_truncated.pdf is damaged and cannot be repaired")) << run.err;
  EXPECT_FALSE(fs::exists(folder / "edge_truncated.dwg"));
  EXPECT_TRUE(fs::exists(folder / "latex_movie15_cube.dwg"));
  const Outcome inspect = run_veloxa({"inspect", (kCorpus / "edge_truncated.pdf").string()}, folder);
  EXPECT_EQ(inspect.status, 1);
  EXPECT_TRUE(contains(inspect.err, "damaged")) << inspect.err;

  // A PDF that opens but whose PRC stream does not inflate.
  std::string pdf = read_text(kSample);
  const std::size_t data = pdf.find("stream\n", pdf.find("/Subtype/PRC")) + 7;
  for (std::size_t k = data + 20; k < data + 60; ++k) pdf[k] = static_cast<char>(pdf[k] ^ 0x5A);
  std::ofstream(folder / "badflate.pdf", std::ios::binary) << pdf;
  const Outcome bad = run_veloxa({"export", "badflate.pdf", "-o", "bad.dwg"}, folder);
  EXPECT_EQ(bad.status, 1);
  // One failure, one line: the plug-in's alert with the host's reason.
  EXPECT_EQ(
      bad.err,
      "veloxa: badflate.pdf: Unable to read PRC stream (the data of object 6 0 is damaged and cannot be decoded)\n");
  EXPECT_FALSE(fs::exists(folder / "bad.dwg"));
  const Outcome bad_inspect = run_veloxa({"inspect", "badflate.pdf"}, folder);
  EXPECT_EQ(bad_inspect.status, 1);
  EXPECT_TRUE(contains(bad_inspect.out, "An export stops with an error and writes no file: its data cannot be decoded"))
      << bad_inspect.out;
}

// Damage the host finds while the plug-in reads the document stops the
// export before it writes, and is said in one line naming the input.
TEST(VeloxaEndToEnd, DataLostOnTheWayIsReportedAndNothingIsWritten) {
  const fs::path folder = fresh_folder("lost");
  // The /Length of the PRC stream (an indirect 16028) made absurd: the repair drops the stream.
  std::string absurd = read_text(kCorpus / "mathgl_surf.pdf");
  const std::size_t length = absurd.find("8 0 obj\n16028\n");
  ASSERT_NE(length, std::string::npos);
  absurd.replace(length, 14, "8 0 obj\n9223372036854775807\n");
  std::ofstream(folder / "absurd.pdf", std::ios::binary) << absurd;
  // The RichMedia asset's deflated data damaged: it cannot be known to be PRC, nor dropped unsaid.
  std::string asset = read_text(kCorpus / "asy_pdf_grid.pdf");
  const std::size_t data = asset.find("stream\n", asset.find("\n8 0 obj\n<</Filter/FlateDecode")) + 7;
  for (std::size_t k = data + 20; k < data + 60; ++k) asset[k] = static_cast<char>(asset[k] ^ 0x5A);
  std::ofstream(folder / "asset.pdf", std::ios::binary) << asset;

  struct Case {
    std::string name;
    std::string says;
  };
  const Case cases[] = {
      {"absurd.pdf", "veloxa: absurd.pdf: object 7 0 is damaged and was lost in the repair ("},
      {"asset.pdf",
       "veloxa: asset.pdf: Unable to read PRC stream (the data of object 8 0 is damaged and cannot be decoded)\n"},
  };
  veloxa::test::for_each_case(cases, [&](const Case& c) {
    const Outcome run = run_veloxa({"export", c.name, "-o", "out.dwg"}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
    EXPECT_FALSE(fs::exists(folder / "out.dwg"));
    const Outcome inspect = run_veloxa({"inspect", c.name}, folder);
    EXPECT_EQ(inspect.status, 1);
    EXPECT_TRUE(contains(inspect.out, "An export stops with an error and writes no file: ")) << inspect.out;
  });
}

TEST(VeloxaEndToEnd, AnUnusableTemporaryFolderIsNamedWithItsReason) {
  const fs::path folder = fresh_folder("tempfolder");
  std::ofstream(folder / "a-file") << "x";
  struct Case {
    std::string name;
    std::string says;
  };
  const Case cases[] = {
      {(folder / "missing").string(),
       "in the temporary folder " + (folder / "missing").string() + ": No such file or directory)"},
      {(folder / "a-file").string(),
       "in the temporary folder " + (folder / "a-file").string() + ": it is not a folder)"},
  };
  veloxa::test::for_each_case(cases, [&](const Case& c) {
    const Outcome run = run_veloxa({"export", kSample.string(), "-o", "out.dwg"}, folder, {"TMPDIR=" + c.name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "veloxa: " + kSample.string() + ": Unable to create PRC file (" + c.says + "\n");
    EXPECT_FALSE(fs::exists(folder / "out.dwg"));
  });
}

TEST(VeloxaEndToEnd, InspectingADamagedPrcFileSaysWhyOnStandardError) {
  const fs::path folder = fresh_folder("damagedprc");
  std::ofstream(folder / "cut.prc", std::ios::binary) << read_text(kCorpus / "asy_assembly.prc").substr(0, 1000);
  const Outcome run = run_veloxa({"inspect", "cut.prc"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "veloxa: cut.prc: the PRC data cannot be read: ")) << run.err;
}

// Under every memory limit between the one the program needs to start and
// the one an export needs, a failing export says "out of memory" (or gives the
// loader's reason for a library it cannot map), never "damaged", never
// aborts, and leaves no file.
TEST(VeloxaEndToEnd, RunningOutOfMemoryIsReportedAsSuch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
#endif
  const fs::path folder = fresh_folder("memory");
  std::ofstream(folder / "model.pdf", std::ios::binary)
      << pdf_with_prc_streams(read_text(kCorpus / "real" / "3D-PDF-Sample-School.stream-48.prc"), 1);
  auto limited = [&](long kib, const std::string& command) {
    return run_program("/bin/sh",
                       {"-c", "ulimit -v " + std::to_string(kib) + "; exec " + VELOXA_BIN_DIR + "/veloxa " + command},
                       folder, {}, "/dev/null");
  };
  int failures = 0;
  bool exported = false;
  for (long kib = 8 * 1024; kib < 512 * 1024 && !exported; kib += 256) {
    if (limited(kib, "--version").status != 0) continue;  // below what the program needs to start
    const Outcome run = limited(kib, "export model.pdf -o out.dwg -f");
    SCOPED_TRACE(std::to_string(kib) + " KiB: " + run.err);
    EXPECT_EQ(run.signal, 0);
    exported = run.status == 0;
    if (exported) break;
    ++failures;
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "out of memory") || contains(run.err, "not enough memory") ||
                contains(run.err, "failed to map segment"));
    EXPECT_FALSE(contains(run.err, "damaged"));
    EXPECT_FALSE(fs::exists(folder / "out.dwg"));
  }
  EXPECT_TRUE(exported);
  EXPECT_GT(failures, 0);
}

TEST(VeloxaEndToEnd, BrokenPlugInsAreReportedOnceEachAndSkipped) {
  const fs::path folder = fresh_folder("broken");
  const fs::path plugins =
      plugin_folder(folder / "plug_ins",
                    {"Veloxa.api", "NoEntry.api", "OldHandshake.api", "SetupFails.api", "HandshakeFails.api"}, false);
  std::ofstream(plugins / "Garbage.api") << "not a module";
  const Outcome run = run_veloxa({"--plugins", plugins.string(), "export", kSample.string(), "-o", "out.dwg"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder / "out.dwg"));
  const std::vector<std::string> reports = {
      "plug-in Garbage.api cannot be loaded",        "plug-in HandshakeFails.api failed the handshake",
      "plug-in NoEntry.api has no entry PlugInMain", "plug-in OldHandshake.api speaks handshake version 0x10000",
      "plug-in SetupFails.api failed its set-up",
  };
  for (const auto& report : reports) EXPECT_TRUE(contains(run.err, report)) << report << "\n" << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), static_cast<long>(reports.size())) << run.err;
}

TEST(VeloxaEndToEnd, AnUnservedHostOperationStopsWithItsNameNotACrash) {
  const fs::path folder = fresh_folder("trap");
  const fs::path plugins = plugin_folder(folder / "plug_ins", {"Trapper.api"}, false);
  const Outcome run = run_veloxa({"--plugins", plugins.string(), "menus"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "a plug-in called AcroView selector 1, which this host does not serve")) << run.err;
}

TEST(VeloxaEndToEnd, HelpOpensTheHelpFileBesideThePlugIn) {
  const fs::path folder = fresh_folder("help");
  // A stand-in desktop opener that notes what it was asked to open.
  const fs::path tools = folder / "tools";
  fs::create_directories(tools);
  {
    std::ofstream opener(tools / "xdg-open");
    opener << "#!/bin/sh\necho \"$1\" > \"" << (folder / "opened.txt").string() << "\"\n";
  }
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  const std::string path = "PATH=" + tools.string() + ":" + std::getenv("PATH");

  const fs::path with_help = plugin_folder(folder / "with", {"Veloxa.api"}, true);
  const Outcome run = run_veloxa({"help", "--plugins", with_help.string()}, folder, {path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (int i = 0; i < 50 && !fs::exists(folder / "opened.txt"); ++i) ::usleep(100000);
  EXPECT_EQ(read_text(folder / "opened.txt"), (with_help / "Veloxa.chm").string() + "\n");

  const fs::path without = plugin_folder(folder / "without", {"Veloxa.api"}, false);
  const Outcome missing = run_veloxa({"help", "--plugins", without.string()}, folder, {path});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "veloxa: Error displaying Veloxa for Acrobat help file.\n");

  // No desktop opener at all (a headless machine): the same alert, and the host says why.
  const Outcome headless = run_veloxa({"help", "--plugins", with_help.string()}, folder, {"PATH=" + folder.string()});
  EXPECT_EQ(headless.status, 1);
  EXPECT_TRUE(contains(headless.err, "no desktop opener (xdg-open) could be started")) << headless.err;
  EXPECT_TRUE(contains(headless.err, "veloxa: Error displaying Veloxa for Acrobat help file.")) << headless.err;
}

TEST(VeloxaEndToEnd, MenusShowThePlugInsEntriesAndTheIconAsPng) {
  const fs::path folder = fresh_folder("menus");
  const Outcome run = run_veloxa({"menus", "--icon", "icon.png"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "[A]dvanced  Veloxa  [W]indow")) << run.out;  // position 8 of the menu bar
  EXPECT_TRUE(contains(run.out, "Veloxa\n  [E]xport\n  [H]elp\n  [A]bout\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "About Plug-[i]ns  >\n    Veloxa...\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "[P]lug-in Help  >\n    Veloxa\n")) << run.out;
  EXPECT_TRUE(contains(run.out,
                       "[ADBE:Veloxa]  \"Activates Veloxa command\"  (icon 20x20, 4 bits per pixel)\n"
                       "  | endToolsGroup (separator)"))
      << run.out;
  const auto png = veloxa::pngread::read_file((folder / "icon.png").string());
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.width, 20);
  EXPECT_EQ(png.height, 20);
  EXPECT_EQ(png.at(0, 0), (std::array<int, 3>{0xC0, 0xC0, 0xC0}));  // the grey frame
  EXPECT_EQ(png.at(2, 2), (std::array<int, 3>{0xFF, 0xFF, 0xFF}));  // the white border
  EXPECT_EQ(png.at(3, 3), (std::array<int, 3>{0x00, 0x00, 0xFF}));  // the blue square
}

TEST(VeloxaEndToEnd, InspectTellsWhatAnExportWillContain) {
  const fs::path folder = fresh_folder("inspect");
  const Outcome text = run_veloxa({"inspect", (kCorpus / "latex_movie15_three_pages.pdf").string()}, folder);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "3 pages, 3 annotations (3 3D, 0 RichMedia)")) << text.out;
  EXPECT_TRUE(contains(text.out, "An export writes 66 triangle meshes, 7050 triangles, 4393 vertices in ("))
      << text.out;
  const Outcome json =
      run_veloxa({"inspect", "--json", (kCorpus / "edge_encrypted_empty_user_pw.pdf").string()}, folder);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(contains(json.out, "\"encrypted\":true")) << json.out;
  EXPECT_TRUE(contains(json.out,
                       "\"export\":{\"triangle_meshes\":2,\"triangles\":1302,\"vertices\":721},"
                       "\"export_stops\":false,\"export_error\":null,\"bbox_min\":["))
      << json.out;
  const Outcome prc = run_veloxa({"inspect", (kCorpus / "asy_assembly.prc").string()}, folder);
  EXPECT_EQ(prc.status, 0) << prc.err;
  EXPECT_TRUE(contains(prc.out, "8 triangle meshes, 2688 triangles, 1397 vertices")) << prc.out;
  const Outcome wires = run_veloxa({"inspect", (kCorpus / "mathgl_mesh.pdf").string()}, folder);
  EXPECT_TRUE(contains(wires.out, "An export stops with an error and writes no file: Unsupported tesselation type"))
      << wires.out;
}

// A one-page PDF whose 3D annotation carries `prc` as its PRC stream.
std::string pdf_with_prc(const std::vector<std::uint8_t>& prc) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /3D /Rect [0 0 400 300] /3DD 5 0 R >>",
      "<< /Type /3D /Subtype /PRC /Length " + std::to_string(prc.size()) + " >>\nstream\n" +
          std::string(prc.begin(), prc.end()) + "\nendstream",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Real assemblies through the real host: parts placed where the assembly puts
// them, meshes inside sets, a model with markup that loads; and inspect and
// prcinfo report what the export wrote.
TEST(VeloxaEndToEnd, AssembliesExportAsModelled) {
  const fs::path folder = fresh_folder("assemblies");
  auto wrap = [&](const std::string& prc) {
    const fs::path pdf = folder / (fs::path(prc).stem().string() + ".pdf");
    std::ofstream(pdf, std::ios::binary) << pdf_with_prc(veloxa::test::read_bytes(kCorpus / "real" / prc));
    return pdf;
  };
  // The school: 1,183 meshes under 541 placements, a few placed by item
  // coordinate systems.
  const fs::path school = wrap("3D-PDF-Sample-School.stream-48.prc");
  const Outcome run = run_veloxa({"export", school.string(), "-o", "school.dwg"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto header = veloxa::dwgcheck::read_header((folder / "school.dwg").string());
  ASSERT_TRUE(header.ran) << header.error;
  const std::array<double, 3> min = {-36.93738, -38.77684, -5.4845e-06}, max = {56.81863, 29.32267, 13.65941};
  const double tolerance = 1e-5 * 117.0;  // of the box diagonal
  const char* axes[] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(header.json["header"]["EXTMIN"][axes[k]].get<double>(), min[k], tolerance) << axes[k];
    EXPECT_NEAR(header.json["header"]["EXTMAX"][axes[k]].get<double>(), max[k], tolerance) << axes[k];
  }
  expect_drawing(folder / "school.dwg", {1183, 72042, 41745});
  // Its preview shows the assembled model, and inspect --png draws the same,
  // from the PDF and from the PRC file.
  expect_preview_of(school, folder / "school.dwg", header.json.at("preview"), folder, true);
  ASSERT_EQ(run_veloxa({"inspect", school.string(), "--png", "from-pdf.png"}, folder).status, 0);
  ASSERT_EQ(run_veloxa({"inspect", (kCorpus / "real" / "3D-PDF-Sample-School.stream-48.prc").string(), "--png",
                        "from-prc.png"},
                       folder)
                .status,
            0);
  EXPECT_TRUE(read_text(folder / "from-pdf.png") == read_text(folder / "from-prc.png"));

  // inspect and prcinfo tell the same, by the same walk.
  const Outcome inspect = run_veloxa({"inspect", "--json", school.string()}, folder);
  EXPECT_TRUE(contains(inspect.out, "\"export\":{\"triangle_meshes\":1183,\"triangles\":72042,\"vertices\":41745}"))
      << inspect.out.substr(0, 400);
  const Outcome info = run_program(std::string(VELOXA_BIN_DIR) + "/prcinfo",
                                   {"--json", (kCorpus / "real" / "3D-PDF-Sample-School.stream-48.prc").string()},
                                   folder, {}, "/dev/null");
  EXPECT_EQ(info.status, 0) << info.err;
  const auto json = nlohmann::json::parse(info.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << info.out;
  EXPECT_EQ(json["triangle_meshes"], 1183);
  EXPECT_EQ(json["export_stops"], false);
  // The box of the single-precision vertices written, printed to the digits that name them.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(json["bbox_min"][k].get<float>(), header.json["header"]["EXTMIN"][axes[k]].get<float>());
    EXPECT_EQ(json["bbox_max"][k].get<float>(), header.json["header"]["EXTMAX"][axes[k]].get<float>());
  }

  // 192 triangles, every one inside a set of items.
  const Outcome sets =
      run_veloxa({"export", wrap("davidgbarnes-submitted-version.stream-139.prc").string(), "-o", "sets.dwg"}, folder);
  ASSERT_EQ(sets.status, 0) << sets.err;
  expect_drawing(folder / "sets.dwg", {96, 192, 384});

  // Markup tessellations load; the model's wire stops the export as documented.
  const fs::path pmi = wrap("PMI_dressed_secure.stream-43.prc");
  const Outcome markup = run_veloxa({"export", pmi.string(), "-o", "pmi.dwg"}, folder);
  EXPECT_EQ(markup.status, 1);
  EXPECT_EQ(markup.err, "veloxa: " + pmi.string() + ": Unsupported tesselation type\n");
  EXPECT_FALSE(fs::exists(folder / "pmi.dwg"));
  const Outcome pmi_info = run_program(std::string(VELOXA_BIN_DIR) + "/prcinfo",
                                       {"--json", (kCorpus / "real" / "PMI_dressed_secure.stream-43.prc").string()},
                                       folder, {}, "/dev/null");
  EXPECT_EQ(pmi_info.status, 0) << pmi_info.err;
  EXPECT_TRUE(contains(pmi_info.out, "\"export_stops\":true,\"export_error\":\"Unsupported tesselation type\""))
      << pmi_info.out;
}

// Models stored as exact geometry without a tessellation export meshed
// through the real host, and inspect says how many items it meshed.
TEST(VeloxaEndToEnd, ExactGeometryExportsAsMeshes) {
  const fs::path folder = fresh_folder("exact");
  const struct {
    const char* prc;
    long meshes;  // in the drawing: one per placed instance
    long items;   // meshed items
  } models[] = {{"real/winch_pf53103s-c1.prc", 2, 2},    {"real/5-14230-00.prc", 17, 17},
                {"asy_surface_nurbs.prc", 64, 64},       {"asy_surface_compressed.prc", 64, 64},
                {"real/pmi_sample.stream-23.prc", 1, 1}, {"real/mower_carb.stream-23.prc", 49, 27}};
  for (const auto& model : models) {
    SCOPED_TRACE(model.prc);
    const std::string stem = fs::path(model.prc).stem().string();
    const fs::path pdf = folder / (stem + ".pdf");
    std::ofstream(pdf, std::ios::binary) << pdf_with_prc(veloxa::test::read_bytes(kCorpus / model.prc));
    const Outcome run = run_veloxa({"export", pdf.string(), "-o", stem + ".dwg"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = veloxa::dwgcheck::check((folder / (stem + ".dwg")).string(), true);
    ASSERT_TRUE(report.ran) << report.error;
    const auto meshes = veloxa::dwgcheck::polyfaces(report, "libredwg");
    EXPECT_EQ(static_cast<long>(meshes.size()), model.meshes);
    for (const auto& mesh : meshes) EXPECT_GT(mesh.face_count, 0);
    const Outcome inspect = run_veloxa({"inspect", (kCorpus / model.prc).string()}, folder);
    EXPECT_TRUE(contains(inspect.out, "exact geometry: " + std::to_string(model.items) + " item(s) meshed"))
        << inspect.out.substr(0, 600);
  }
}

TEST(VeloxaEndToEnd, NoPreviewLeavesThePictureOut) {
  const fs::path folder = fresh_folder("nopreview");
  const Outcome with = run_veloxa({"export", kSample.string(), "-o", "with.dwg"}, folder);
  const Outcome without = run_veloxa({"export", kSample.string(), "-o", "without.dwg", "--no-preview"}, folder);
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(read_preview(folder / "with.dwg").code, 2);
  EXPECT_EQ(read_preview(folder / "without.dwg").code, 0);
  expect_drawing(folder / "without.dwg", {1, 12, 8});
  const auto read = veloxa::dwgcheck::read_header((folder / "without.dwg").string());
  EXPECT_TRUE(read.json["preview"]["type"].is_null()) << read.output;
}

TEST(VeloxaEndToEnd, InspectDrawsTheModelAtTheAskedSize) {
  const fs::path folder = fresh_folder("picture");
  const Outcome run = run_veloxa(
      {"inspect", (kCorpus / "asy_assembly.prc").string(), "--png", "model.png", "--size", "400x300"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "8 triangle meshes")) << run.out;  // the report still comes
  const auto png = veloxa::pngread::read_file((folder / "model.png").string());
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.width, 400);
  EXPECT_EQ(png.height, 300);
  EXPECT_EQ(png.at(0, 0), (std::array<int, 3>{255, 255, 255}));
  int drawn = 0;  // the parts cover a good share of the picture
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) drawn += png.at(x, y) != std::array<int, 3>{255, 255, 255};
  EXPECT_GT(drawn, png.width * png.height / 10);

  // No picture where an export would stop, and an old file stays as it was.
  std::ofstream(folder / "old.png") << "old";
  const Outcome wires = run_veloxa({"inspect", (kCorpus / "mathgl_mesh.pdf").string(), "--png", "old.png"}, folder);
  EXPECT_EQ(wires.status, 1);
  EXPECT_TRUE(contains(wires.err, "an export stops")) << wires.err;
  EXPECT_EQ(read_text(folder / "old.png"), "old");
  const Outcome unwritable = run_veloxa({"inspect", kSample.string(), "--png", "no/such/dir/x.png"}, folder);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_TRUE(contains(unwritable.err, "veloxa: cannot write no/such/dir/x.png")) << unwritable.err;
}

TEST(VeloxaEndToEnd, TheReadmePictureIsWhatInspectDrawsForTheSample) {
  const fs::path folder = fresh_folder("readme");
  const fs::path examples = fs::path(VELOXA_TEST_DATA_DIR).parent_path().parent_path() / "examples";
  const Outcome run = run_veloxa({"inspect", (examples / "sample.pdf").string(), "--png", "sample.png"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_text(folder / "sample.png") == read_text(examples / "sample.png"))
      << "regenerate examples/sample.png with: veloxa inspect examples/sample.pdf --png examples/sample.png";
}

TEST(VeloxaEndToEnd, WrongUsageExitsWithTwoAndSaysWhatToDo) {
  const fs::path folder = fresh_folder("usage");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"convert", "a.pdf"},
      {"export"},
      {"export", "a.pdf", "b.pdf", "-o", "x.dwg"},
      {"export", "a.pdf", "-o", "x.dwg", "-d", "out"},
      {"export", "a.pdf", "--frobnicate"},
      {"export", "a.pdf", "-o"},
      {"--host-version", "nine", "menus"},
      {"help", "a.pdf"},
      {"inspect", "a.pdf", "--force"},
      {"export", "a/x.pdf", "b/x.pdf", "-d", "out"},  // both would be out/x.dwg
      {"inspect", "a.pdf", "b.pdf", "--png", "x.png"},
      {"inspect", "a.pdf", "--size", "100x100"},
      {"inspect", "a.pdf", "--png", "x.png", "--size", "0x100"},
      {"inspect", "a.pdf", "--png", "x.png", "--size", "5000x100"},
      {"inspect", "a.pdf", "--png", "x.png", "--size", "100"},
      {"inspect", "a.pdf", "--no-preview"},
      {"export", "a.pdf", "--png", "x.png"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Outcome run = run_veloxa(args, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("veloxa: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const Outcome help = run_veloxa({"--help"}, folder);
  EXPECT_EQ(help.status, 0);
  for (const std::string option :
       {"export",         "inspect", "help",      "about",        "menus",  "--output", "--dir",
        "--acad-version", "--force", "--quiet",   "--verbose",    "--json", "--icon",   "--plugins",
        "--host-version", "--help",  "--version", "--no-preview", "--png",  "--size",   "Exit status"})
    EXPECT_TRUE(contains(help.out, option)) << option;
  const Outcome version = run_veloxa({"--version"}, folder);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("veloxa 1.", 0), 0u) << version.out;
}

TEST(VeloxaEndToEnd, AMissingPlugInFolderSaysWhereItLookedAndWhatToDo) {
  const fs::path folder = fresh_folder("noplugins");
  const Outcome run = run_veloxa({"export", kSample.string(), "-o", "x.dwg", "--plugins", "nowhere"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "the plug-in folder nowhere does not exist; name another with --plugins DIR"))
      << run.err;
  EXPECT_FALSE(fs::exists(folder / "x.dwg"));
}

}  // namespace
}  // namespace vxapp::test
