#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace prc {

// A byte buffer that is not zero-filled on allocation. Large buffers are
// aligned to 2 MiB and, on Linux, asked to be backed by huge pages: a
// section of tens of megabytes then costs a few page faults, not thousands.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t capacity);
  std::uint8_t* data() const noexcept { return bytes_.get(); }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t, Free> bytes_;
  std::size_t capacity_ = 0;
};

// Bytes produced by inflating one section.
class InflatedData {
 public:
  InflatedData() = default;
  InflatedData(ByteBuffer bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
  std::size_t size() const { return size_; }

 private:
  ByteBuffer bytes_;
  std::size_t size_ = 0;
};

// Inflates one zlib stream that starts at the beginning of `input`,
// stopping at the stream's own end (bytes after it are ignored), with the
// calling thread's decompressor (kept from one section, and one file, to
// the next). `compressed_hint` is the expected compressed length (0 if
// unknown), used only to size the first buffer. Damaged or truncated streams
// are reported as zlib describes them. Throws ParseError (offset in bytes)
// when the stream is damaged, ends early, or would exceed `budget` bytes of
// output; `budget` is reduced by the bytes produced.
InflatedData inflate_section(std::span<const std::uint8_t> input, std::size_t compressed_hint, std::size_t& budget);

}  // namespace prc
