// A small module for the platform tests: two exported functions, a counter that
// shows whether a load is fresh, and a bitmap resource.
#include <cstdint>

#include "vx_resource.h"

namespace {
int g_calls = 0;
const std::uint8_t kBitmap[] = {'B', 'M', 1, 2, 3, 4};
vx::ResourceRegistration g_bitmap(vx::ResourceKind::Bitmap, 7, kBitmap, sizeof kBitmap);
}  // namespace

extern "C" VX_EXPORT int ProbeCount() {
  return ++g_calls;
}
extern "C" VX_EXPORT int ProbeAnswer() {
  return 42;
}
