// The commands of `veloxa`. Each returns the exit status: 0 done, 1 failed.
#pragma once

#include <string>

#include "cli.h"
#include "console.h"

namespace vxapp {

// The plug-in folder used when --plugins does not name one: plug_ins beside
// the veloxa program.
std::string default_plugin_folder();

// Runs the command of `options` (export, inspect, help, about, menus).
int run_command(const Options& options, Console& console, bool output_is_terminal);

// inspect: the 3D content of a PDF or PRC file, as text or JSON.
int run_inspect(const Options& options, Console& console);

}  // namespace vxapp
