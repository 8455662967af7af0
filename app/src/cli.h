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
  bool noPreview = false;           // export: leave the drawing's preview picture out
  std::optional<std::string> png;   // inspect: write the model's picture here
  int pngWidth = 0, pngHeight = 0;  // inspect --size; 0: the preview's size
  std::optional<std::string> icon;
  std::optional<std::string> pluginDir;
  HostVersion hostVersion;
  bool showHelp = false;
  bool showVersion = false;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // not empty: wrong usage, with what was wrong
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
// The largest side of an inspect picture.
inline constexpr int kMaxPictureSide = picture::kMaxSide;
// "512x340" (or 512×340) -> 512, 340, each 1 to kMaxPictureSide; false for anything else.
bool ParsePictureSize(const std::string& text, int& width, int& height);
// "9.1" -> {9, 1}; nothing for anything else.
std::optional<HostVersion> ParseHostVersion(const std::string& text);
std::string UsageText();

}  // namespace vxapp
