#include "inflate.h"

#include "parse_error.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace prc {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

ByteBuffer::ByteBuffer(std::size_t capacity) : capacity_(capacity) {
  void* p = nullptr;
  if (capacity >= 2 * kHugePage) {
    const std::size_t rounded = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, rounded);
#ifdef __linux__
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(capacity);
  }
  if (!p) throw std::bad_alloc();
  bytes_.reset(static_cast<std::uint8_t*>(p));
}

void ByteBuffer::Free::operator()(std::uint8_t* p) const noexcept {
  std::free(p);
}

namespace {

// Streaming inflate with zlib: slower than the whole-buffer decoder, but it
// tells a stream that ends early from a damaged one and says where.
InflatedData inflate_with_zlib(std::span<const std::uint8_t> input, std::size_t compressed_hint, std::size_t& budget) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw ParseError("zlib could not be initialised", 0);
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};

  // The buffer is not zero-filled: inflate overwrites what it hands out.
  // It starts at four times the expected compressed size and doubles.
  std::size_t capacity = std::min<std::size_t>(std::max<std::size_t>(compressed_hint * 4, 4096), budget + 1);
  ByteBuffer out(capacity);
  std::size_t produced = 0;
  std::size_t fed = 0;
  for (;;) {
    if (produced == capacity) {
      if (capacity > budget) break;
      const std::size_t grown = std::min<std::size_t>(capacity * 2, budget + 1);
      ByteBuffer bigger(grown);
      std::memcpy(bigger.data(), out.data(), produced);
      out = std::move(bigger);
      capacity = grown;
    }
    const std::size_t in_chunk = std::min<std::size_t>(input.size() - fed, UINT_MAX);
    const std::size_t out_chunk = std::min<std::size_t>(capacity - produced, UINT_MAX);
    stream.next_in = const_cast<Bytef*>(input.data() + fed);
    stream.avail_in = static_cast<uInt>(in_chunk);
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(out_chunk);
    const int status = inflate(&stream, Z_NO_FLUSH);
    fed += in_chunk - stream.avail_in;
    produced += out_chunk - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && stream.avail_out != 0)
      throw ParseError("compressed data ends before the end of its zlib stream", fed);
    if (status != Z_OK && status != Z_BUF_ERROR)
      throw ParseError(std::string("damaged zlib stream (") + (stream.msg ? stream.msg : "inflate failed") + ")", fed);
  }
  if (produced > budget)
    throw ParseError("inflated data exceeds the limit of " + std::to_string(budget) +
                         " bytes left for this file (possible decompression bomb)",
                     fed);
  budget -= produced;
  return InflatedData(std::move(out), produced);
}

// Decompressors kept between sections and loads: making one clears several
// kilobytes, more than inflating a small section takes, and a file of small
// sections would pay that on every load. A shared pool rather than one per
// thread: this code runs inside a library that is loaded and unloaded at run
// time, and thread-local objects would outlive it.
class DecompressorPool {
 public:
  ~DecompressorPool() {
    for (libdeflate_decompressor* d : free_) libdeflate_free_decompressor(d);
  }
  libdeflate_decompressor* take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        libdeflate_decompressor* d = free_.back();
        free_.pop_back();
        return d;
      }
    }
    return libdeflate_alloc_decompressor();
  }
  void give_back(libdeflate_decompressor* d) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_.push_back(d);
    } catch (const std::bad_alloc&) {
      libdeflate_free_decompressor(d);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<libdeflate_decompressor*> free_;
};

DecompressorPool& decompressor_pool() {
  static DecompressorPool pool;
  return pool;
}

// One decompressor from the pool for as long as it lives.
class PooledDecompressor {
 public:
  PooledDecompressor() : decompressor_(decompressor_pool().take()) {}
  ~PooledDecompressor() {
    if (decompressor_) decompressor_pool().give_back(decompressor_);
  }
  PooledDecompressor(const PooledDecompressor&) = delete;
  PooledDecompressor& operator=(const PooledDecompressor&) = delete;
  libdeflate_decompressor* get() const { return decompressor_; }

 private:
  libdeflate_decompressor* decompressor_;
};

}  // namespace

InflatedData inflate_section(std::span<const std::uint8_t> input, std::size_t compressed_hint, std::size_t& budget) {
  // libdeflate decodes a whole stream at once, about twice as fast as zlib,
  // but needs room for all of it: the buffer starts at eight times the
  // expected compressed size (pages never written are never mapped) and
  // doubles while the output does not fit. Any other failure, and output
  // beyond the budget, goes to zlib, which gives the precise error.
  const PooledDecompressor pooled;
  libdeflate_decompressor* const decompressor = pooled.get();
  if (!decompressor) throw std::bad_alloc();
  std::size_t capacity = std::min<std::size_t>(std::max<std::size_t>(compressed_hint * 8, 4096), budget + 1);
  for (;;) {
    ByteBuffer out;
    try {
      out = ByteBuffer(capacity);
    } catch (const std::bad_alloc&) {
      break;  // zlib grows its buffer step by step
    }
    std::size_t consumed = 0;  // asked for, so that bytes after the stream are allowed
    std::size_t produced = 0;
    const libdeflate_result status = libdeflate_zlib_decompress_ex(decompressor, input.data(), input.size(), out.data(),
                                                                   capacity, &consumed, &produced);
    if (status == LIBDEFLATE_SUCCESS && produced <= budget) {
      budget -= produced;
      return InflatedData(std::move(out), produced);
    }
    if (status != LIBDEFLATE_INSUFFICIENT_SPACE || capacity > budget) break;
    capacity = std::min<std::size_t>(capacity * 2, budget + 1);
  }
  return inflate_with_zlib(input, compressed_hint, budget);
}

}  // namespace prc
