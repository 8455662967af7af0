#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace prc {

// Bytes produced by inflating one section.
class InflatedData {
public:
    InflatedData() = default;
    InflatedData(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}
    std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Inflates one zlib stream that starts at the beginning of `input`, stopping
// at the stream's own end (bytes after it are ignored). `compressed_hint` is
// the expected compressed length (0 if unknown), used only to size the first
// buffer. Throws ParseError (offset in bytes) when the stream is damaged,
// ends early, or would exceed `budget` bytes of output; `budget` is reduced
// by the bytes produced.
InflatedData inflateStream(std::span<const std::uint8_t> input, std::size_t compressed_hint, std::size_t& budget);

}  // namespace prc
