// Writes seeds for prc_section_fuzzer: the inflated tree, tessellation and
// geometry sections of PRC files, each with its file structure's globals section.
// Usage: make_prc_section_seeds OUTPUT_DIR FILE.prc...

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> inflate_from(const std::vector<std::uint8_t>& file, std::size_t offset) {
  std::vector<std::uint8_t> out;
  if (offset >= file.size()) return out;
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(file.data() + offset);
  z.avail_in = static_cast<uInt>(file.size() - offset);
  std::uint8_t chunk[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  return status == Z_STREAM_END ? out : std::vector<std::uint8_t>{};
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path dir = argv[1];
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto u32 = [&](std::size_t at) -> std::uint32_t {
      if (at + 4 > file.size()) return 0;
      return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
             std::uint32_t{file[at + 3]} << 24;
    };
    if (file.size() < 47 || u32(43) == 0) continue;
    const std::uint32_t version = u32(7);
    const std::uint32_t offsets = u32(47 + 20);
    if (offsets < 4) continue;
    const auto globals = inflate_from(file, u32(47 + 28));
    const std::string stem = std::filesystem::path(argv[a]).stem().string();
    const char* names[] = {".tree", ".tessellation", ".geometry"};
    for (int kind = 0; kind < 3; ++kind) {
      const auto section = inflate_from(file, u32(47 + 32 + 4 * kind));
      if (section.empty()) continue;
      std::vector<std::uint8_t> seed = {static_cast<std::uint8_t>(kind)};
      put32(seed, version);
      put32(seed, static_cast<std::uint32_t>(globals.size()));
      seed.insert(seed.end(), globals.begin(), globals.end());
      seed.insert(seed.end(), section.begin(), section.end());
      std::ofstream((dir / (stem + names[kind])).string(), std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  return 0;
}
