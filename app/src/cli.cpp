#include "cli.h"

#include <cctype>
#include <map>
#include <set>

namespace vxapp {
namespace {

const std::set<std::string> kCommands = {"export", "inspect", "help", "about", "menus"};

bool all_digits(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

bool parse_picture_size(const std::string& text, int& width, int& height) {
  // WIDTHxHEIGHT; the multiplication sign (U+00D7) is taken for the x too.
  std::string t = text;
  for (std::string::size_type at; (at = t.find("\xC3\x97")) != std::string::npos;) t.replace(at, 2, "x");
  const auto x = t.find_first_of("xX");
  if (x == std::string::npos) return false;
  const std::string w = t.substr(0, x), h = t.substr(x + 1);
  if (!all_digits(w) || !all_digits(h)) return false;
  const long wv = std::stol(w), hv = std::stol(h);
  if (wv < 1 || hv < 1 || wv > kMaxPictureSide || hv > kMaxPictureSide) return false;
  width = static_cast<int>(wv);
  height = static_cast<int>(hv);
  return true;
}

std::optional<HostVersion> parse_host_version(const std::string& text) {
  const auto dot = text.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string major = text.substr(0, dot), minor = text.substr(dot + 1);
  if (!all_digits(major) || !all_digits(minor)) return std::nullopt;
  const long ma = std::stol(major), mi = std::stol(minor);
  if (ma > 32767 || mi > 32767) return std::nullopt;
  return HostVersion{static_cast<std::int16_t>(ma), static_cast<std::int16_t>(mi)};
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  Options& o = parsed.options;
  std::vector<std::string> used;  // options given, to check them against the command
  auto fail = [&](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };

  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      if (o.command.empty() && !only_files) {
        if (!kCommands.contains(arg)) return fail("unknown command '" + arg + "'");
        o.command = arg;
      } else {
        o.inputs.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    auto value = [&](std::string& out) -> bool {
      if (inline_value) {
        out = *inline_value;
      } else if (i + 1 < args.size()) {
        out = args[++i];
      } else {
        return false;
      }
      return true;
    };
    auto flag = [&]() { return !inline_value.has_value(); };
    std::string v;

    if (arg == "-h" || arg == "--help") {
      if (!flag()) return fail(arg + " takes no value");
      o.show_help = true;
    } else if (arg == "-V" || arg == "--version") {
      if (!flag()) return fail(arg + " takes no value");
      o.show_version = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(v) || v.empty()) return fail(arg + " needs a file name");
      o.answers.output = v;
      used.push_back("-o");
    } else if (arg == "-d" || arg == "--dir") {
      if (!value(v) || v.empty()) return fail(arg + " needs a folder");
      o.answers.output_dir = v;
      used.push_back("-d");
    } else if (arg == "--acad-version") {
      if (!value(v) || v.empty()) return fail("--acad-version needs a version, such as 2000 or AC1015");
      o.answers.acad_version = v;
      used.push_back("--acad-version");
    } else if (arg == "-f" || arg == "--force") {
      if (!flag()) return fail(arg + " takes no value");
      o.answers.force = true;
      used.push_back("--force");
    } else if (arg == "-q" || arg == "--quiet") {
      if (!flag()) return fail(arg + " takes no value");
      o.quiet = true;
      used.push_back("--quiet");
    } else if (arg == "-v" || arg == "--verbose") {
      if (!flag()) return fail(arg + " takes no value");
      o.verbose = true;
      used.push_back("--verbose");
    } else if (arg == "--json") {
      if (!flag()) return fail(arg + " takes no value");
      o.json = true;
      used.push_back("--json");
    } else if (arg == "--no-preview") {
      if (!flag()) return fail(arg + " takes no value");
      o.no_preview = true;
      used.push_back("--no-preview");
    } else if (arg == "--png") {
      if (!value(v) || v.empty()) return fail("--png needs a file name");
      o.png = v;
      used.push_back("--png");
    } else if (arg == "--size") {
      if (!value(v) || !parse_picture_size(v, o.png_width, o.png_height))
        return fail("--size wants WIDTHxHEIGHT in pixels, each 1 to " + std::to_string(kMaxPictureSide) +
                    ", such as 512x340" + (v.empty() ? std::string() : "; got '" + v + "'"));
      used.push_back("--size");
    } else if (arg == "--icon") {
      if (!value(v) || v.empty()) return fail("--icon needs a file name");
      o.icon = v;
      used.push_back("--icon");
    } else if (arg == "--plugins") {
      if (!value(v) || v.empty()) return fail("--plugins needs a folder");
      o.plugin_dir = v;
    } else if (arg == "--host-version") {
      if (!value(v)) return fail("--host-version needs a version such as 9.0");
      auto version = parse_host_version(v);
      if (!version) return fail("--host-version wants MAJOR.MINOR, such as 9.0; got '" + v + "'");
      o.host_version = *version;
    } else {
      return fail("unknown option '" + args[i] + "'");
    }
  }

  if (o.show_help || o.show_version) return parsed;
  if (o.command.empty()) return fail("no command given");

  const std::map<std::string, std::set<std::string>> allowed = {
      {"export", {"-o", "-d", "--acad-version", "--force", "--quiet", "--verbose", "--no-preview"}},
      {"inspect", {"--json", "--png", "--size"}},
      {"help", {}},
      {"about", {}},
      {"menus", {"--icon"}},
  };
  for (const auto& option : used)
    if (!allowed.at(o.command).contains(option)) return fail(option + " does not go with '" + o.command + "'");

  if (o.command == "export") {
    if (o.inputs.empty()) return fail("export needs at least one PDF file");
    if (o.answers.output && o.answers.output_dir) return fail("give either -o or -d, not both");
    if (o.answers.output && o.inputs.size() > 1)
      return fail("-o names one output file, but " + std::to_string(o.inputs.size()) +
                  " inputs were given; use -d DIR for several");
    if (o.quiet && o.verbose) return fail("give either --quiet or --verbose, not both");
  } else if (o.command == "inspect") {
    if (o.inputs.empty()) return fail("inspect needs a PDF or PRC file");
    if (o.png && o.inputs.size() > 1)
      return fail("--png writes the picture of one file, but " + std::to_string(o.inputs.size()) +
                  " inputs were given");
    if (o.png_width > 0 && !o.png) return fail("--size goes with --png");
  } else if (!o.inputs.empty()) {
    return fail("'" + o.command + "' takes no files");
  }
  return parsed;
}

std::string usage_text() {
  return R"(Usage: veloxa COMMAND [OPTIONS] [FILES]

Takes the 3D models (PRC) of PDF files and writes their triangle meshes into
DWG drawings. The work is done by the Veloxa plug-in, which veloxa loads and
runs the way a PDF viewer runs its plug-ins.

Commands:
  export INPUT.pdf...     write one DWG file per input
  inspect FILE.pdf|FILE.prc
                          show the 3D annotations, PRC streams and model
                          contents (meshes, triangles, vertices) of a file
  help                    open the plug-in's help file with the desktop viewer
  about                   show the plug-in's About box
  menus                   show the menu bar and toolbar with the plug-in's entries

Export options:
  -o, --output FILE       write the DWG file here (one input only)
  -d, --dir DIR           write DIR/NAME.dwg for each input NAME.pdf
                          Without -o or -d: asks on a terminal, otherwise
                          writes NAME.dwg beside each input.
  --acad-version V        AutoCAD version to write: a release (R14, 2000, 2004,
                          2007, 2010, 2013, 2018), a file version such as AC1032,
                          or the writer's number (7-13). Without it: asks on a
                          terminal, otherwise 2000.
  -f, --force             replace existing files without asking
  -q, --quiet             print errors only
  -v, --verbose           print the line per file even when not on a terminal
  --no-preview            store no preview picture in the drawings

Inspect options:
  --json                  print JSON
  --png OUT.png           also write a picture of the model as an export
                          would draw it into the drawing's preview (one input)
  --size WxH              the picture's size in pixels (default 256x170)

Other options:
  --icon FILE             menus: also write the tool button's icon as PNG
  --plugins DIR           load plug-ins (*.api) from DIR instead of the
                          plug_ins folder beside the veloxa program
  --host-version M.N      act as a host of that version (default 9.0)
  -h, --help              show this help
  -V, --version           show the version

Exit status: 0 when everything was done, 1 when something failed (each
failure is reported on standard error as "veloxa: ..."), 2 for wrong usage.

Examples:
  veloxa export model.pdf -o model.dwg
  veloxa export *.pdf -d drawings --force
  veloxa inspect model.pdf
  veloxa inspect model.pdf --png model.png --size 800x600
)";
}

}  // namespace vxapp
