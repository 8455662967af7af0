#include "object_encoder.h"

#include <cstring>

#include "dwg/crc.h"

namespace dwg {

namespace {

// The modular chars of the map, written straight as bytes: 7-bit groups,
// least significant first, the high bit set while more follow; the signed
// form keeps bit 6 of its last byte for the sign.
std::size_t put_umc(std::uint8_t* p, std::uint64_t v) {
  std::size_t n = 0;
  for (; v >= 0x80; v >>= 7) p[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  p[n++] = static_cast<std::uint8_t>(v);
  return n;
}

std::size_t put_mc(std::uint8_t* p, std::int64_t v) {
  const bool negative = v < 0;
  std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::size_t n = 0;
  for (; a >= 0x40; a >>= 7) p[n++] = static_cast<std::uint8_t>(0x80 | (a & 0x7F));
  p[n++] = static_cast<std::uint8_t>(a | (negative ? 0x40 : 0));
  return n;
}

}  // namespace

void ObjectMapWriter::reserve(std::size_t objects) {
  // an entry mostly takes one byte for the handle step and one to three for
  // the offset step; each page adds its size and CRC
  constexpr std::size_t kEntryBytes = 4;
  const std::size_t bytes = objects * kEntryBytes;
  out_.reserve(bytes + (bytes / (kMaxPage - 4) + 2) * 4);
}

bool ObjectMapWriter::add(std::uint64_t handle, std::uint64_t offset) {
  if (handle <= previous_) return false;
  previous_ = handle;
  // a pair takes at most 10 + 10 bytes; the page holds at most kMaxPage
  // bytes with its 2-byte size
  constexpr std::size_t kMaxPair = 20;
  if (page_size_ + kMaxPair + 2 > kMaxPage) {
    std::uint8_t pair[kMaxPair];
    std::size_t n = put_umc(pair, handle - last_handle_);
    n += put_mc(pair + n, static_cast<std::int64_t>(offset) - last_offset_);
    if (page_size_ + n + 2 > kMaxPage) {
      flush_page();
      n = put_umc(pair, handle);
      n += put_mc(pair + n, static_cast<std::int64_t>(offset));
    }
    std::memcpy(page_.data() + page_size_, pair, n);
    page_size_ += n;
  } else {
    std::uint8_t* p = page_.data() + page_size_;
    const std::size_t n = put_umc(p, handle - last_handle_);
    page_size_ += n + put_mc(p + n, static_cast<std::int64_t>(offset) - last_offset_);
  }
  last_handle_ = handle;
  last_offset_ = static_cast<std::int64_t>(offset);
  return true;
}

void ObjectMapWriter::flush_page() {
  const std::size_t size = page_size_ + 2;
  const std::size_t start = out_.size();
  out_.push_back(static_cast<std::uint8_t>(size >> 8));
  out_.push_back(static_cast<std::uint8_t>(size));
  out_.insert(out_.end(), page_.begin(), page_.begin() + static_cast<std::ptrdiff_t>(page_size_));
  const std::uint16_t crc = crc16(kCrcSeed, std::span(out_).subspan(start));
  out_.push_back(static_cast<std::uint8_t>(crc >> 8));
  out_.push_back(static_cast<std::uint8_t>(crc));
  page_size_ = 0;
}

std::vector<std::uint8_t> ObjectMapWriter::finish() {
  if (page_size_ > 0) flush_page();
  flush_page();  // the empty page that ends the map
  return std::move(out_);
}

namespace {

// The characters 0x80-0x9F of code page 1252 (the drawing's code page) in
// Unicode; the other bytes map to the same code point.
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

void FieldWriter::text(std::string_view s) {
  if (detail::unicode(version_)) {
    strings_.BS(static_cast<std::int32_t>(s.size()));
    for (char c : s) {
      const auto b = static_cast<unsigned char>(c);
      strings_.RS(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
  } else if (detail::paged(version_)) {
    if (s.empty()) {
      data_.BS(0);
      return;
    }
    data_.BS(static_cast<std::int32_t>(s.size() + 1));
    for (char c : s) data_.RC(static_cast<std::uint8_t>(c));
    data_.RC(0);
  } else {
    data_.TV(s);
  }
}

void FieldWriter::color(std::int16_t index) {
  if (!detail::paged(version_)) {
    data_.CMC(index);
    return;
  }
  // colour method in the high byte: 0xC0 ByLayer, 0xC1 ByBlock, 0xC3 index
  std::uint32_t rgb = 0xC3000000u | static_cast<std::uint8_t>(index);
  if (index == kColorByLayer) rgb = 0xC0000000u;
  if (index == kColorByBlock) rgb = 0xC1000000u;
  data_.BS(0);
  data_.BL(static_cast<std::int64_t>(rgb));
  data_.RC(0);  // no colour name, no book name
}

void FieldWriter::clear_text_and_handles() {
  if (strings_.bit_size() != 0) strings_.clear();
  handle_bytes_ = 0;
}

std::size_t FieldWriter::join_streams() {
  if (detail::unicode(version_)) {
    const std::size_t text_bits = strings_.bit_size();
    if (text_bits == 0) {
      data_.B(false);
    } else {
      data_.append(strings_);
      // read backwards from the has-strings bit: the low word, then the
      // high word when the low word's top bit says there is one
      if (text_bits < 0x8000) {
        data_.RS(static_cast<std::uint16_t>(text_bits));
      } else {
        data_.RS(static_cast<std::uint16_t>(text_bits >> 15));
        data_.RS(static_cast<std::uint16_t>((text_bits & 0x7FFF) | 0x8000));
      }
      data_.B(true);
    }
  }
  const std::size_t handles_at = data_.bit_size();
  // the handle bytes, eight at a time (the buffer has room to read past them)
  if (handles_.size() < handle_bytes_ + 8) handles_.resize(handle_bytes_ + 8);
  const std::uint8_t* p = handles_.data();
  std::size_t n = handle_bytes_;
  auto load = [](const std::uint8_t* q) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    return __builtin_bswap64(w);
  };
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint64_t w = load(p);
    data_.put_bits(static_cast<std::uint32_t>(w >> 32), 32);
    data_.put_bits(static_cast<std::uint32_t>(w), 32);
  }
  if (n > 0) {
    const std::uint64_t w = load(p);
    const auto bits = static_cast<unsigned>(8 * n);
    if (n <= 4) {
      data_.put_bits(static_cast<std::uint32_t>(w >> (64 - bits)), bits);
    } else {
      data_.put_bits(static_cast<std::uint32_t>(w >> 32), 32);
      data_.put_bits(static_cast<std::uint32_t>(w) >> (64 - bits), bits - 32);
    }
  }
  return handles_at;
}

ObjectEncoder::ObjectEncoder(ByteSink& sink, Version v)
    : FieldWriter(v), sink_(sink), head_room_(detail::since(v, Version::R2010) ? 3 : 2) {
  data_.reserve_bytes(2 * kBlockSize);
}

void ObjectEncoder::write_block() {
  if (data_.byte_size() != 0) sink_.write(data_.bytes());
  data_.clear();
}

std::vector<std::uint8_t> ObjectEncoder::close() {
  write_block();
  return map_.finish();
}

void ObjectEncoder::begin(std::uint16_t type, std::uint64_t handle) {
  if (data_.byte_size() >= kBlockSize) write_block();
  clear_text_and_handles();
  handle_ = handle;
  record_start_ = data_.byte_size();
  data_.skip_bytes(head_room_);  // room for the sizes, filled in finish()
  if (detail::since(version_, Version::R2010)) {
    data_.BOT(type);
  } else {
    data_.BS(type);
    if (detail::since(version_, Version::R2000)) bitsize_here();
  }
  // own handle (code 0, byte count, bytes), then BS 0: no extended data
  const unsigned n = handle == 0 ? 0 : (71 - static_cast<unsigned>(__builtin_clzll(handle))) / 8;
  if (n <= 2) {
    data_.put_bits(static_cast<std::uint32_t>(((n << (8 * n)) | handle) << 2 | 2u), 10 + 8 * n);
  } else {
    data_.H(kOwnHandle, handle);
    data_.BS(0);
  }
}

void ObjectEncoder::bitsize_here() {
  bitsize_pos_ = data_.bit_size();
  data_.RL(0);  // bitsize, patched in finish()
}

void ObjectEncoder::begin_object(std::uint16_t type, std::uint64_t handle, std::uint64_t owner,
                                 std::initializer_list<std::uint64_t> reactors) {
  begin(type, handle);
  if (detail::until(version_, Version::R14)) bitsize_here();
  data_.BL(static_cast<std::int64_t>(reactors.size()));
  add_handle(kSoftPointer, owner);
  for (std::uint64_t r : reactors) add_handle(kSoftPointer, r);
  if (detail::paged(version_)) {
    data_.B(true);                                                // no extension dictionary
    if (detail::since(version_, Version::R2013)) data_.B(false);  // no data-store data
  } else {
    add_handle(kHardOwner, 0);  // no extension dictionary
  }
}

void ObjectEncoder::begin_table_record(std::uint16_t type, std::uint64_t handle, std::uint64_t owner,
                                       std::string_view name) {
  begin_object(type, handle, owner);
  text(name);
  if (detail::unicode(version_)) {
    data_.BS(0);  // xref index + 1
  } else {
    data_.B(true);   // referenced ("64" flag), as AutoCAD writes it
    data_.BS(0);     // xref index + 1
    data_.B(false);  // not xref-dependent
  }
  add_handle(kHardPointer, 0);  // no xref block
}

void ObjectEncoder::begin_entity(std::uint16_t type, std::uint64_t handle, const EntityCommon& c) {
  begin(type, handle);
  const bool nolinks = c.prev != 0 && c.next != 0 && c.prev + 1 == handle && handle + 1 == c.next;
  EntityFields& f = last_entity_;
  if (f.same(type, c, nolinks)) {
    data_.put_bits64(f.before, f.before_bits);
    if (detail::until(version_, Version::R14)) bitsize_here();
    data_.put_bits64(f.after, f.after_bits);
    if (handles_.size() < f.handles.size()) handles_.resize(f.handles.size());
    std::memcpy(handles_.data(), f.handles.data(), f.handles.size());
    handle_bytes_ = f.handle_bytes;
    return;
  }
  const std::size_t start = data_.bit_size();
  std::size_t before_end = start, after_start = start;
  write_entity_common(c, nolinks, before_end, after_start);
  const std::size_t end = data_.bit_size();
  constexpr unsigned kMostBits = 57;
  f.valid = before_end - start <= kMostBits && end - after_start <= kMostBits && handle_bytes_ <= f.handles.size();
  if (!f.valid) return;
  f.type = type;
  f.common = c;
  f.nolinks = nolinks;
  f.before_bits = static_cast<unsigned>(before_end - start);
  f.before = data_.bits_at(start, f.before_bits);
  f.after_bits = static_cast<unsigned>(end - after_start);
  f.after = data_.bits_at(after_start, f.after_bits);
  std::memcpy(f.handles.data(), handles_.data(), handle_bytes_);
  f.handle_bytes = handle_bytes_;
}

void ObjectEncoder::write_entity_common(const EntityCommon& c, bool nolinks, std::size_t& before_end,
                                        std::size_t& after_start) {
  if (detail::until(version_, Version::R14)) {
    data_.B(false);  // no proxy graphics
    before_end = data_.bit_size();
    bitsize_here();
    after_start = data_.bit_size();
    // BB entity mode, BL 0 reactors ("10"), B linetype ByLayer, B no links
    data_.put_bits(static_cast<unsigned>(c.mode) << 4 | 2u << 2 | 1u << 1 | (nolinks ? 1u : 0u), 6);
    data_.CMC(c.color);
    // BD linetype scale 1.0 ("01"), BS 0 visible ("10")
    data_.put_bits(0x6u, 4);
    if (c.mode == EntityMode::OwnerHandle) add_handle(kSoftPointer, c.owner);
    add_handle(kHardOwner, 0);  // no extension dictionary
    // the layer, then the linetype only when it is not ByLayer (it is here)
    add_handle(kHardPointer, c.layer);
    if (!nolinks) {
      add_handle(kSoftPointer, c.prev);
      add_handle(kSoftPointer, c.next);
    }
    return;
  }
  if (!detail::paged(version_)) {
    // B no proxy graphics, BB entity mode, BL 0 reactors ("10"), B no links
    data_.put_bits(static_cast<unsigned>(c.mode) << 3 | 2u << 1 | (nolinks ? 1u : 0u), 6);
    data_.CMC(c.color);
    // BD linetype scale 1.0 ("01"), BB linetype ByLayer, BB plot style ByLayer,
    // BS 0 visible ("10"), RC lineweight 29 = ByLayer
    data_.put_bits(0x4200u | 29u, 16);
    if (c.mode == EntityMode::OwnerHandle) add_handle(kSoftPointer, c.owner);
    add_handle(kHardOwner, 0);  // no extension dictionary
    if (!nolinks) {
      add_handle(kSoftPointer, c.prev);
      add_handle(kSoftPointer, c.next);
    }
    add_handle(kHardPointer, c.layer);
    return;
  }
  // B no proxy graphics, BB entity mode, BL 0 reactors ("10"), B no
  // extension dictionary; 2013 on: B no data-store data
  data_.put_bits(static_cast<unsigned>(c.mode) << 3 | 2u << 1 | 1u, 6);
  if (detail::since(version_, Version::R2013)) data_.B(false);
  data_.BS(c.color);  // colour index, no true colour, no book colour
  // BD linetype scale 1.0 ("01"), BB linetype ByLayer, BB plot style ByLayer
  data_.put_bits(0x10u, 6);
  // 2007 on: BB material ByLayer, RC shadows cast and received; 2010 on:
  // B B B no visual styles
  if (detail::since(version_, Version::R2007)) data_.put_bits(0, 10);
  if (detail::since(version_, Version::R2010)) data_.put_bits(0, 3);
  // BS 0 visible ("10"), RC lineweight 29 = ByLayer
  data_.put_bits(0x200u | 29u, 10);
  if (c.mode == EntityMode::OwnerHandle) add_handle(kSoftPointer, c.owner);
  add_handle(kHardPointer, c.layer);
}

void ObjectEncoder::finish() {
  const std::size_t body = record_start_ + head_room_;
  const std::size_t handles_at = join_streams();
  std::size_t end = data_.byte_size();
  // the record is finished in place: sizes in front, CRC behind
  std::uint8_t* b = data_.seal(kMaxHead + 2);
  if (!detail::since(version_, Version::R2010)) {
    // bitsize: from the type field to the start of the handle stream, a
    // little-endian RL inside the stream at bitsize_pos_
    const auto bitsize = static_cast<std::uint32_t>(handles_at - body * 8);
    const std::size_t at = bitsize_pos_ >> 3;
    const unsigned shift = 32 - static_cast<unsigned>(bitsize_pos_ & 7);
    std::uint64_t window;
    std::memcpy(&window, b + at, 8);
    window = __builtin_bswap64(window);
    window = (window & ~(0xFFFFFFFFull << shift)) | (static_cast<std::uint64_t>(__builtin_bswap32(bitsize)) << shift);
    window = __builtin_bswap64(window);
    std::memcpy(b + at, &window, 8);
  }

  // MS size (and from 2010 the UMC handle stream size) right before the
  // body, then the CRC over all of it
  const auto size = static_cast<std::uint32_t>(end - body);
  std::uint8_t head[kMaxHead];
  std::size_t n = 0;
  if (size <= 0x7FFF) {
    head[n++] = static_cast<std::uint8_t>(size);
    head[n++] = static_cast<std::uint8_t>(size >> 8);
  } else {
    const std::uint32_t lo = (size & 0x7FFF) | 0x8000, hi = size >> 15;
    head[n++] = static_cast<std::uint8_t>(lo);
    head[n++] = static_cast<std::uint8_t>(lo >> 8);
    head[n++] = static_cast<std::uint8_t>(hi);
    head[n++] = static_cast<std::uint8_t>(hi >> 8);
  }
  if (detail::since(version_, Version::R2010)) {
    std::uint64_t bits = size * 8ull - (handles_at - body * 8);
    while (bits >= 0x80) {
      head[n++] = static_cast<std::uint8_t>(0x80 | (bits & 0x7F));
      bits >>= 7;
    }
    head[n++] = static_cast<std::uint8_t>(bits);
  }
  if (n > head_room_) {  // a large object: its sizes need more room than was kept
    std::memmove(b + record_start_ + n, b + body, size);
    end += n - head_room_;
  }
  std::memcpy(b + record_start_, head, n);
  const std::uint16_t crc = crc16(kCrcSeed, std::span<const std::uint8_t>(b + record_start_, end - record_start_));
  b[end] = static_cast<std::uint8_t>(crc);
  b[end + 1] = static_cast<std::uint8_t>(crc >> 8);
  data_.resume_at(end + 2);

  in_order_ = map_.add(handle_, sink_.position() + record_start_) && in_order_;
}

}  // namespace dwg
