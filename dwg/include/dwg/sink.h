// Where the encoder puts the bytes of a drawing. The file header comes first in
// the file but is only known at the end, so a sink can patch bytes it already
// received.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dwg {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  // Overwrites bytes already written, starting at `offset`.
  virtual void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // Number of bytes written so far (the offset of the next byte).
  virtual std::uint64_t position() const = 0;
  // Empty while all went well, else what failed.
  virtual std::string error() const { return {}; }
};

class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  void write(std::span<const std::uint8_t> bytes) override;
  void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  std::uint64_t position() const override { return out_.size(); }

 private:
  std::vector<std::uint8_t>& out_;
};

}  // namespace dwg
