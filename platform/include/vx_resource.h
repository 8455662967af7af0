// Resources compiled into a module. A module declares each resource with a
// static ResourceRegistration; LoadBitmapA finds it by the module handle that
// the host gave the module, as Windows finds resources in a module's image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "windows.h"

namespace vx {

enum class ResourceKind { Bitmap };

class VX_EXPORT ResourceRegistration {
 public:
  // `data` must outlive the registration (it is normally a static array of the module).
  ResourceRegistration(ResourceKind kind, unsigned id, const std::uint8_t* data, std::size_t size);
  ~ResourceRegistration();
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;
};

// The device-independent bitmap (header, colour table, pixels) behind a bitmap
// handle from LoadBitmapA; empty for an unknown handle.
VX_EXPORT std::span<const std::uint8_t> bitmap_dib(HBITMAP bitmap);

}  // namespace vx
