// The whole export as a user runs it: `veloxa export` of a PDF holding about
// a million triangles (highly compressed 173 meshes and ordinary 172 ones) to
// a DWG file, against the sum of its floors measured in the same run:
// inflating the PDF's streams with zlib, inflating the PRC sections with zlib,
// and writing the DWG's bytes with fwrite (made durable as the writer makes
// its file). Each of five rounds times the floors and an export back to back;
// the ratio printed is the median of the rounds' ratios.
//
// The PDF holds two 3D annotations on one page, each a real file with its
// tessellations repeated (and a tree that reaches every copy): a CAD
// exporter's file (173) and an Asymptote file (172).
//
// The drawing's preview picture is part of the export; its share is printed
// too: each round also renders, in this process, the meshes the export's own
// walk gives for the same streams, as a ratio to the export's time (target:
// at most 5 %).

#include "bench_support.h"
#include "export_walk.h"
#include "model_meshes.h"
#include "picture/render.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr double kTarget = 2.0;
constexpr double kPreviewTarget = 0.05;

// One page with one 3D annotation per PRC stream; qpdf compresses the streams.
void write_pdf(const fs::path& path, const std::vector<std::vector<std::uint8_t>>& prcs) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  QPDFObjectHandle page =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
  for (std::size_t i = 0; i < prcs.size(); ++i) {
    const std::string data(prcs[i].begin(), prcs[i].end());
    QPDFObjectHandle stream = pdf.newStream(data);
    stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/3D"));
    stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/PRC"));
    QPDFObjectHandle annot = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /3D /Rect [" + std::to_string(36 + 300 * i) + " 400 " +
                                std::to_string(306 + 300 * i) + " 700] >>"));
    annot.replaceKey("/3DD", stream);
    annot.replaceKey("/P", page);
    annots.appendItem(annot);
  }
  page.replaceKey("/Annots", annots);
  pdf.addPage(page, false);
  QPDFWriter writer(pdf, path.c_str());
  writer.setCompressStreams(true);
  writer.setStreamDataMode(qpdf_s_compress);
  writer.write();
}

struct ChildRun {
  double wall = 0;
  double cpu = 0;
  long peak_kib = 0;
};

// Runs `args` (args[0] is the program) with its output going to `log`.
ChildRun run_program(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const double start = bench::monotonic_seconds();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {}
  ChildRun run;
  run.wall = bench::monotonic_seconds() - start;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::vector<std::uint8_t> text = bench::read_file(log);
    throw std::runtime_error(args[0] + " failed: " + std::string(text.begin(), text.end()));
  }
  return run;
}

// The fwrite floor of the drawing's bytes: fwrite in 64 KiB pieces and the
// sync, as bench::write_plain does. The bytes are mapped from the drawing a
// few megabytes at a time, each window read in before its writes are timed
// and unmapped after them: the exports are spawned from this process, and
// their peak memory includes this process's highest use.
bench::Times timed_fwrite_of(const fs::path& drawing, const fs::path& plain) {
  constexpr std::size_t kWindow = 4u << 20, kPiece = 64u << 10;
  const int fd = ::open(drawing.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + drawing.string());
  const std::size_t size = static_cast<std::size_t>(fs::file_size(drawing));
  bench::Times total;
  auto add = [&total](const bench::Times& t) {
    total.wall += t.wall;
    total.cpu += t.cpu;
  };
  std::FILE* out = nullptr;
  add(bench::timed([&] { out = std::fopen(plain.c_str(), "wb"); }));
  bool ok = out != nullptr;
  for (std::size_t at = 0; at < size && ok; at += kWindow) {
    const std::size_t n = std::min(kWindow, size - at);
    void* map = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(at));
    ok = map != MAP_FAILED;
    if (!ok) break;
    const auto* bytes = static_cast<const std::uint8_t*>(map);
    add(bench::timed([&] {
      for (std::size_t done = 0; done < n && ok; done += kPiece) {
        const std::size_t piece = std::min(kPiece, n - done);
        ok = std::fwrite(bytes + done, 1, piece, out) == piece;
      }
    }));
    ::munmap(map, n);
  }
  ::close(fd);
  if (out != nullptr)
    add(bench::timed([&] {
      ok = std::fflush(out) == 0 && ok;
      ok = ::fsync(::fileno(out)) == 0 && ok;
      ok = std::fclose(out) == 0 && ok;
    }));
  if (!ok) throw std::runtime_error("cannot write " + plain.string());
  return total;
}

}  // namespace

// Usage: export_bench [CORPUS_DIR]
int main(int argc, char** argv) {
  const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(VELOXA_CORPUS_DIR);
  const std::string veloxa = (fs::path(VELOXA_BIN_DIR) / "veloxa").string();
  const fs::path dir = fs::temp_directory_path() / ("veloxa-export-bench-" + std::to_string(::getpid()));
  int result = 0;
  try {
    fs::create_directories(dir);
    const fs::path pdf = dir / "million.pdf";
    const fs::path dwg = dir / "million.dwg";
    const fs::path plain = dir / "plain.bin";
    const fs::path compressed = corpus / "real" / "3D-PDF-Example_FEA_Flange.stream-14.prc";
    write_pdf(pdf, {bench::scale_real_file(bench::read_file(compressed), 21, true),
                    bench::scale_real_file(bench::read_file(corpus / "asy_obj_uhrturm.prc"), 1000, true)});

    // The floors' inputs, read back from the PDF as the export finds them.
    const std::vector<bench::PdfStream> streams = bench::prc_streams_of_pdf(pdf);
    std::vector<std::span<const std::uint8_t>> stored, sections;
    for (const bench::PdfStream& s : streams) {
      stored.emplace_back(s.stored);
      for (const auto section : bench::loaded_sections(s.decoded)) sections.push_back(section);
    }
    bench::InflateFloor pdf_floor(stored);
    bench::InflateFloor prc_floor(sections);

    // The meshes the export writes, by its own walk, as the writer renders them.
    std::vector<picture::Mesh> meshes;
    std::size_t triangles = 0;
    {
      vxapp::ExportWalker walker;
      for (const bench::PdfStream& s : streams) {
        const vxapp::ExportResult walked = walker.walk_bytes(s.decoded);
        if (walked.stops) throw std::runtime_error("the export's walk stops: " + walked.error);
        vxapp::append_picture_meshes(walked.meshes, meshes);
      }
      for (const picture::Mesh& m : meshes) triangles += m.triangles.size();
    }

    const std::vector<std::string> command = {veloxa, "export", pdf.string(), "-o", dwg.string(), "--force"};
    std::vector<std::string> verbose = command;
    verbose.push_back("--verbose");
    run_program(verbose, dir / "export.log");
    const std::vector<std::uint8_t> said = bench::read_file(dir / "export.log");
    const std::uintmax_t dwg_size = fs::file_size(dwg);

    std::vector<double> pdf_times, prc_times, write_times, export_times, export_cpu, ratios, cpu_ratios;
    std::vector<double> render_times, render_cpu, preview_ratios, preview_cpu_ratios;
    long peak_kib = 0;
    for (int round = 0; round < kRounds; ++round) {
      const bench::Times pdf_inflate = bench::timed([&] { pdf_floor.run(); });
      const bench::Times prc_inflate = bench::timed([&] { prc_floor.run(); });
      const bench::Times written = timed_fwrite_of(dwg, plain);
      const ChildRun exported = run_program(command, dir / "export.log");
      picture::Image image;
      const bench::Times rendered = bench::timed([&] { image = picture::render(meshes, picture::kPreviewSize); });
      if (image.empty()) throw std::runtime_error("the meshes give no picture");
      render_times.push_back(rendered.wall);
      render_cpu.push_back(rendered.cpu);
      preview_ratios.push_back(rendered.wall / exported.wall);
      preview_cpu_ratios.push_back(rendered.cpu / exported.cpu);
      const double floors = pdf_inflate.wall + prc_inflate.wall + written.wall;
      const double floors_cpu = pdf_inflate.cpu + prc_inflate.cpu + written.cpu;
      pdf_times.push_back(pdf_inflate.wall);
      prc_times.push_back(prc_inflate.wall);
      write_times.push_back(written.wall);
      export_times.push_back(exported.wall);
      export_cpu.push_back(exported.cpu);
      ratios.push_back(exported.wall / floors);
      cpu_ratios.push_back(exported.cpu / floors_cpu);
      peak_kib = std::max(peak_kib, exported.peak_kib);
    }

    std::printf("export: %s (%.1f MB, %zu PRC streams) -> DWG of %.1f MB\n  %s", pdf.filename().c_str(),
                static_cast<double>(fs::file_size(pdf)) / 1e6, streams.size(), static_cast<double>(dwg_size) / 1e6,
                std::string(said.begin(), said.end()).c_str());
    std::printf("  floors: PDF streams inflate %.1f ms + PRC sections inflate %.1f ms + fwrite of the DWG %.1f ms\n",
                bench::median(pdf_times) * 1e3, bench::median(prc_times) * 1e3, bench::median(write_times) * 1e3);
    std::printf(
        "  export: %.1f ms (CPU %.1f ms), export / floors %.2fx (target <= %.0f), CPU %.2fx, peak "
        "memory %.1f MB\n",
        bench::median(export_times) * 1e3, bench::median(export_cpu) * 1e3, bench::median(ratios), kTarget,
        bench::median(cpu_ratios), static_cast<double>(peak_kib) / 1024.0);
    std::printf(
        "  preview: rendering its %zu triangles %.1f ms (CPU %.1f ms), %.1f %% of the export (target <= "
        "%.0f %%), CPU %.1f %%\n",
        triangles, bench::median(render_times) * 1e3, bench::median(render_cpu) * 1e3,
        bench::median(preview_ratios) * 100, kPreviewTarget * 100, bench::median(preview_cpu_ratios) * 100);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}
