// The command line: `veloxa COMMAND [OPTIONS] [FILES]`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "ui_provider.h"

namespace vxapp {

struct Options {
  std::string command;  // export, inspect, help, about, menus; empty with --help or --version
  std::vector<std::string> inputs;
  DialogAnswers answers;
  bool quiet = false;
  bool verbose = false;
  bool json = false;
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
// "9.1" -> {9, 1}; nothing for anything else.
std::optional<HostVersion> ParseHostVersion(const std::string& text);
std::string UsageText();

}  // namespace vxapp
