#include "object_encoder.h"

#include "dwg/crc.h"

namespace dwg {

bool ObjectMapWriter::add(std::uint64_t handle, std::uint64_t offset) {
  if (handle <= previous_) return false;
  previous_ = handle;
  constexpr std::size_t kMaxPage = 2032;
  pair_.clear();
  pair_.UMC(handle - last_handle_);
  pair_.MC(static_cast<std::int64_t>(offset) - last_offset_);
  if (page_.byte_size() + pair_.byte_size() + 2 > kMaxPage) {
    flush_page();
    last_handle_ = 0;
    last_offset_ = 0;
    pair_.clear();
    pair_.UMC(handle);
    pair_.MC(static_cast<std::int64_t>(offset));
  }
  page_.append(pair_);
  last_handle_ = handle;
  last_offset_ = static_cast<std::int64_t>(offset);
  return true;
}

void ObjectMapWriter::flush_page() {
  const std::size_t size = page_.byte_size() + 2;
  const std::size_t start = out_.size();
  out_.push_back(static_cast<std::uint8_t>(size >> 8));
  out_.push_back(static_cast<std::uint8_t>(size));
  const auto data = page_.bytes();
  out_.insert(out_.end(), data.begin(), data.end());
  const std::uint16_t crc = crc16(kCrcSeed, std::span(out_).subspan(start));
  out_.push_back(static_cast<std::uint8_t>(crc >> 8));
  out_.push_back(static_cast<std::uint8_t>(crc));
  page_.clear();
}

std::vector<std::uint8_t> ObjectMapWriter::finish() {
  if (page_.byte_size() > 0) flush_page();
  flush_page();  // the empty page that ends the map
  return std::move(out_);
}

void ObjectEncoder::begin(std::uint16_t type, std::uint64_t handle) {
  data_.clear();
  handles_.clear();
  handle_ = handle;
  data_.RL(0);  // room for the MS size, filled in finish()
  data_.BS(type);
  bitsize_pos_ = data_.bit_size();
  data_.RL(0);  // bitsize, patched in finish()
  data_.H(kOwnHandle, handle);
  data_.BS(0);  // no extended entity data
}

void ObjectEncoder::begin_object(std::uint16_t type, std::uint64_t handle, std::uint64_t owner,
                                 std::initializer_list<std::uint64_t> reactors) {
  begin(type, handle);
  data_.BL(static_cast<std::int64_t>(reactors.size()));
  add_handle(kSoftPointer, owner);
  for (std::uint64_t r : reactors) add_handle(kSoftPointer, r);
  add_handle(kHardOwner, 0);  // no extension dictionary
}

void ObjectEncoder::begin_table_record(std::uint16_t type, std::uint64_t handle,
                                       std::uint64_t owner, std::string_view name) {
  begin_object(type, handle, owner);
  data_.TV(name);
  data_.B(true);   // referenced ("64" flag), as AutoCAD writes it
  data_.BS(0);     // xref index + 1
  data_.B(false);  // not xref-dependent
  add_handle(kHardPointer, 0);  // no xref block
}

void ObjectEncoder::begin_entity(std::uint16_t type, std::uint64_t handle,
                                 const EntityCommon& c) {
  begin(type, handle);
  const bool nolinks = c.prev != 0 && c.next != 0 && c.prev + 1 == handle && handle + 1 == c.next;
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
}

void ObjectEncoder::finish() {
  // bitsize: from the type field to the start of the handle stream; the RL is
  // little-endian inside the stream
  const std::uint32_t bitsize = static_cast<std::uint32_t>(data_.bit_size() - kSizeRoom * 8);
  data_.patch_bits(bitsize_pos_, __builtin_bswap32(bitsize), 32);
  for (const HandleRef& h : handles_) data_.H(h);
  data_.pad_to_byte();

  // MS size right before the body, then the CRC over both
  const std::uint32_t size = static_cast<std::uint32_t>(data_.byte_size() - kSizeRoom);
  std::uint8_t* b = data_.mutable_bytes();
  std::size_t start = kSizeRoom - 2;
  if (size <= 0x7FFF) {
    b[start] = static_cast<std::uint8_t>(size);
    b[start + 1] = static_cast<std::uint8_t>(size >> 8);
  } else {
    start = 0;
    const std::uint32_t lo = (size & 0x7FFF) | 0x8000, hi = size >> 15;
    b[0] = static_cast<std::uint8_t>(lo);
    b[1] = static_cast<std::uint8_t>(lo >> 8);
    b[2] = static_cast<std::uint8_t>(hi);
    b[3] = static_cast<std::uint8_t>(hi >> 8);
  }
  const std::uint16_t crc = crc16(kCrcSeed, data_.bytes().subspan(start));
  data_.RS(crc);

  in_order_ = map_.add(handle_, sink_.position()) && in_order_;
  sink_.write(data_.bytes().subspan(start));
}

}  // namespace dwg
