// veloxa: the host application. Parses the command line and runs the command.
#include <exception>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "console.h"
#include "vx_cleanup.h"

namespace {

int run(int argc, char** argv, vxapp::ProcessConsole& console) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const vxapp::ParsedCommandLine parsed = vxapp::parse_command_line(args);
  if (!parsed.error.empty()) {
    console.message(parsed.error);
    console.err("Try 'veloxa --help' for more information.\n");
    return 2;
  }
  const vxapp::Options& options = parsed.options;
  if (options.show_help) {
    console.out(vxapp::usage_text());
    return 0;
  }
  if (options.show_version) {
    console.out("veloxa " VELOXA_VERSION " (host version " + std::to_string(options.host_version.major) + "." +
                std::to_string(options.host_version.minor) + ")\n");
    return 0;
  }
  return vxapp::run_command(options, console, console.output_is_terminal());
}

}  // namespace

int main(int argc, char** argv) {
  vxapp::ProcessConsole console;
  // Ctrl-C or a stop signal removes the temporary files of a running export.
  vx::remove_temporary_files_on_signals();
  try {
    return run(argc, argv, console);
  } catch (const std::bad_alloc&) {
    console.message("out of memory");
  } catch (const std::exception& e) {
    console.message(std::string("internal error: ") + e.what());
  }
  return 1;
}
