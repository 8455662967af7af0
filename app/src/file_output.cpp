/*
 * Writes a file under a sibling name PATH.part and renames it over `path`, so readers see either
 * the old content or all of the new; the part file is removed on any failure.
 */
#include "file_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vxapp {

std::string write_file_replacing(const std::string& path, std::span<const std::uint8_t> bytes) {
  namespace fs = std::filesystem;
  const std::string temporary = path + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // The check comes after close(), which flushes buffered bytes, so a write error that appears
    // only on flushing is caught too.
    if (!file) {
      const std::string why = std::strerror(errno);
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return "cannot write " + path + ": " + why;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return "cannot write " + path + ": " + error.message();
  }
  return {};
}

}  // namespace vxapp
