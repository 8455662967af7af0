#include "model_summary.h"

#include <vector>

namespace vxapp {

PrcSummary SummarizePrc(std::span<const std::uint8_t> bytes) {
  PrcSummary result;
  prc::LoadResult loaded = prc::loadModel(bytes);
  if (!loaded) {
    result.error = loaded.error().message;
    return result;
  }
  result.model = loaded.takeModel();
  result.summary = prc::summarize(*result.model);
  result.totals = {result.summary.walk.triangle_meshes, result.summary.walk.triangles, result.summary.walk.vertices};
  result.loaded = true;
  return result;
}

PrcSummary SummarizePrc(StreamData& data) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(data.size()));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::size_t n = data.read(bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  bytes.resize(filled);
  return SummarizePrc(bytes);
}

}  // namespace vxapp
