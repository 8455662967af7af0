// Internal view of the module records behind HMODULE values.
#pragma once

#include <functional>
#include <string>

#include "windows.h"

namespace vx {

struct Module {
  void* handle = nullptr;  // from dlopen
  std::string path;        // full path of the shared object
  int references = 0;
  bool owned = true;  // false for modules found by GetModuleHandleA only
};

std::string map_module_name(const std::string& name);
std::string executable_path();
std::string executable_folder();
Module* module_from_handle(HMODULE module);
// Keeps the loader's reason for a failed load for last_load_failure().
void note_load_failure(const char* reason);

}  // namespace vx
