// Windows C runtime functions for POSIX paths.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "vx_crt.h"

namespace {

void copy_part(std::string_view part, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  // Truncates to size - 1 bytes and NUL-ends, so the part "abcdef" with size 4 writes "abc"; a
  // null output or a size of 0 writes nothing.
  const std::size_t n = std::min(part.size(), size - 1);
  if (n > 0) std::memcpy(out, part.data(), n);
  out[n] = '\0';
}

}  // namespace

int _splitpath_s(const char* path, char* drive, std::size_t drive_size, char* dir, std::size_t dir_size, char* fname,
                 std::size_t fname_size, char* ext, std::size_t ext_size) {
  if (path == nullptr) return -1;
  const std::string_view p(path);
  // For "/tmp/a.b.txt" the last separator gives directory "/tmp/" and file "a.b.txt"; the last dot
  // then splits name "a.b" from extension ".txt".
  const auto slash = p.rfind(kVxPathSeparator);
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view directory = p.substr(0, name_start);
  const std::string_view file = p.substr(name_start);
  // A leading dot counts as well: ".bashrc" yields an empty name and the extension ".bashrc", and
  // a file without a dot gets an empty extension.
  const auto dot = file.rfind('.');
  const std::string_view name = dot == std::string_view::npos ? file : file.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : file.substr(dot);
  // The drive is always written empty.
  copy_part({}, drive, drive_size);
  copy_part(directory, dir, dir_size);
  copy_part(name, fname, fname_size);
  copy_part(extension, ext, ext_size);
  return 0;
}

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  _splitpath_s(path, drive, _MAX_DRIVE, dir, _MAX_DIR, fname, _MAX_FNAME, ext, _MAX_EXT);
}

int _unlink(const char* path) {
  return path ? ::unlink(path) : -1;
}

namespace vx {

std::string join_path(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, and the folders "out/" and "out" both join with "x" as
  // "out/x".
  if (folder.empty()) return name;
  if (folder.back() == kVxPathSeparator) return folder + name;
  return folder + kVxPathSeparator + name;
}

}  // namespace vx
