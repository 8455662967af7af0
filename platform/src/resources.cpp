// Resources compiled into modules, found by the module that owns them.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "modules.h"
#include "vx_resource.h"

namespace vx {
namespace {

struct Entry {
  const void* owner;        // the registration object, inside the module's image
  const void* module_base;  // where the module is mapped
  ResourceKind kind;
  unsigned id;
  const std::uint8_t* data;
  std::size_t size;
};

struct Bitmap {
  std::vector<std::uint8_t> dib;
};

struct Store {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::set<const Bitmap*> bitmaps;
};

Store& store() {
  static Store instance;
  return instance;
}

const void* base_of_address(const void* address) {
  Dl_info info{};
  return ::dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

const void* base_of_module(HMODULE hmodule) {
  Module* module = module_from_handle(hmodule);
  if (module == nullptr) return nullptr;
  link_map* map = nullptr;
  if (::dlinfo(module->handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  return reinterpret_cast<const void*>(map->l_addr);
}

}  // namespace

ResourceRegistration::ResourceRegistration(ResourceKind kind, unsigned id, const std::uint8_t* data, std::size_t size) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.entries.push_back({this, base_of_address(this), kind, id, data, size});
}

ResourceRegistration::~ResourceRegistration() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.entries, [this](const Entry& e) { return e.owner == this; });
}

std::span<const std::uint8_t> bitmap_dib(HBITMAP bitmap) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  const auto* b = reinterpret_cast<const Bitmap*>(bitmap);
  if (!s.bitmaps.contains(b)) return {};
  return b->dib;
}

}  // namespace vx

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr || !IS_INTRESOURCE(name)) return nullptr;
  const auto id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name));
  const void* base = vx::base_of_module(instance);
  if (base == nullptr) return nullptr;
  auto& s = vx::store();
  std::lock_guard lock(s.mutex);
  for (const auto& e : s.entries) {
    if (e.kind == vx::ResourceKind::Bitmap && e.id == id && e.module_base == base) {
      auto* bitmap = new vx::Bitmap{std::vector<std::uint8_t>(e.data, e.data + e.size)};
      s.bitmaps.insert(bitmap);
      return reinterpret_cast<HBITMAP>(bitmap);
    }
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto& s = vx::store();
  std::lock_guard lock(s.mutex);
  auto* bitmap = static_cast<vx::Bitmap*>(object);
  if (s.bitmaps.erase(bitmap) == 0) return FALSE;
  delete bitmap;
  return TRUE;
}
