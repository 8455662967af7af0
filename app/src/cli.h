// The command line: `veloxa COMMAND [OPTIONS] [FILES]`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "picture/render.h"
#include "ui_provider.h"

namespace vxapp {

struct Options {
  std::string command;  // export, inspect, help, about, menus; empty with --help or --version
  std::vector<std::string> inputs;
  DialogAnswers answers;
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  bool no_preview = false;            // export: leave the drawing's preview picture out
  std::optional<std::string> png;     // inspect: write the model's picture here
  int png_width = 0, png_height = 0;  // inspect --size; 0: the preview's size
  std::optional<std::string> icon;
  std::optional<std::string> plugin_dir;
  HostVersion host_version;
  bool show_help = false;
  bool show_version = false;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // not empty: wrong usage, with what was wrong
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);
// The largest side of an inspect picture.
inline constexpr int kMaxPictureSide = picture::kMaxSide;
// "512x340" (or 512×340) -> 512, 340, each 1 to kMaxPictureSide; false for anything else.
bool parse_picture_size(const std::string& text, int& width, int& height);
// "9.1" -> {9, 1}; nothing for anything else.
std::optional<HostVersion> parse_host_version(const std::string& text);
std::string usage_text();

}  // namespace vxapp
