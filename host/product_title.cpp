// The product title that the About box shows.
#include <cstdio>

#include "host/host_names.h"
#include "host/version_gate.h"

namespace {
constexpr int kProductMajorVersion = 1;
constexpr int kProductMinorVersion = 0;
}  // namespace

char ProductTitle[kProductTitleSize];

void BuildProductTitle() {
  const int index = GetHostIndex();
  // snprintf cuts the title to fit and always terminates it. GetHostIndex answers only 0 or 1,
  // both indices of HostNames.
  std::snprintf(ProductTitle, sizeof ProductTitle, "%s %s version %d.%d", "Veloxa for",
                static_cast<LPCSTR>(HostNames[index]), kProductMajorVersion, kProductMinorVersion);
}
