// Frames one object of the objects region: the data is written as it comes,
// text goes where the version keeps it, and the handle references are queued
// and appended after the data:
//   R14:         MS size | type, own handle, EED, [graphics flag,] RL bitsize, data... | handles... | CRC
//   2000-2007:   MS size | type, RL bitsize, own handle, EED, data... | handles... | CRC
//   2010 on:     MS size | UMC handle bits | type, own handle, EED, data..., strings,
//                string size, has-strings bit | handles... | CRC
// Objects are framed in place, one after the other in the data stream, and
// go to the sink in blocks of about 128 KiB; each object's map entry
// (handle, offset) is recorded.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dwg/bit_writer.h"
#include "dwg/sink.h"
#include "version.h"

namespace dwg {

// Handle reference codes.
enum HandleCode : std::uint8_t {
  kOwnHandle = 0,
  kSoftOwner = 2,
  kHardOwner = 3,
  kSoftPointer = 4,
  kHardPointer = 5,
};

// The object map ("handles" section), built as objects are written: pages
// of (handle delta, offset delta) pairs, each at most 2032 bytes including its
// big-endian size, with both running values restarting at 0 on every page,
// and an empty page at the end. Objects must come in ascending handle order.
class ObjectMapWriter {
 public:
  // Makes room for the entries of about `objects` objects at once, so that
  // the map does not grow (and move) page by page.
  void reserve(std::size_t objects);
  // False when `handle` does not follow the previous one.
  bool add(std::uint64_t handle, std::uint64_t offset);
  // Closes the map and returns its bytes.
  std::vector<std::uint8_t> finish();

 private:
  void flush_page();

  static constexpr std::size_t kMaxPage = 2032;
  std::vector<std::uint8_t> out_;
  std::array<std::uint8_t, kMaxPage> page_{};  // the page being filled, without its size and CRC
  std::size_t page_size_ = 0;
  std::uint64_t last_handle_ = 0;
  std::int64_t last_offset_ = 0;
  std::uint64_t previous_ = 0;
};

// The three streams of a record (an object, the header variables, the
// classes): the data, the text (a stream of its own from 2007 on) and the
// handle references (queued, appended after data and text).
class FieldWriter {
 public:
  explicit FieldWriter(Version v) : version_(v) {}

  Version version() const { return version_; }
  BitWriter& data() { return data_; }
  // Text: up to 2000 a byte count and the bytes; 2004 the same with a
  // terminating NUL counted; from 2007 on UTF-16 in the string stream.
  void text(std::string_view s);
  // A colour of a table or a setting: up to 2000 the colour index; from 2004
  // on index 0, the colour method with its value, and no name.
  void color(std::int16_t index);
  // Adds a reference to the handle stream, which follows all data: the code
  // and byte count, then the value's bytes, most significant first.
  void add_handle(std::uint8_t code, std::uint64_t value) {
    if (handles_.size() < handle_bytes_ + 9) handles_.resize(2 * handles_.size() + 16);
    std::uint8_t* p = handles_.data() + handle_bytes_;
    const unsigned n = value == 0 ? 0 : (71 - static_cast<unsigned>(__builtin_clzll(value))) / 8;
    p[0] = static_cast<std::uint8_t>((code << 4) | n);
    // the value's n bytes, most significant first, stored as one word (the
    // bytes after them are overwritten by the next reference)
    const std::uint64_t word = n == 0 ? 0 : __builtin_bswap64(value << (64 - 8 * n));
    std::memcpy(p + 1, &word, 8);
    handle_bytes_ += 1 + n;
  }

 protected:
  // Forgets the text and handles of the previous record; the data stream
  // keeps what it holds.
  void clear_text_and_handles();
  // Appends the string stream (2007 on, with its size and has-strings bit)
  // to the data and returns the bit position where the handles start; then
  // appends the handles.
  std::size_t join_streams();

  Version version_;
  BitWriter data_;
  BitWriter strings_;
  std::vector<std::uint8_t> handles_;  // the handle stream's bytes so far
  std::size_t handle_bytes_ = 0;
};

// Entity mode: where the entity's owner is found.
enum class EntityMode : unsigned { OwnerHandle = 0, PaperSpace = 1, ModelSpace = 2 };

struct EntityCommon {
  EntityMode mode = EntityMode::ModelSpace;
  std::uint64_t owner = 0;  // for EntityMode::OwnerHandle
  // Neighbours in the owner's entity chain (stored up to 2000 only). When they
  // are exactly handle-1 and handle+1 nothing is stored ("no links").
  std::uint64_t prev = 0, next = 0;
  std::uint64_t layer = 0;
  std::int16_t color = 256;
};

class ObjectEncoder : public FieldWriter {
 public:
  ObjectEncoder(ByteSink& sink, Version v);

  // Starts a non-entity object: type, own handle, no EED, reactor count; its
  // handle stream gets owner, reactors and (up to 2000) a null extension
  // dictionary.
  void begin_object(std::uint16_t type, std::uint64_t handle, std::uint64_t owner,
                    std::initializer_list<std::uint64_t> reactors = {});
  // Starts a table record: begin_object plus the name/xref prefix and the null
  // xref block handle.
  void begin_table_record(std::uint16_t type, std::uint64_t handle, std::uint64_t owner, std::string_view name);
  // Starts an entity with the common entity data and handles. What follows
  // the own handle is kept for the next entity of the same type and common
  // data (the vertices and faces of a polyface mesh differ in their handles
  // only) and copied for it.
  void begin_entity(std::uint16_t type, std::uint64_t handle, const EntityCommon& common);

  // Joins the streams, frames the object after the previous one and records
  // it in the object map.
  void finish();
  // Writes the objects still held to the sink and returns the object map.
  // Nothing more is written after it.
  std::vector<std::uint8_t> close();

  // False when an object was written out of handle order (a fault of the
  // encoder itself).
  bool in_order() const { return in_order_; }
  ObjectMapWriter& map() { return map_; }

 private:
  void begin(std::uint16_t type, std::uint64_t handle);
  // Writes the RL bitsize placeholder here: after the type from 2000 on, after
  // the extended data (and an entity's graphics flag) in R14.
  void bitsize_here();

  // Hands the framed objects to the sink.
  void write_block();
  // begin_entity() after begin(), field by field; `before_end` and
  // `after_start` receive where R14's bitsize field starts and ends (both
  // where the fields start in later versions).
  void write_entity_common(const EntityCommon& c, bool nolinks, std::size_t& before_end, std::size_t& after_start);

  // The fields of the last entity begun, after its own handle.
  struct EntityFields {
    bool valid = false;
    std::uint16_t type = 0;
    EntityCommon common;
    bool nolinks = false;
    std::uint64_t before = 0, after = 0;  // bits before and after R14's bitsize
    unsigned before_bits = 0, after_bits = 0;
    std::array<std::uint8_t, 48> handles{};
    std::size_t handle_bytes = 0;
    bool same(std::uint16_t t, const EntityCommon& c, bool links_left_out) const {
      return valid && t == type && c.mode == common.mode && c.owner == common.owner && c.layer == common.layer &&
             c.color == common.color && links_left_out == nolinks &&
             (nolinks || (c.prev == common.prev && c.next == common.next));
    }
  };

  // Framed objects go to the sink once they fill this many bytes (the sink
  // buffers them further).
  static constexpr std::size_t kBlockSize = 128 * 1024;
  // The most an object's sizes in front of it take: MS size (2 or 4 bytes)
  // and, from 2010 on, the UMC size of its handle stream.
  static constexpr std::size_t kMaxHead = 12;

  ByteSink& sink_;
  // Bytes kept in front of each object for its sizes: the usual MS size of 2
  // bytes and, from 2010 on, a one-byte UMC; a larger head moves the object.
  std::size_t head_room_;
  std::size_t record_start_ = 0;  // where the object being written starts in the data stream
  std::size_t bitsize_pos_ = 0;
  std::uint64_t handle_ = 0;
  ObjectMapWriter map_;
  EntityFields last_entity_;
  bool in_order_ = true;
};

}  // namespace dwg
