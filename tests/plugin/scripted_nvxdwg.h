// A scripted DWG writer library for tests. Built as NVXDWG80.so into the plug-in
// tests' own folder, so the plug-in code linked there talks to it instead of the
// real writer. It plays the answers of the script below and records each call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NVXDWG.h"

namespace scripted_nvxdwg {

// One MeshToFile call, with what it received.
struct WriteCall {
  std::vector<int> vertex_counts;  // one per mesh of the list
  std::vector<int> face_counts;
  std::string path;
  int meshEntity = -1;
  int version = -1;
  int units = -1;
  int precision = -1;
  bool layer_given = false;
  bool color_given = false;
};

struct Script {
  // Set by the test.
  bool version_confirmed = true;  // false: the user backs out of the version dialog
  int version_choice = 8;         // written back when confirmed
  int write_result = 1;           // what MeshToFile answers
  std::string error = "The DWG file could not be written";
  // Runs when the version dialog opens, before it answers.
  std::function<void()> on_version_dialog;

  // Observed, in order: "version", "construct", "write", "error", "destroy".
  std::vector<std::string> events;
  std::vector<int> version_starts;  // the starting value the dialog got
  std::vector<bool> version_parent_given;
  std::vector<WriteCall> writes;
  int live_writers = 0;
};

// The one script of the process.
VX_EXPORT Script& the_script();
// Forgets settings and observations.
VX_EXPORT void reset();

}  // namespace scripted_nvxdwg
