// Module loading over dlopen. Each HMODULE points at a Module record that keeps
// the dlopen handle, the full path and a reference count, so that repeated loads
// of one module share one handle and the last FreeLibrary really unloads it.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "modules.h"
#include "windows.h"

namespace vx {
namespace {

// HMODULE values are addresses of these records, so the list is guarded by the mutex and only the
// record being freed is ever erased.
struct Registry {
  std::mutex mutex;
  std::list<Module> modules;  // list: records keep their addresses
};

Registry& registry() {
  static Registry instance;
  return instance;
}

bool has_directory(const std::string& name) {
  return name.find('/') != std::string::npos;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool equals_no_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool file_exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// The full path of a loaded object, from its dlopen handle.
std::string path_of_handle(void* handle) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
  return map->l_name;
}

Module* find_by_handle(Registry& reg, void* handle) {
  for (auto& module : reg.modules)
    if (module.handle == handle) return &module;
  return nullptr;
}

}  // namespace

std::string map_module_name(const std::string& name) {
  static constexpr char kDll[] = ".dll";
  // The suffix check ignores case and needs a stem, so "A3DLIB.DLL" becomes "A3DLIB.so", while
  // ".dll" alone and "Veloxa.api" are returned unchanged.
  if (name.size() > 4 && equals_no_case(name.substr(name.size() - 4), kDll))
    return name.substr(0, name.size() - 4) + ".so";
  return name;
}

std::string executable_path() {
  std::string path(4096, '\0');
  // readlink does not NUL-end its output, so the string is cut to the n bytes it returned; a
  // failure gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

std::string executable_folder() {
  const std::string exe = executable_path();
  const auto slash = exe.rfind('/');
  // When the path has no separator, the current folder "." is used.
  return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

Module* module_from_handle(HMODULE module) {
  return reinterpret_cast<Module*>(module);
}

}  // namespace vx

using vx::Module;

HMODULE LoadLibraryExA(LPCSTR name, HANDLE, DWORD) {
  if (name == nullptr || *name == '\0') return nullptr;
  const std::string mapped = vx::map_module_name(name);
  std::string candidate = mapped;
  // A bare name is tried beside the executable only if that file exists; otherwise the bare name
  // goes to dlopen, which searches the system library path.
  if (!vx::has_directory(mapped)) {
    const std::string beside = vx::executable_folder() + "/" + mapped;
    if (vx::file_exists(beside)) candidate = beside;
  }
  // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here and not at
  // a later call.
  void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader's message is kept for last_load_failure.
    vx::note_load_failure(::dlerror());
    return nullptr;
  }

  auto& reg = vx::registry();
  std::lock_guard lock(reg.mutex);
  // dlopen returns the same handle for an object that is already loaded, so a repeat load finds
  // its record and counts one more reference; each such load also holds its own dlopen reference.
  if (Module* known = vx::find_by_handle(reg, handle)) {
    ++known->references;
    return reinterpret_cast<HMODULE>(known);
  }
  Module& module = reg.modules.emplace_back();
  module.handle = handle;
  module.path = vx::path_of_handle(handle);
  module.references = 1;
  return reinterpret_cast<HMODULE>(&module);
}

HMODULE LoadLibraryA(LPCSTR name) {
  return LoadLibraryExA(name, nullptr, 0);
}

BOOL FreeLibrary(HMODULE hmodule) {
  if (hmodule == nullptr) return FALSE;
  auto& reg = vx::registry();
  void* handle = nullptr;
  {
    std::lock_guard lock(reg.mutex);
    // The handle is matched by address against the records, so an unknown or already freed handle
    // returns FALSE without being dereferenced.
    auto it = std::find_if(reg.modules.begin(), reg.modules.end(),
                           [&](const Module& m) { return &m == vx::module_from_handle(hmodule); });
    if (it == reg.modules.end()) return FALSE;
    if (!it->owned) return TRUE;  // found by GetModuleHandleA, not loaded here
    // Each LoadLibraryExA call took its own dlopen reference, so every FreeLibrary releases one
    // with dlclose while the record stays for the remaining references.
    if (--it->references > 0) return ::dlclose(it->handle) == 0;
    handle = it->handle;
    // The record is erased under the lock, and the last dlclose runs after the lock is released.
    reg.modules.erase(it);
  }
  return ::dlclose(handle) == 0;
}

FARPROC GetProcAddress(HMODULE hmodule, LPCSTR name) {
  Module* module = vx::module_from_handle(hmodule);
  if (module == nullptr || name == nullptr) return nullptr;
  ::dlerror();
  // The handle is not checked against the registry; a null result means that the symbol was not
  // found.
  void* symbol = ::dlsym(module->handle, name);
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(LPCSTR name) {
  auto& reg = vx::registry();
  std::lock_guard lock(reg.mutex);
  std::string wanted;
  if (name == nullptr) {
    wanted = vx::executable_path();
  } else {
    wanted = vx::map_module_name(name);
  }
  // A null name, or one with a directory, must match a full path exactly; a bare name matches the
  // base name ignoring case, so "veloxa.api" finds a module at "/opt/v/Veloxa.api".
  const bool by_path = name == nullptr || vx::has_directory(wanted);
  auto matches = [&](const std::string& path) {
    return by_path ? path == wanted : vx::equals_no_case(vx::base_name(path), wanted);
  };
  for (auto& module : reg.modules)
    if (matches(module.path)) return reinterpret_cast<HMODULE>(&module);

  // Not loaded through this layer (the executable, or a library it links):
  // find it among the objects of the process and record it without owning it.
  struct Search {
    const std::function<bool(const std::string&)>* matches;
    std::string found;
  };
  std::function<bool(const std::string&)> predicate = matches;
  Search search{&predicate, {}};
  const std::string exe = vx::executable_path();
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (path.empty()) path = vx::executable_path();  // the main program has no name here
        // Returning 1 stops dl_iterate_phdr at the first match.
        if ((*s->matches)(path)) {
          s->found = path;
          return 1;
        }
        return 0;
      },
      &search);
  if (search.found.empty()) return nullptr;
  // RTLD_NOLOAD returns a handle only when the object is already in the process, so nothing new is
  // loaded; a null path asks for the main program.
  void* handle =
      search.found == exe ? ::dlopen(nullptr, RTLD_LAZY) : ::dlopen(search.found.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  ::dlclose(handle);  // keep the reference count as it was; the object stays loaded
  Module& module = reg.modules.emplace_back();
  module.handle = handle;
  module.path = search.found;
  // Because the record is not owned, FreeLibrary returns TRUE for it without calling dlclose, and
  // later calls find it in the list before searching the process.
  module.owned = false;
  return reinterpret_cast<HMODULE>(&module);
}

DWORD GetModuleFileNameA(HMODULE hmodule, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string path;
  if (hmodule == nullptr) {
    path = vx::executable_path();
  } else {
    auto& reg = vx::registry();
    std::lock_guard lock(reg.mutex);
    for (auto& module : reg.modules)
      if (&module == vx::module_from_handle(hmodule)) path = module.path;
  }
  // An unknown handle leaves the path empty, which gives an empty buffer and a result of 0.
  if (path.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  // The copy is truncated to size - 1 characters: "/a/b.so" with size 5 writes "/a/b" and returns
  // 4.
  const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}
