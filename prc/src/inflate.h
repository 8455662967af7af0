#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace prc {

// Inflates one zlib stream that starts at the beginning of `input`, stopping
// at the stream's own end (bytes after it are ignored). Throws ParseError
// (offset in bytes) when the stream is damaged, ends early, or would exceed
// `budget` bytes of output; `budget` is reduced by the bytes produced.
std::vector<std::uint8_t> inflateStream(std::span<const std::uint8_t> input, std::size_t& budget,
                                        std::size_t* consumed = nullptr);

}  // namespace prc
