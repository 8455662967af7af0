// C runtime functions of the Windows runtime that POSIX lacks, and the path
// helper the modules use to join a folder and a file name.
#pragma once

#include <cstddef>
#include <string>

#include "windows.h"

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// This platform's path separator.
inline constexpr char kVxPathSeparator = '/';

// Splits a path into drive (always empty here), directory (keeping its trailing
// separator), file name and extension (with its dot). Any output may be null;
// each is truncated to its size and NUL-ended. Returns 0, or -1 for a null path.
VX_EXPORT int _splitpath_s(const char* path, char* drive, std::size_t drive_size, char* dir, std::size_t dir_size,
                           char* fname, std::size_t fname_size, char* ext, std::size_t ext_size);
// The classic form with buffers of _MAX_DRIVE, _MAX_DIR, _MAX_FNAME and _MAX_EXT.
VX_EXPORT void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
VX_EXPORT int _unlink(const char* path);

namespace vx {
// Joins a folder and a file name with one separator between them.
VX_EXPORT std::string join_path(const std::string& folder, const std::string& name);
}  // namespace vx
