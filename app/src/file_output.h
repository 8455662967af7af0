// Writing a whole file so that it is never seen half-written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vxapp {

// Writes `bytes` to PATH.part and renames it over `path`. Returns what went
// wrong, naming `path`, or nothing; on failure `path` is left as it was.
std::string write_file_replacing(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace vxapp
