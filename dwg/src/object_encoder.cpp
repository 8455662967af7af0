#include "object_encoder.h"

#include "dwg/crc.h"

namespace dwg {

void ObjectEncoder::begin(std::uint16_t type, std::uint64_t handle) {
  data_.clear();
  handles_.clear();
  handle_ = handle;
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
  handles_.H(kSoftPointer, owner);
  for (std::uint64_t r : reactors) handles_.H(kSoftPointer, r);
  handles_.H(kHardOwner, 0);  // no extension dictionary
}

void ObjectEncoder::begin_table_record(std::uint16_t type, std::uint64_t handle,
                                       std::uint64_t owner, std::string_view name) {
  begin_object(type, handle, owner);
  data_.TV(name);
  data_.B(true);   // referenced ("64" flag), as AutoCAD writes it
  data_.BS(0);     // xref index + 1
  data_.B(false);  // not xref-dependent
  handles_.H(kHardPointer, 0);  // no xref block
}

void ObjectEncoder::begin_entity(std::uint16_t type, std::uint64_t handle,
                                 const EntityCommon& c) {
  begin(type, handle);
  data_.B(false);  // no proxy graphics
  data_.BB(static_cast<unsigned>(c.mode));
  data_.BL(0);     // reactors
  const bool nolinks = c.prev != 0 && c.next != 0 && c.prev + 1 == handle && handle + 1 == c.next;
  data_.B(nolinks);
  data_.CMC(c.color);
  data_.BD(1.0);   // linetype scale
  data_.BB(0);     // linetype ByLayer
  data_.BB(0);     // plot style ByLayer
  data_.BS(0);     // visible
  data_.RC(29);    // lineweight ByLayer

  if (c.mode == EntityMode::OwnerHandle) handles_.H(kSoftPointer, c.owner);
  handles_.H(kHardOwner, 0);  // no extension dictionary
  if (!nolinks) {
    handles_.H(kSoftPointer, c.prev);
    handles_.H(kSoftPointer, c.next);
  }
  handles_.H(kHardPointer, c.layer);
}

void ObjectEncoder::finish() {
  // bitsize: from the type field to the start of the handle stream; the RL is
  // little-endian inside the stream
  data_.patch_bits(bitsize_pos_, __builtin_bswap32(static_cast<std::uint32_t>(data_.bit_size())), 32);
  data_.append(handles_);
  data_.pad_to_byte();
  const auto body = data_.bytes();

  frame_.clear();
  const std::uint32_t size = static_cast<std::uint32_t>(body.size());
  if (size <= 0x7FFF) {
    frame_.push_back(static_cast<std::uint8_t>(size));
    frame_.push_back(static_cast<std::uint8_t>(size >> 8));
  } else {
    const std::uint32_t lo = (size & 0x7FFF) | 0x8000, hi = size >> 15;
    frame_.push_back(static_cast<std::uint8_t>(lo));
    frame_.push_back(static_cast<std::uint8_t>(lo >> 8));
    frame_.push_back(static_cast<std::uint8_t>(hi));
    frame_.push_back(static_cast<std::uint8_t>(hi >> 8));
  }
  std::uint16_t crc = crc16(kCrcSeed, frame_);
  crc = crc16(crc, body);

  map_.push_back(MapEntry{handle_, sink_.position()});
  sink_.write(frame_);
  sink_.write(body);
  const std::uint8_t tail[2] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)};
  sink_.write(tail);
}

}  // namespace dwg
